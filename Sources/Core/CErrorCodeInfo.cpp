#include "Core/CErrorCodeInfo.h"

#include "Core/CConsole.h"
#include "Core/NumberFormat.h"

#include <cstring>

namespace tul {

namespace {

// "@tulstr_<class>_<method>_<error> English text" gives "English text"; a
// message without the token, or a token without a blank, stays whole.
CString stripIdentifier(const CString& message)
{
    if (message.getCharAt(0) != '@')
        return message;
    const int blank = message.findChar(' ');
    return blank >= 0 ? message.substr(blank + 1, -1) : message;
}

} // namespace

unsigned long createErrorCode(unsigned long prev, const CString& file, int line, const CString& context,
                              const CString& message, const CString& a1, const CString& a2, const CString& a3,
                              const CString& a4, const CString& a5)
{
    CErrorCodeInfo* record = prev ? reinterpret_cast<CErrorCodeInfo*>(prev) : new CErrorCodeInfo;
    // Out of memory part way, the record goes with the exception: its owner
    // handed it over and gets nothing back.
    try {
        if (!message.isEmpty()) {
            CArray<const CString*> args;
            for (const CString* arg : {&a1, &a2, &a3, &a4, &a5})
                args.add(arg);
            record->lines.add(stripIdentifier(message).substArgs(args));
        }

        CString& location = record->lines.add(file);
        location.append("( ");
        location.append(itos(line, 0, 10));
        if (context.isEmpty()) {
            location.append(" )");
        } else {
            location.append(" ) // ");
            location.append(context);
        }
    } catch (...) {
        delete record;
        throw;
    }
    return reinterpret_cast<unsigned long>(record);
}

unsigned long passErrorCode(unsigned long code, const char* sourceFile, int line, const CString& context)
{
    CString file;
    try {
        file = sourceName(sourceFile);
    } catch (...) {
        delete reinterpret_cast<CErrorCodeInfo*>(code);
        throw;
    }
    return createErrorCode(code, file, line, context, CString::EmptyString);
}

bool isError(unsigned long code)
{
    if (!code)
        return false;
    delete reinterpret_cast<CErrorCodeInfo*>(code);
    return true;
}

void CErrorCodeInfo::echoLines() const
{
    for (int i = 0; i < lines.getCount(); ++i) {
        // Narrowed and cut at the first zero, as every logged text is.
        const CString narrow = lines[i].convertToASCII();
        echoMessage(CString::EmptyString, "%s", narrow.getChars());
    }
}

namespace {

// The concern folders that sources were sorted into after their location
// names were fixed, and the folder each name keeps: logs and the tests that
// read them compare those names, not paths. Longest prefixes first.
struct CFolderAlias {
    const char* folder;
    const char* shownAs;
};
constexpr CFolderAlias FolderAliases[] = {
    {"Audio/Params/Converters/", "Audio/Converters/"},
    {"Audio/Params/ParamFilters/", "Audio/ParamFilters/"},
    {"Audio/Kernels/Filters/", "Audio/Filters/"},
    {"Audio/Modules/", "Audio/Processes/"},
    {"Audio/Params/", "Audio/"},
    {"Audio/Graph/", "Audio/"},
    {"Audio/Link/", "Audio/"},
    {"Audio/Wrapper/", "Audio/"},
    {"UI/Layout/", "UI/"},
    {"UI/Views/", "UI/"},
    {"UI/Windows/", "UI/"},
    {"UI/ParamUI/", "UI/"},
    {"UI/Text/", "UI/"},
    {"UI/Surface/", "UI/Controls/"},
    {"UI/Presets/", "UI/"},
};

} // namespace

CString sourceName(const char* file)
{
    const char* start = file;
    for (const char* marker = std::strstr(file, "Sources/"); marker; marker = std::strstr(marker + 1, "Sources/"))
        start = marker + std::strlen("Sources/");
    if (start == file)
        if (const char* slash = std::strrchr(file, '/'))
            start = slash + 1;
    const char* dot = std::strrchr(start, '.');
    const int length = dot ? int(dot - start) : int(std::strlen(start));
    for (const CFolderAlias& alias : FolderAliases) {
        const int folderLength = int(std::strlen(alias.folder));
        if (length > folderLength && std::strncmp(start, alias.folder, size_t(folderLength)) == 0) {
            CString rest;
            rest.assign(start + folderLength, length - folderLength);
            return CString(alias.shownAs) + rest;
        }
    }
    CString name;
    name.assign(start, length);
    return name;
}

} // namespace tul
