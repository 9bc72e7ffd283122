#include "PluginLibrary.h"

#include "HostError.h"
#include "InputFile.h"
#include "LibraryExtent.h"
#include "OutputTarget.h"
#include "StopSignals.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>

namespace tul::host {

namespace {

constexpr const char* DefaultLibraryName = "Quellan.so";
// The manifest's keys of the editor view begin with it.
constexpr const char* ViewKeyPrefix = "view-";
// Manifest lines are short; a longer one is not a manifest.
constexpr size_t MaxManifestLine = 1024;

// The manifest beside the library: "key value" lines, "#" starting a
// comment line.
std::map<std::string, std::string> readManifest(const std::string& libraryPath)
{
    const std::string path = std::filesystem::path(libraryPath).replace_extension(".manifest").string();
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
// that cannot be read. Returns the descriptor of the file checked, which
// dlopen is to load: a library replaced by a rename meanwhile (an
// installer's move) is not the one checked.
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

// The path through which dlopen maps the open file: its entry in /proc,
// under the process's number rather than "self", so that a debugger's or a
// sanitizer's symbolizer, another process, finds the library by the name
// the loader gives it while the host runs. Without /proc (a chroot), the
// library's own path, as the loader would open it, with the race that the
// descriptor closes.
std::string loadPathOf(const std::string& path, int descriptor)
{
    const std::string byDescriptor = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(descriptor);
    if (access(byDescriptor.c_str(), R_OK) == 0)
        return byDescriptor;
    // A path without a slash would make dlopen search the library path.
    return path.find('/') == std::string::npos ? "./" + path : path;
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

} // namespace

std::string PluginLibrary::defaultPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return DefaultLibraryName;
    // In the build tree the library is the host's neighbour; installed, it
    // lives in the installation's library folder.
    const std::filesystem::path beside = self.parent_path() / DefaultLibraryName;
    const std::filesystem::path installed = self.parent_path() / QUELLAN_HOST_PLUGIN_FOLDER / DefaultLibraryName;
    if (!std::filesystem::exists(beside) && std::filesystem::exists(installed))
        return installed.lexically_normal().string();
    return beside.string();
}

PluginLibrary::PluginLibrary(const std::string& path, const std::function<void()>& beforeLoad)
{
    descriptor_ = checkLibraryFile(path);
    try {
        loadChecked(path, readManifest(path), beforeLoad);
    } catch (...) {
        close(descriptor_);
        throw;
    }
}

void PluginLibrary::loadChecked(const std::string& path, const std::map<std::string, std::string>& manifest,
                                const std::function<void()>& beforeLoad)
{
    const ComponentDescription description = descriptionOf(manifest, "", path);
    auto name = manifest.find("name");
    name_ = name == manifest.end() ? std::filesystem::path(path).stem().string() : name->second;
    auto entryName = manifest.find("entry");
    if (entryName == manifest.end())
        throw HostError("the plug-in's manifest beside " + shownName(path) + " names no entry");

    if (beforeLoad)
        beforeLoad();
    const std::string loadPath = loadPathOf(path, descriptor_);
    // A fault in the loader's relocations or the plug-in's start-up, as a
    // library of zeros makes, is named as the load's.
    notePluginPath(shownName(path));
    const PluginCall loading(PluginLoading);
    handle_ = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw loadFailure(path, loadErrorReason(loadPath));
    auto entry = reinterpret_cast<ComponentRoutine>(dlsym(handle_, entryName->second.c_str()));
    if (!entry) {
        dlclose(handle_);
        throw HostError("the plug-in " + shownName(path) + " has no entry " + shownWord(entryName->second, false));
    }
    // A component of the same description registered before (by another
    // library object of this process) is used as it is.
    component_ = RegisterComponent(&description, entry, name_.c_str(), "");
    registered_ = component_ != nullptr;
    if (!component_)
        component_ = FindNextComponent(nullptr, &description);
    if (!component_) {
        dlclose(handle_);
        throw HostError("cannot register the plug-in " + shownName(path) + " with the Component Manager");
    }
    try {
        registerView(manifest, path);
    } catch (...) {
        if (registered_)
            (void)UnregisterComponent(component_);
        dlclose(handle_);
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
    dlclose(handle_);
    close(descriptor_);
}

} // namespace tul::host
