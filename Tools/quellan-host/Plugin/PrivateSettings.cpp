#include "Plugin/PrivateSettings.h"

#include "Platform/Files/CFileSystem.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/TemporaryFiles.h"
#include "System/Wording.h"
#include "System/WorkingFolder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tul::host {

namespace {

namespace fs = std::filesystem;

// What the plug-in reads of the user's settings (its application data
// stores): items, each a file whose name holds no slash, in two folders
// below the preferences folder, the maker's plug-in folder (the settings all
// of the maker's plug-ins share) and the product's folder in it. It reads no
// other folder there, other plug-ins' folders and the product folder's own
// folders included, so the copy holds the files of those two folders alone.
// It writes an item by renaming a new file over it.
const char* const MakerFolder = "Tulmera/Audio Plug-Ins";
const char* const ProductFolder = "Quellan";
// The product's item that holds the user-interface scale, which the copy
// replaces.
const char* const ScaleItemName = "ui-scale";

void appendInt32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += char(uint8_t(value >> (8 * i)));
}

// A settings item holding one string: a compressed chunk ("dstr", the
// content's size, the Adler-32 of those 4 size bytes, then the content
// deflated) whose content is a string record (its byte count, then the
// UTF-8 bytes).
std::string stringItem(const std::string& text)
{
    std::string content;
    appendInt32(content, uint32_t(text.size()));
    content += text;
    uLongf deflatedSize = compressBound(uLong(content.size()));
    std::string deflated(deflatedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize,
                  reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw HostError("cannot compress the scale setting");
    deflated.resize(deflatedSize);
    std::string item;
    appendInt32(item, uint32_t('d') | uint32_t('s') << 8 | uint32_t('t') << 16 | uint32_t('r') << 24);
    appendInt32(item, uint32_t(content.size()));
    const std::string sizeBytes = item.substr(4, 4);
    appendInt32(item, uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(sizeBytes.data()), 4)));
    return item + deflated;
}

std::string scaleText(double scale)
{
    const std::string text = numberText(scale);
    return text.find('.') == std::string::npos ? text + ".0" : text;
}

// A size as a line says it: "25 bytes", "64 MB", "1.1 GB" (units of 1024,
// as ls -h and du -h count them, with a tenth below 10).
std::string sizeText(uint64_t bytes)
{
    if (bytes < 1024)
        return countText(bytes, "byte");
    static const char* const Units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double size = double(bytes) / 1024;
    size_t unit = 0;
    while (size >= 1023.95 && unit + 1 < std::size(Units)) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, size < 9.95 ? "%.1f %s" : "%.0f %s", size, Units[unit]);
    return text;
}

// A folder of the copy that cannot be made, in TMPDIR's words: the private
// folder itself is gone by the time the line is read.
HostError settingsFailure(const std::string& reason)
{
    return HostError("cannot write the private settings in " + temporaryFolderText() + ": " + reason);
}

// An item whose copy cannot be written, named with its size (a link's has
// none) where there is no room for it (a full TMPDIR, a quota, a file-size
// limit), which tells the user what to make room for, else with the failed
// call's reason.
HostError itemFailure(const std::string& item, std::optional<uint64_t> size, int error)
{
    // Against the file-size limit, in the limit's unit.
    const std::optional<uint64_t> limit = fileSizeLimitPassed(error);
    const std::string sizeWords =
        !size ? "" : " (" + (limit ? limitSizeText(*size, *limit) : sizeText(*size)) + ")";
    const std::string named = "the settings item " + shownName(item) + sizeWords;
    if (error == ENOSPC || error == EDQUOT)
        return HostError(named + " does not fit in " + temporaryFolderText());
    if (limit)
        return HostError(named + " does not fit " + *fileSizeLimitText(error));
    return HostError("cannot copy " + named + " into " + temporaryFolderText() + ": " + std::strerror(error));
}

