#include "Core/CProfilerList.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CFileWriter.h"
#include "Core/CSystem.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"
#include "Core/NumberFormat.h"
#include "Platform/Files/CFileSystem.h"

#include <algorithm>

namespace tul {

const char* const CProfilerList::ListFileName = "profiler.lst";

namespace {

constexpr int FieldSeparator = ';';
constexpr int LineFeed = 10;

bool pathExists(const CString& path) { return CSystem::getPathKind(path) != CFileSystem::EPathKind::None; }

// Creates an empty file where none exists. Opening for appending creates a
// missing file but never empties one, should it appear meanwhile.
[[nodiscard]] unsigned long createEmptyFile(const CString& path)
{
    CFileWriter file;
    if (const unsigned long error = file.open(path, 0, true))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = file.close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace

CString CProfilerList::getListFilePath(const CString& folder) { return CSystem::joinPath(folder, ListFileName); }

void CProfilerList::setEntry(const CString& name, int id)
{
    auto* entry = idsByName.insertNode(name);
    entry->value = id;
    namesById.insertNode(id)->value = &entry->key;
}

unsigned long CProfilerList::load(const CString& folder)
{
    namesById.removeAll();
    idsByName.removeAll();
    lastId = -1;

    const CString path = getListFilePath(folder);
    CTextReader reader;
    if (const unsigned long error = reader.openFile(path, CTextReader::UTF8)) {
        // A file that is there but unreadable keeps its content: recreating
        // it would lose every identifier it holds.
        if (pathExists(path))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        isError(error);
        if (const unsigned long createError = createEmptyFile(path))
            return TUL_PASS_ERROR(createError, CString::EmptyString);
        return 0;
    }

    // Line feeds end entries; comments and escapes are not part of the
    // format, so the raw decoding step reads it.
    reader.setLineBreaksAreBlanks(false);
    CString field;
    CString name;
    int id = 0;
    int fieldCount = 0;
    for (;;) {
        const int ch = reader.readRawChar();
        const bool lineEnd = ch == LineFeed || ch == 0;
        if (ch != FieldSeparator && !lineEnd) {
            field.appendChar(ch);
            continue;
        }
        // An empty field counts only before a separator.
        if (!field.isEmpty() || !lineEnd) {
            ++fieldCount;
            if (fieldCount == 1)
                id = field.getInt(0);
            else if (fieldCount == 2)
                name = field;
        }
        field = CString::EmptyString;
        if (lineEnd) {
            if (fieldCount > 0) {
                setEntry(name, id);
                lastId = std::max(lastId, id);
            }
            name = CString::EmptyString;
            fieldCount = 0;
            if (ch == 0)
                return 0;
        }
    }
}

unsigned long CProfilerList::store(const CString& folder)
{
    CTextWriter writer(true);
    if (const unsigned long error = writer.open(getListFilePath(folder)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (auto* entry = namesById.firstNode(); entry; entry = namesById.nextNode(entry)) {
        const CString line = itos(entry->key) + ";" + *entry->value;
        if (const unsigned long error = writer.write(line, true))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    if (const unsigned long error = writer.close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

int CProfilerList::getId(const CString& name)
{
    if (const auto* entry = idsByName.findNode(name))
        return entry->value;
    // Wraps to the lowest identifier past the highest one instead of
    // overflowing.
    const int id = static_cast<int>(static_cast<unsigned>(lastId) + 1u);
    setEntry(name, id);
    lastId = id;
    return id;
}

const CString& CProfilerList::getString(int id) const
{
    const auto* entry = namesById.findNode(id);
    return entry ? *entry->value : CString::EmptyString;
}

} // namespace tul
