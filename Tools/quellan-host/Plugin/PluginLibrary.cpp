#include "Plugin/PluginLibrary.h"

#include "Plugin/LibraryExtent.h"
#include "Reading/InputFile.h"
#include "System/CodeRanges.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/PluginCalls.h"
#include "System/WorkingFolder.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tul::host {

namespace {

constexpr const char* DefaultLibraryName = "Quellan.so";
// The manifest's keys of the editor view begin with it.
constexpr const char* ViewKeyPrefix = "view-";
// Manifest lines are short; a longer one is not a manifest.
constexpr size_t MaxManifestLine = 1024;
// The checks of a library renamed over between its check and its load: an
// installer replaces it once; a path renamed over again at each check is
// refused.
constexpr int MaxLibraryChecks = 8;
constexpr const char* ReplacedReason = "it was replaced while it loaded";

// The manifest beside the library: "key value" lines, "#" starting a
// comment line.
std::map<std::string, std::string> readManifest(const std::string& libraryPath)
{
    const std::string path = PluginLibrary::manifestPath(libraryPath);
    std::istringstream file(readInputText(path, "the plug-in's manifest " + path));
    std::map<std::string, std::string> entries;
    for (std::string line; std::getline(file, line);) {
        if (line.size() > MaxManifestLine)
            throw HostError("the plug-in's manifest " + shownName(path) + " has a line of " + std::to_string(line.size()) +
                            " bytes");
        if (line.empty() || line[0] == '#')
            continue;
        const size_t keyEnd = line.find_first_of(" \t");
        const size_t valueStart = line.find_first_not_of(" \t", keyEnd);
        const size_t valueEnd = line.find_last_not_of(" \t\r");
        entries[line.substr(0, keyEnd)] =
            valueStart == std::string::npos ? "" : line.substr(valueStart, valueEnd - valueStart + 1);
    }
    return entries;
}

OSType fourCharCodeOf(const std::map<std::string, std::string>& manifest, const std::string& key,
                      const std::string& path)
{
    auto found = manifest.find(key);
    if (found == manifest.end() || found->second.size() != 4)
        throw HostError("the plug-in's manifest beside " + shownName(path) + " has no four-character " + key);
    const std::string& code = found->second;
    return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8) |
           OSType(UInt8(code[3]));
}

// The registration of the effect (prefix "") or of its view ("view-").
ComponentDescription descriptionOf(const std::map<std::string, std::string>& manifest, const std::string& prefix,
                                   const std::string& path)
{
    ComponentDescription description {};
    description.componentType = fourCharCodeOf(manifest, prefix + "type", path);
    description.componentSubType = fourCharCodeOf(manifest, prefix + "subtype", path);
    description.componentManufacturer = fourCharCodeOf(manifest, prefix + "manufacturer", path);
    return description;
}

// The one form of a library that is read and refused.
HostError loadFailure(const std::string& path, const std::string& reason)
{
    return HostError("cannot load the plug-in " + shownName(path) + ": " + reason);
}

// Refuses, before dlopen maps it, a library that is no regular file (a
// FIFO would hold dlopen's open for ever), that can never load (no ELF
// file, another machine's, damaged program headers) or that is cut short:
// dlopen would fault on the pages past its end (LibraryExtent.h) instead
// of refusing it. A missing or unreadable library is named as any file
// that cannot be read. Returns the descriptor of the file checked.
int checkLibraryFile(const std::string& path)
{
    const std::string name = "the plug-in " + path;
    const LocatedInput located(path, name);
    if (!S_ISREG(located.status().st_mode))
        throw loadFailure(path, std::string("it is ") + fileKindText(located.status().st_mode) +
                                    ", not a regular file");
    const int descriptor = located.open();
    const auto fileSize = uint64_t(located.status().st_size);
    const auto read = [&](uint64_t offset, size_t size, unsigned char* into) {
        for (size_t done = 0; done < size;) {
            const ssize_t got = pread(descriptor, into + done, size - done, off_t(offset + done));
            if (got > 0)
                done += size_t(got);
            else if (got == 0)
                throw readError(name, "it shrank while it was read");
            else if (errno != EINTR)
                throw readError(name, systemReason());
        }
    };
    LibraryExtent extent;
    try {
        extent = libraryExtent(fileSize, read);
        if (!extent.refusal.empty())
            throw loadFailure(path, extent.refusal);
        if (extent.cutShort(fileSize))
            throw loadFailure(path, "it is cut short (" + std::to_string(fileSize) + " of the " +
                                        std::to_string(extent.bytes) + " bytes " + extent.needs + ")");
    } catch (...) {
        close(descriptor);
        throw;
    }
    return descriptor;
}

// The library file that was checked, open until the loader has mapped a
// file by its path and the two are compared: while it is open, no other
// file can take its device and inode.
class CheckedLibrary {
public:
    explicit CheckedLibrary(const std::string& path) : descriptor_(checkLibraryFile(path)) {}
    ~CheckedLibrary() { close(descriptor_); }
    CheckedLibrary(const CheckedLibrary&) = delete;
    CheckedLibrary& operator=(const CheckedLibrary&) = delete;

