/*
 * Implements the framework's services over the operating system: text conversion, path arithmetic,
 * folder creation, event posting and log output. Paths are handled as CString with "/" between
 * components and become UTF-8 bytes just before a file system call, while paths coming back from
 * the system are decoded the other way. The path functions build on one another: folder creation
 * splits each growing prefix, tests the parent and joins the pieces again before creating. The
 * only state kept here is three static variables, and the module path is derived from the module
 * name, so the name must be set before init runs.
 */
#include "Core/CSystem.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"
#include "Core/UTF8.h"
#include "Platform/Events/CEventQueue.h"
#include "Platform/Files/CFileSystem.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tul {

CString CSystem::AppModuleName;
CString CSystem::AppModulePath;
bool CSystem::IsErrorWindowEnabled = true;

namespace {

constexpr const char* SetEventTargetError =
    "@tulstr_CSystem_sendEvent_SetEventTargetError Unable to set event target parameter (error %1).";
constexpr const char* PostEventError = "@tulstr_CSystem_sendEvent_PostEvent Unable to post event to the queue (error %1).";

constexpr const char* MessageFormat = "%s: %s";
constexpr const char* ConfirmationFormat = "%s: %s [%s / %s]";

// The replacement of a character that UTF-8 cannot carry.
constexpr unsigned char Unencodable = '_';
constexpr int SurrogateFirst = 0xD800;
constexpr int LowSurrogateFirst = 0xDC00;
constexpr int SurrogateLast = 0xDFFF;

// Appends the UTF-8 bytes of a code point, or the replacement of one that
// UTF-8 cannot carry; returns the new end.
unsigned char* appendUTF8(int code, unsigned char* to)
{
    // A count of 0 means the code cannot be encoded; the replacement then advances the pointer
    // itself, so adding the count afterwards is right in both cases.
    const int count = encodeUTF8(uint32_t(code), to);
    if (count == 0)
        *to++ = Unencodable;
    return to + count;
}

bool isHighSurrogate(int code) { return code >= SurrogateFirst && code < LowSurrogateFirst; }
bool isLowSurrogate(int code) { return code >= LowSurrogateFirst && code <= SurrogateLast; }

// The position of the first occurrence of what at or after from, or -1.
int findText(const CString& text, const char* what, int from)
{
    const int whatLength = int(std::strlen(what));
    // The bound keeps the whole candidate inside the text, so a text shorter than what is never
    // read and gives -1.
    for (int i = from; i + whatLength <= text.getLength(); ++i) {
        int k = 0;
        // The cast makes bytes above 127 compare as codes 128 to 255, the way getCharAt reports
        // them, instead of as negative numbers.
        while (k < whatLength && text.getCharAt(i + k) == static_cast<unsigned char>(what[k]))
            ++k;
        if (k == whatLength)
            return i;
    }
    return -1;
}

bool isSeparator(int c) { return c == '/' || c == '\\'; }

} // namespace

void CSystem::init()
{
    // The slash itself is kept: "/a/b.so" has it at index 2, and three characters give "/a/".
    // Without a slash AppModulePath stays as it was.
    const int slash = AppModuleName.findLastChar('/');
    if (slash >= 0)
        AppModulePath = AppModuleName.substr(0, slash + 1);
}

void CSystem::convertStringToUTF8(const CString& text, CBuffer<unsigned char, 32, int>& out)
{
    const int length = text.getLength();
    // Four bytes is the longest UTF-8 sequence, so the loop can write without checking for space;
    // the extra byte is for the terminating zero.
    out.realloc(4 * length + 1);
    unsigned char* const start = out.getData();
    unsigned char* end = start;
    for (int i = 0; i < length; ++i) {
        int code = text.getCharAt(i);
        if (text.isWide() && isHighSurrogate(code) && i + 1 < length && isLowSurrogate(text.getCharAt(i + 1))) {
            // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment below consumes the second half.
            code = 0x10000 + ((code - SurrogateFirst) << 10) + (text.getCharAt(i + 1) - LowSurrogateFirst);
            ++i;
        }
        end = appendUTF8(code, end);
    }
    *end = 0;
    out.realloc(int(end - start) + 1);
}