// Writes the bytes at the file's position; 0, or the errno of the call that
// failed (a full folder, a file-size limit).
int writeAll(int file, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = write(file, bytes + done, size - done);
        if (wrote > 0)
            done += size_t(wrote);
        else if (wrote == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Makes a new file where there is none (the copy's own items, never one
// that a link there leads to); -1 with errno set when it cannot.
int openNewFile(const fs::path& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Closes a descriptor on every way out of a scope.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return descriptor_; }
    // Closes a file written now: `error`, the first failure of its writes,
    // or else the errno of its close when that fails (a write-back), or 0.
    int closeWritten(int error)
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (close(descriptor) != 0 && error == 0)
            error = errno;
        return error;
    }

private:
    int descriptor_;
};

// The user's preferences folder as the plug-in finds it; where neither
// XDG_CONFIG_HOME nor HOME names one (unset, empty or relative: a service,
// `env -i`), the .config folder of the home that the password database
// holds for the user, as other tools take it, rather than none. Nothing
// when the user has no home there either.
std::optional<fs::path> userPreferencesFolder()
{
    FSRef folder;
    if (CFileSystem::findPreferencesFolder(CFileSystem::EDomain::User, folder) == 0)
        return fs::path(folder.path);
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 4096);
    passwd entry {};
    passwd* found = nullptr;
    // A larger buffer for an entry that needs one, to a bound no entry
    // reaches.
    int error = 0;
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir) / ".config";
}

// Copies what the plug-in reads of the user's settings (above), file by
// file, as far as it can be read. A regular file is copied; a link that
// leads to one, and a file of a product folder that a link leads to, is
// copied as a link to the user's item, whose file the plug-in then reads
// where it lies, as it does without the host (and the plug-in's writes,
// renames in the copy, replace the link rather than the user's file): no
// link makes the copy larger, wherever it leads. What cannot be read (a dangling link, a file the user
// may not read, a read error) or is no file (a FIFO, whose open would wait
// for a writer; a socket; a device, whose read may act) is left out and
// named, and the rest is copied all the same. A stop is looked for before
// each item and each block; a copy that cannot be written throws.
class SettingsCopy {
public:
    // `makerFolder` is the user's maker folder, an absolute path.
    explicit SettingsCopy(const fs::path& makerFolder) : makerFolder_(makerFolder) {}

    // Copies into `to`, the copy's maker folder, which exists and holds
    // the product's folder.
    void copy(const fs::path& to)
    {
        for (const std::string& name : listedItems(makerFolder_, ""))
            copyItem(name, to, false, false);
    }

    // The items left out, each with why, as a line lists them.
    std::string missedText() const
    {
        std::vector<std::string> named = missed_;
        if (missedCount_ > named.size())
            named.push_back(std::to_string(missedCount_ - named.size()) + " more");
        return listText(named, " and ");
    }
    bool missedAny() const { return missedCount_ != 0; }

private:
    // The names of the items that the folder `below` (a path below the
    // maker folder, empty for itself) lists, in order, whatever order the
    // folder lists them in; those listed before a failure to list the rest
    // are copied all the same.
    std::vector<std::string> listedItems(const fs::path& folder, const std::string& below)
    {
        std::error_code error;
        std::vector<std::string> names;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            names.push_back(entry->path().filename().string());
        if (error)
            miss(below.empty() ? "." : below, error.message());
        std::sort(names.begin(), names.end());
        return names;
    }

    void miss(const std::string& item, const std::string& reason)
    {
        if (missed_.size() < MostNames)
            missed_.push_back(shownName(item) + " (" + reason + ")");
        ++missedCount_;
    }

    // Copies the item `below` (its path below the maker folder) into the
    // copy's folder `to`; `inProduct` when it is an item of the product's
    // folder, `throughLink` when that folder is reached through a link.
    void copyItem(const std::string& below, const fs::path& to, bool inProduct, bool throughLink)
    {
        throwIfStopped();
        const fs::path from = makerFolder_ / below;
        const fs::path copy = to / fs::path(below).filename();
        struct stat link {};
        struct stat status {};
        if (lstat(from.c_str(), &link) != 0 || stat(from.c_str(), &status) != 0)
            return miss(below, systemReason());
        if (S_ISDIR(status.st_mode)) {
            // The product's folder holds items; any other folder is no
            // item of the plug-in's.
            if (!inProduct && below == ProductFolder)
                for (const std::string& name : listedItems(from, below))
                    copyItem(below + "/" + name, copy, true, S_ISLNK(link.st_mode));
            return;
        }
        if (inProduct && copy.filename() == ScaleItemName)
            return;
        if (!S_ISREG(status.st_mode))
            return miss(below, fileKindText(status.st_mode));
        if (S_ISLNK(link.st_mode) || throughLink)
            return copyLink(from, copy, below);
        copyFile(from, copy, below);
    }