    int descriptor() const { return descriptor_; }
    // Whether the path names the checked file now.
    bool isNamedBy(const char* path) const
    {
        struct stat named {};
        struct stat checked {};
        return fstatat(workingFolder(), path, &named, 0) == 0 && fstat(descriptor_, &checked) == 0 &&
               identityOf(named) == identityOf(checked);
    }

private:
    int descriptor_;
};

// The path dlopen is given: the user's, so that the library's folder is
// its $ORIGIN (where it finds the libraries it ships beside it), with a
// relative folder made absolute and its links resolved, so that the name
// the loader records, which a core dump or a debugger opens, names the
// file from any folder. The file's own name is kept as given: a link to
// the library keeps its folder as its $ORIGIN. (A path without a slash
// would make dlopen search the library path.) Where the folder cannot be
// resolved, a relative path as the user gave it, a bare name as one of the
// current folder.
std::string loadPathOf(const std::string& path)
{
    const std::filesystem::path given(path);
    if (given.is_absolute())
        return path;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::canonical(absolutePath(given.has_parent_path() ? given.parent_path() : "."), error);
    if (error)
        return path.find('/') == std::string::npos ? "./" + path : path;
    return (folder / given.filename()).string();
}

// The file of the mapping that holds the address, as the kernel names it
// in /proc/self/maps: "DEVICE INODE" ("fd:01 1234"); empty where no
// mapping there holds it or /proc cannot be read (a chroot).
std::string mappedFileAt(const void* address)
{
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // START-END PERMISSIONS OFFSET DEVICE INODE [PATH]
        std::istringstream fields(line);
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::string permissions, offset, device, inode;
        fields >> std::hex >> start >> dash >> end >> permissions >> offset >> device >> inode;
        if (fields && dash == '-' && wanted >= start && wanted < end)
            return device + " " + inode;
    }
    return "";
}

// Whether the file the loader mapped for the library (its link map) is the
// checked one: the files of two mappings, the loader's and one of the
// checked descriptor's, which the kernel names alike on every file system
// (where a stat may name another device: on an overlay file system, some
// kernels name the file below it in a mapping). Without /proc, the file
// that the loader's name of it names now is compared, which a rename since
// the load would make another.
bool loadedIsChecked(const link_map* loaded, const CheckedLibrary& checked)
{
    if (!loaded)
        return false;
    const auto pageBytes = size_t(sysconf(_SC_PAGESIZE));
    void* own = mmap(nullptr, pageBytes, PROT_READ, MAP_PRIVATE, checked.descriptor(), 0);
    if (own != MAP_FAILED) {
        // The dynamic table lies in one of the library's mappings.
        const std::string loadedFile = mappedFileAt(loaded->l_ld);
        const std::string checkedFile = mappedFileAt(own);
        munmap(own, pageBytes);
        if (!loadedFile.empty() && !checkedFile.empty())
            return loadedFile == checkedFile;
    }
    return checked.isNamedBy(loaded->l_name);
}

// dlerror's reason for the library at loadPath, without the path that it
// begins with: the line names the library once.
std::string loadErrorReason(const std::string& loadPath)
{
    const char* error = dlerror();
    const std::string reason = error ? error : "dlopen gives no reason";
    const std::string prefix = loadPath + ": ";
    return reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
}

// Unloads the library, running the plug-in's destructors and the exit
// handlers it registered, inside the call that a line names.
void unloadLibrary(void* handle)
{
    callPlugin(PluginUnloading, [handle] { dlclose(handle); });
}

// The count of the objects loaded in the process before the plug-in's
// first load (CodeRanges.h), 0 until then.
size_t objectsBeforePlugin = 0;

// Loads the library at the path, which is to be the checked file, and
// returns its handle.
void* loadLibrary(const std::string& path, std::unique_ptr<CheckedLibrary>& checked)
{
    const std::string loadPath = loadPathOf(path);
    notePluginPath(shownName(path));
    // A library renamed over since its check (an installer's move) is
    // checked again as the file the path names now, right before dlopen
    // opens the path. A rename between this last look and dlopen's open is
    // still met, after the load: a whole file is unloaded and refused, one
    // cut short faults in the load (LibraryExtent.h).
    for (int checks = 1; !checked->isNamedBy(loadPath.c_str()); ++checks) {
        if (checks == MaxLibraryChecks)
            throw loadFailure(path, ReplacedReason);
        checked.reset();
        checked = std::make_unique<CheckedLibrary>(path);
    }
    if (objectsBeforePlugin == 0)
        objectsBeforePlugin = loadedObjectCount();
    // A fault in the loader's relocations or the plug-in's start-up, as a
    // library of zeros makes, is named as the load's, and a stop during it
    // ends the host (StopSignals.h).
    void* handle = callPlugin(PluginLoading, [&] { return dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL); });
    if (!handle)
        throw loadFailure(path, loadErrorReason(loadPath));
    link_map* loaded = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &loaded) != 0 || !loadedIsChecked(loaded, *checked)) {
        unloadLibrary(handle);
        throw loadFailure(path, ReplacedReason);
    }
    // Its dynamic table lies in one of its mappings.
    notePluginCode(loaded->l_ld);
    return handle;
}