void CSystem::convertUTF8ToString(const unsigned char* bytes, int count, CString& text)
{
    CString decoded;
    // Each decoded character uses up at least one byte, so count characters are always enough and
    // the writes below need no check.
    decoded.setLength(count > 0 ? count : 0, false);
    int length = 0;
    int pos = 0;
    while (pos < count) {
        uint32_t code;
        const int size = decodeUTF8Step(bytes + pos, count - pos, code);
        // Only one byte is skipped after a malformed one, so decoding can pick up again at the
        // very next byte.
        if (size < 0) {
            ++pos;
            continue;
        }
        if (size == 0)
            break;
        pos += size;
        if (code > 255 && !decoded.isWide()) {
            // The first code above 255 forces the wide form. The string is cut to the characters
            // already written, so that only those are widened, and then stretched back to count to
            // regain room for the rest. This happens at most once per call.
            decoded.setLength(length, true);
            decoded.forceUnicodeNoCheck();
            decoded.setLength(count, true);
        }
        if (decoded.isWide())
            decoded.getWideChars()[length++] = static_cast<wchar_t>(code);
        else
            decoded.getBytes()[length++] = static_cast<unsigned char>(code);
    }
    // Drops the unused tail, since multi-byte sequences and skipped bytes leave fewer characters
    // than count. The caller's string is assigned only after decoding is finished.
    decoded.setLength(length, true);
    text = decoded;
}

void CSystem::convertStringToUTF16(const CString& text, CBuffer<uint16_t, 32, int>& out)
{
    out.realloc(text.getLength());
    for (int i = 0; i < text.getLength(); ++i)
        out[i] = static_cast<uint16_t>(text.getCharAt(i));
}

bool CSystem::convertFSRefToPath(const FSRef& ref, CString& path)
{
    if (ref.path.empty())
        return false;
    convertUTF8ToString(reinterpret_cast<const unsigned char*>(ref.path.data()), int(ref.path.size()), path);
    return true;
}

std::string CSystem::getPlatformPath(const CString& path)
{
    CBuffer<unsigned char, 32, int> utf8;
    convertStringToUTF8(path, utf8);
    // The returned string owns a copy of the bytes, because the view points into a local buffer.
    return std::string(getUTF8View(utf8));
}

bool CSystem::isAbsolutePath(const CString& path) { return !path.isEmpty() && path.getCharAt(0) == '/'; }

CFileSystem::EPathKind CSystem::getPathKind(const CString& path)
{
    CFileSystem::EPathKind kind;
    // A path that cannot be examined is reported as None, which the platform
    // call sets on any failure.
    static_cast<void>(CFileSystem::getPathKind(getPlatformPath(path), kind));
    return kind;
}

bool CSystem::isFolderExists(const CString& path) { return getPathKind(path) == CFileSystem::EPathKind::Folder; }

unsigned long CSystem::collectFiles(const CString&, bool, bool, CStructArray<CDirectoryElement, 32>&) { return 0; }

CString CSystem::joinPath(const CString& folder, const CString& name)
{
    CString path(folder);
    // The empty test must come first, or the last character would be read at index -1. An empty
    // folder therefore gives "/" followed by name.
    if (folder.isEmpty() || folder.getCharAt(folder.getLength() - 1) != '/')
        path.append("/");
    path.append(name);
    return path;
}

// The folder is assigned before path is read for the name, so path and folder must be different
// objects.
void CSystem::expandPath(const CString& path, CString& folder, CString& name)
{
    const int length = path.getLength();
    const int last = path.findLastChar('/');
    if (last < 0) {
        folder = ".";
        name = path;
    } else if (last == 0) {
        folder = "/";
        // For "/" alone the start lies at the end of the path, which gives an empty name.
        name = path.substr(1, -1);
    } else if (last < length - 1) {
        folder = path.substr(0, last);
        name = path.substr(last + 1, -1);
    } else {
        // A trailing "/": the name is the component before it.
        const int previous = path.findLastChar('/', length - 2);
        // For "a/b/" the length is 4 and the earlier slash is at 1, so the folder is "a" and the
        // name is 4 - 2 - 1 = 1 character, "b".
        if (previous >= 0) {
            folder = path.substr(0, previous);
            name = path.substr(previous + 1, length - 2 - previous);
        } else {
            folder = path;
            name = path.substr(0, length - 1);
        }
    }
}