    // Makes a link to the user's item `from`, one that leads to a file that
    // can be read.
    void copyLink(const fs::path& from, const fs::path& to, const std::string& below)
    {
        // Not blocking: a FIFO put in the file's place meanwhile is not
        // waited for.
        const OpenFile source(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (source.get() < 0)
            return miss(below, systemReason());
        if (symlink(from.c_str(), to.c_str()) != 0)
            throw itemFailure(from.string(), std::nullopt, errno);
    }

    // Copies a regular file in blocks; a read that fails leaves it out.
    void copyFile(const fs::path& from, const fs::path& to, const std::string& below)
    {
        const OpenFile source(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (source.get() < 0)
            return miss(below, systemReason());
        struct stat status {};
        if (fstat(source.get(), &status) != 0)
            return miss(below, systemReason());
        if (!S_ISREG(status.st_mode))
            return miss(below, fileKindText(status.st_mode));
        const uint64_t size = uint64_t(status.st_size);
        OpenFile copy(openNewFile(to));
        if (copy.get() < 0)
            throw itemFailure(from.string(), size, errno);
        std::string readReason;
        int writeError = 0;
        char block[64 * 1024];
        while (readReason.empty() && writeError == 0) {
            throwIfStopped();
            const ssize_t got = read(source.get(), block, sizeof block);
            if (got == 0)
                break;
            if (got > 0)
                writeError = writeAll(copy.get(), block, size_t(got));
            else if (errno != EINTR)
                readReason = systemReason();
        }
        if ((writeError = copy.closeWritten(writeError)) != 0)
            throw itemFailure(from.string(), size, writeError);
        if (!readReason.empty()) {
            unlink(to.c_str());
            miss(below, readReason);
        }
    }

    fs::path makerFolder_;
    std::vector<std::string> missed_;
    size_t missedCount_ = 0;
};

// Makes the private folder in the temporary folder, as an absolute path
// (XDG_CONFIG_HOME counts only then: a relative TMPDIR would have the
// plug-in use the user's own settings), taken from the folder the host
// started in. Where that folder's path is unknown, a relative path stays
// one.
void makePrivateFolder(TemporaryPath& folder)
{
    const std::string pattern = (fs::path(absolutePath(temporaryFolder())) / "quellan-host-settings-XXXXXX").string();
    if (folder.make(pattern, [](char* name) { return mkdtemp(name) ? 0 : -1; }) < 0) {
        const SystemReason reason = systemReason();
        throw HostError("cannot make a private settings folder in " + temporaryFolderText() + ": " + reason.text,
                        reason.shortage);
    }
}

// Writes the scale item into the copy's product folder; `user` is the item
// it stands for in the user's settings, which a failure names.
void writeScaleItem(const fs::path& productFolder, const fs::path& user, double scale)
{
    const std::string bytes = stringItem(scaleText(scale));
    OpenFile item(openNewFile(productFolder / ScaleItemName));
    if (item.get() < 0)
        throw itemFailure(user.string(), bytes.size(), errno);
    if (const int error = item.closeWritten(writeAll(item.get(), bytes.data(), bytes.size())))
        throw itemFailure(user.string(), bytes.size(), error);
}

} // namespace

PrivateSettings::PrivateSettings(double scale)
{
    makePrivateFolder(folder_);
    const std::string& folder = folder_.path();
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome)
        previous_ = configHome;
    const fs::path maker = fs::path(folder) / MakerFolder;
    std::error_code error;
    if (fs::create_directories(maker / ProductFolder, error); error)
        throw settingsFailure(error.message());
    const std::optional<fs::path> user = userPreferencesFolder();
    const fs::path userMaker = user ? *user / MakerFolder : fs::path(MakerFolder);
    if (user && fs::is_directory(userMaker, error)) {
        SettingsCopy copy(userMaker);
        copy.copy(maker);
        if (copy.missedAny())
            printMessage("warning: the settings in " + shownName(userMaker.string()) +
                         " that cannot be read are left out of the private copy: " + copy.missedText());
    }
    throwIfStopped();
    writeScaleItem(maker / ProductFolder, userMaker / ProductFolder / ScaleItemName, scale);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

PrivateSettings::~PrivateSettings()
{
    if (previous_)
        setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace tul::host
