#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CString.h"
#include "Platform/Events/CEventTarget.h"
#include "Platform/Files/CFileSystem.h"
#include "Platform/Files/FSRef.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tul {

// The framework's thin services over the operating system: text in the
// platform's forms, paths, folders, events for the main thread and alerts.
class CSystem {
public:
    // An entry of the list collectFiles fills.
    struct CDirectoryElement {
        CString name;
        bool isFolder = false;
    };

    // The event class and the value parameter of the system's own events.
    static constexpr uint32_t EventClass = fourCharCode("tulx");
    static constexpr uint32_t EventIndexParam = fourCharCode("tuli");

    // The full path of the library's own file; nothing assigns it.
    static CString AppModuleName;
    // The folder of AppModuleName with its trailing "/", set by init.
    static CString AppModulePath;
    // Read by echoErrorCodeInfo only; there is no error window to enable.
    static bool IsErrorWindowEnabled;

    // Derives AppModulePath from AppModuleName when that holds a "/".
    static void init();

    // The UTF-8 bytes of text and one zero byte; the size counts the zero.
    // Wide characters are code points (a surrogate pair of units is joined);
    // a lone surrogate or a code above 0x10FFFF becomes "_".
    static void convertStringToUTF8(const CString& text, CBuffer<unsigned char, 32, int>& out);
    // The bytes of a buffer filled by convertStringToUTF8, without the zero.
    static std::string_view getUTF8View(const CBuffer<unsigned char, 32, int>& utf8)
    {
        return std::string_view(reinterpret_cast<const char*>(utf8.getData()), size_t(utf8.getSize() - 1));
    }
    // Decodes count bytes of UTF-8 from the platform: a zero byte is a
    // character, malformed bytes are skipped, a sequence cut short by the end
    // ends the text. Narrow while every character is below 256.
    static void convertUTF8ToString(const unsigned char* bytes, int count, CString& text);
    // One 16-bit unit per character (a wide character's low 16 bits), no
    // terminator.
    static void convertStringToUTF16(const CString& text, CBuffer<uint16_t, 32, int>& out);

    // True with the reference's absolute path; false, path unchanged, for a
    // reference to nothing.
    static bool convertFSRefToPath(const FSRef& ref, CString& path);
    // A path as Platform/Files takes it: the UTF-8 bytes of
    // convertStringToUTF8. Every path handed to the file system goes through
    // here.
    static std::string getPlatformPath(const CString& path);
    // True when path starts at the root ("/"), so that it names the same file
    // whatever the process's current folder.
    static bool isAbsolutePath(const CString& path);
    static bool isFolderExists(const CString& path);
    // What a path names: nothing (also for a path the system refuses), a
    // file or a folder.
    static CFileSystem::EPathKind getPathKind(const CString& path);
    // Lists nothing on this platform: returns 0, list unchanged.
    [[nodiscard]] static unsigned long collectFiles(const CString& folder, bool recursive, bool withFolders,
                                      CStructArray<CDirectoryElement, 32>& list);
    // Splits at the last "/" ("a/b/c.txt" into "a/b" and "c.txt"; a path
    // without "/" into "." and itself; a trailing "/" is skipped first).
    static void expandPath(const CString& path, CString& folder, CString& name);
    // folder, one "/" unless folder ends in one, then name.
    static CString joinPath(const CString& folder, const CString& name);
    // The current folder's absolute path, or empty.
    static CString getCurrentFolder();
    // name made absolute against the current folder, with "/./" and
    // "name/../" reduced.
    static CString getFullFileName(const CString& name);
    // Creates every missing folder along path ("/" and "\" separate); true
    // when all of them exist afterwards.
    static bool createFolder(const CString& path);

    // Posts an event of the class and kind carrying one 32-bit value to the
    // target through the main thread's event queue; it runs on the main
    // thread after this returns. Any thread may call it.
    [[nodiscard]] static unsigned long sendEvent(EventTargetRef window, unsigned long eventClass, unsigned long eventKind,
                                   unsigned long paramName, unsigned long paramValue);

    // There are no alert windows here: notices and confirmations go to the
    // log, and a confirmation is answered with the alternate button (false).
    static void showMessage(const CString& title, const CString& text, bool caution);
    static bool showConfirmation(const CString& title, const CString& text, const CString& defaultButton,
                                 const CString& alternateButton);
    static void showErrorMessage(const CString&, const CString&, const CString&) {}

    // Writes the lines of a non-zero code to the log and frees its record;
    // the variable keeps its now invalid value.
    static void echoErrorCodeInfo(unsigned long& code);
};

} // namespace tul