CString CSystem::getCurrentFolder()
{
    std::string current;
    if (CFileSystem::getCurrentFolder(current) != 0)
        return CString::EmptyString;
    CString path;
    convertFSRefToPath(FSRef{current}, path);
    return path;
}

CString CSystem::getFullFileName(const CString& name)
{
    if (name.isEmpty())
        return CString::EmptyString;
    CString full = isAbsolutePath(name) ? name : joinPath(getCurrentFolder(), name);

    // The first slash is kept and may begin the next match, as in "/a/././b", so the search starts
    // over after each removal. This pass runs first so that a "." is not taken for the component
    // that a following ".." removes.
    for (int at = findText(full, "/./", 0); at >= 0; at = findText(full, "/./", 0))
        full = full.substr(0, at + 1) + full.substr(at + 3, -1);

    for (int at = findText(full, "../", 0); at >= 0; at = findText(full, "../", 0)) {
        // The ".." takes the component before it along; one right after the
        // root has none to take and only removes itself.
        const int keep = at >= 2 ? full.findLastChar('/', at - 2) : -1;
        full = full.substr(0, keep >= 0 ? keep + 1 : at) + full.substr(at + 3, -1);
    }
    return full;
}

// Walks the path component by component, growing a prefix from the left so that a parent is there
// before its child is needed. A failure part way leaves the folders already created in place.
bool CSystem::createFolder(const CString& path)
{
    if (path.isEmpty())
        return false;
    CString accumulated;
    int pos = 0;
    const int length = path.getLength();
    while (pos < length) {
        if (isSeparator(path.getCharAt(pos))) {
            // A run of separators counts as one "/".
            if (accumulated.isEmpty() || accumulated.getCharAt(accumulated.getLength() - 1) != '/')
                accumulated.append("/");
            ++pos;
            continue;
        }
        int end = pos;
        while (end < length && !isSeparator(path.getCharAt(end)))
            ++end;
        accumulated.append(path.substr(pos, end - pos));
        pos = end;

        if (isFolderExists(accumulated))
            continue;
        CString folder, name;
        // The prefix ends in a component here, never in a slash. For a relative path the first
        // component gets "." as its folder, so the parent test below works for it too.
        expandPath(accumulated, folder, name);
        if (!isFolderExists(folder))
            return false;
        if (CFileSystem::createFolder(getPlatformPath(joinPath(folder, name))) != 0)
            return false;
    }
    return true;
}

unsigned long CSystem::sendEvent(EventTargetRef window, unsigned long eventClass, unsigned long eventKind,
                                 unsigned long paramName, unsigned long paramValue)
{
    CPlatformEvent event{uint32_t(eventClass), uint32_t(eventKind)};
    event.setParameter(uint32_t(paramName), uint32_t(paramValue));
    if (window == 0)
        return TUL_NEW_ERROR(CString::EmptyString, SetEventTargetError, itos(int16_t(EINVAL)));
    // Zero from post means the event was queued; any other value is put into the message of the
    // returned error.
    if (const int status = CEventQueue::getMainQueue().post(window, event, CEventQueue::EPriority::High))
        return TUL_NEW_ERROR(CString::EmptyString, PostEventError, itos(int16_t(status)));
    return 0;
}

void CSystem::showMessage(const CString& title, const CString& text, bool)
{
    // The temporary narrow copies live until the call ends, which keeps the character pointers
    // valid; they must not be stored beyond it. Wide characters appear with only their low 8 bits.
    echoMessage(CString::EmptyString, MessageFormat, title.convertToASCII().getChars(),
                text.convertToASCII().getChars());
}

bool CSystem::showConfirmation(const CString& title, const CString& text, const CString& defaultButton,
                               const CString& alternateButton)
{
    echoMessage(CString::EmptyString, ConfirmationFormat, title.convertToASCII().getChars(),
                text.convertToASCII().getChars(), defaultButton.convertToASCII().getChars(),
                alternateButton.convertToASCII().getChars());
    // No one can answer, so callers must treat false as the normal outcome here.
    return false;
}

void CSystem::echoErrorCodeInfo(unsigned long& code)
{
    if (!code)
        return;
    // The lines are written while the record still exists; isError has to be the last use of the
    // code.
    errorInfo(code)->echoLines();
    isError(code);
}

} // namespace tul