// The host's own file: as the kernel names it, or without /proc (a chroot,
// a sandbox) the path it was started by, relative to the folder it started
// in, which it has not left, with its links followed. The folder of the
// host is never guessed: where neither names its file, the command fails.
std::filesystem::path hostFile()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self;
    const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    std::string reason;
    if (started) {
        const std::filesystem::path startedFile = std::filesystem::canonical(absolutePath(started), error);
        if (!error)
            return startedFile;
        reason = " (" + shownName(started) + ", the path it was started by: " + error.message() + ")";
    }
    throw HostError("cannot find the plug-in: the host's own folder is unknown without /proc/self/exe" + reason +
                    "; give --plugin PATH");
}

} // namespace

std::string PluginLibrary::defaultPath()
{
    const std::filesystem::path self = hostFile();
    // In the build tree the library is the host's neighbour; installed, it
    // lives in the installation's library folder.
    const std::filesystem::path beside = self.parent_path() / DefaultLibraryName;
    const std::filesystem::path installed = self.parent_path() / QUELLAN_HOST_PLUGIN_FOLDER / DefaultLibraryName;
    if (!std::filesystem::exists(beside) && std::filesystem::exists(installed))
        return installed.lexically_normal().string();
    return beside.string();
}

bool PluginLibrary::codeStaysLoaded() { return objectsBeforePlugin != 0 && loadedObjectCount() > objectsBeforePlugin; }

std::string PluginLibrary::manifestPath(const std::string& libraryPath)
{
    return std::filesystem::path(libraryPath).replace_extension(".manifest").string();
}

PluginLibrary::PluginLibrary(const std::string& path, const std::function<void()>& beforeLoad)
{
    auto checked = std::make_unique<CheckedLibrary>(path);
    const std::map<std::string, std::string> manifest = readManifest(path);
    const ComponentDescription description = descriptionOf(manifest, "", path);
    auto name = manifest.find("name");
    name_ = name == manifest.end() ? std::filesystem::path(path).stem().string() : name->second;
    auto entryName = manifest.find("entry");
    if (entryName == manifest.end())
        throw HostError("the plug-in's manifest beside " + shownName(path) + " names no entry");

    if (beforeLoad)
        beforeLoad();
    handle_ = loadLibrary(path, checked);
    checked.reset();
    auto entry = reinterpret_cast<ComponentRoutine>(dlsym(handle_, entryName->second.c_str()));
    if (!entry) {
        unloadLibrary(handle_);
        throw HostError("the plug-in " + shownName(path) + " has no entry " + shownWord(entryName->second, false));
    }
    // A component of the same description registered before (by another
    // library object of this process) is used as it is.
    component_ = RegisterComponent(&description, entry, name_.c_str(), "");
    registered_ = component_ != nullptr;
    if (!component_)
        component_ = FindNextComponent(nullptr, &description);
    if (!component_) {
        unloadLibrary(handle_);
        throw HostError("cannot register the plug-in " + shownName(path) + " with the Component Manager");
    }
    try {
        registerView(manifest, path);
    } catch (...) {
        if (registered_)
            (void)UnregisterComponent(component_);
        unloadLibrary(handle_);
        throw;
    }
}

void PluginLibrary::registerView(const std::map<std::string, std::string>& manifest, const std::string& path)
{
    auto entryName = manifest.find(ViewKeyPrefix + std::string("entry"));
    if (entryName == manifest.end())
        return;
    const ComponentDescription description = descriptionOf(manifest, ViewKeyPrefix, path);
    auto entry = reinterpret_cast<ComponentRoutine>(dlsym(handle_, entryName->second.c_str()));
    if (!entry)
        throw HostError("the plug-in " + shownName(path) + " has no entry " + shownWord(entryName->second, false));
    viewComponent_ = RegisterComponent(&description, entry, (name_ + " editor").c_str(), "");
    viewRegistered_ = viewComponent_ != nullptr;
    if (!viewComponent_)
        viewComponent_ = FindNextComponent(nullptr, &description);
}

PluginLibrary::~PluginLibrary()
{
    if (viewRegistered_)
        (void)UnregisterComponent(viewComponent_);
    if (registered_)
        (void)UnregisterComponent(component_);
    // The lines written so far reach standard output before the plug-in's
    // destructors run, which may end the host.
    std::fflush(standardOutput());
    unloadLibrary(handle_);
}

} // namespace tul::host
