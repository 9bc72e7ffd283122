#include "EditorSession.h"

#include "Commands.h"
#include "HostError.h"
#include "OutputTarget.h"
#include "TemporaryOutput.h"
#include "Wording.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

namespace fs = std::filesystem;

// The plug-in's settings below the preferences folder: the maker's folder,
// and the item that holds the user-interface scale.
const char* const MakerFolder = "Tulmera/Audio Plug-Ins";
const char* const ScaleItem = "Tulmera/Audio Plug-Ins/Quellan/ui-scale";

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
    std::ostringstream out;
    out << scale;
    std::string text = out.str();
    return text.find('.') == std::string::npos ? text + ".0" : text;
}

double scaleOption(const CommandLine& commandLine)
{
    if (!commandLine.has("scale"))
        return 1.0;
    const std::string text = commandLine.value("scale");
    double scale = 0;
    if (readNumber(text, scale))
        for (double offered : EditorSession::Scales)
            if (scale == offered)
                return scale;
    throw usageError("--scale must be 0.8, 1.0 or 1.25, not \"" + text + "\"");
}

HostError settingsFailure(const std::string& folder, const std::string& reason)
{
    return HostError("cannot write the private settings in " + folder + ": " + reason);
}

// Writes the bytes at the file's position; the reason of the call that
// failed (a full folder, a file-size limit), or empty.
std::string writeAll(int file, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = write(file, bytes + done, size - done);
        if (wrote > 0)
            done += size_t(wrote);
        else if (wrote == 0)
            return std::strerror(EIO);
        else if (errno != EINTR)
            return systemReason();
    }
    return "";
}

// Makes a new file; -1 with errno set when it cannot.
int openNewFile(const std::filesystem::path& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Closes a file written; the reason when its close fails, unless there is
// one already.
std::string closeWritten(int file, std::string reason)
{
    if (close(file) != 0 && reason.empty())
        reason = systemReason();
    return reason;
}

// Writes the bytes into a new file; the reason of the call that failed, or
// empty.
std::string writeNewFile(const std::filesystem::path& path, const std::string& bytes)
{
    const int file = openNewFile(path);
    if (file < 0)
        return systemReason();
    return closeWritten(file, writeAll(file, bytes.data(), bytes.size()));
}

// Copies the user's settings item by item, following links, as far as
// they can be read: an item that cannot be read (a dangling link, a file or
// folder the user may not read, a read error), or that is no file or folder
// (a FIFO, whose open would wait for a writer; a socket; a device, whose
// read may act), is left out and named, and the rest is copied all the
// same. A folder that a link leads back into is copied once. A failure to
// write the copy throws.
class SettingsCopy {
public:
    explicit SettingsCopy(const std::string& privateFolder) : privateFolder_(privateFolder) {}

    // Copies what the folder `from` holds into the existing folder `to`,
    // naming its items by their paths below `from`.
    void copy(const fs::path& from, const fs::path& to)
    {
        struct stat status {};
        if (stat(from.c_str(), &status) == 0)
            within_.push_back(identityOf(status));
        copyFolder(from, to, "");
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
    // Copies what the folder `from` holds into the existing folder `to`;
    // `below` is the path of `from` below the folder copied first, with
    // which its items are named.
    void copyFolder(const fs::path& from, const fs::path& to, const std::string& below)
    {
        std::error_code error;
        std::vector<fs::path> items;
        for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error))
            items.push_back(entry->path());
        // The items listed before a failure are copied all the same.
        if (error)
            miss(below.empty() ? "." : below, error.message());
        // Named in order, whatever order the folder lists them in.
        std::sort(items.begin(), items.end());
        for (const fs::path& item : items)
            copyItem(item, to / item.filename(), below.empty() ? item.filename().string()
                                                                : below + "/" + item.filename().string());
    }

    void miss(const std::string& item, const std::string& reason)
    {
        if (missed_.size() < MostNames)
            missed_.push_back(item + " (" + reason + ")");
        ++missedCount_;
    }

    void copyItem(const fs::path& from, const fs::path& to, const std::string& name)
    {
        struct stat status {};
        if (stat(from.c_str(), &status) != 0)
            return miss(name, systemReason());
        if (S_ISREG(status.st_mode))
            return copyFile(from, to, name);
        if (!S_ISDIR(status.st_mode))
            return miss(name, fileKindText(status.st_mode));
        const FileIdentity folder = identityOf(status);
        if (std::find(within_.begin(), within_.end(), folder) != within_.end())
            return miss(name, "a link back into a folder that holds it");
        std::error_code error;
        if (fs::create_directory(to, error); error)
            throw settingsFailure(privateFolder_, error.message());
        within_.push_back(folder);
        copyFolder(from, to, name);
        within_.pop_back();
    }

    // Copies a regular file in blocks; a read that fails leaves it out.
    void copyFile(const fs::path& from, const fs::path& to, const std::string& name)
    {
        // Not blocking: a FIFO put in the file's place meanwhile is not
        // waited for, and is left out as no regular file.
        const int source = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (source < 0)
            return miss(name, systemReason());
        struct stat status {};
        const bool known = fstat(source, &status) == 0;
        if (!known || !S_ISREG(status.st_mode)) {
            const std::string reason = known ? fileKindText(status.st_mode) : systemReason();
            close(source);
            return miss(name, reason);
        }
        const int copy = openNewFile(to);
        if (copy < 0) {
            const std::string reason = systemReason();
            close(source);
            throw settingsFailure(privateFolder_, reason);
        }
        std::string readReason;
        std::string writeReason;
        char block[64 * 1024];
        while (readReason.empty() && writeReason.empty()) {
            const ssize_t got = read(source, block, sizeof block);
            if (got == 0)
                break;
            if (got > 0)
                writeReason = writeAll(copy, block, size_t(got));
            else if (errno != EINTR)
                readReason = systemReason();
        }
        close(source);
        writeReason = closeWritten(copy, writeReason);
        if (!writeReason.empty())
            throw settingsFailure(privateFolder_, writeReason);
        if (!readReason.empty()) {
            unlink(to.c_str());
            miss(name, readReason);
        }
    }

    std::string privateFolder_;
    std::vector<FileIdentity> within_; // the folders being copied, outermost first
    std::vector<std::string> missed_;
    size_t missedCount_ = 0;
};

// Makes the private folder in the temporary folder, as an absolute path
// (XDG_CONFIG_HOME counts only then: a relative TMPDIR would have the
// plug-in use the user's own settings). Where the current folder is gone,
// a relative path stays one, and mkdtemp says why it fails.
void makePrivateFolder(TemporaryPath& folder)
{
    std::error_code error;
    fs::path temporary = fs::absolute(temporaryFolder(), error);
    if (error)
        temporary = temporaryFolder();
    const std::string pattern = (temporary / "quellan-host-settings-XXXXXX").string();
    if (folder.make(pattern, [](char* name) { return mkdtemp(name) ? 0 : -1; }) < 0)
        throw HostError("cannot make a private settings folder in " + temporaryFolderText() + ": " + systemReason());
}

} // namespace

PrivateSettings::PrivateSettings(double scale)
{
    makePrivateFolder(folder_);
    const std::string& folder = folder_.path();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (configHome && *configHome)
        previous_ = configHome;
    const fs::path user = configHome && *configHome ? fs::path(configHome) : fs::path(home ? home : "") / ".config";
    std::error_code error;
    if (fs::create_directories(fs::path(folder) / MakerFolder, error); error)
        throw settingsFailure(folder, error.message());
    if (fs::is_directory(user / MakerFolder, error)) {
        SettingsCopy copy(folder);
        copy.copy(user / MakerFolder, fs::path(folder) / MakerFolder);
        if (copy.missedAny())
            std::fprintf(stderr, "quellan-host: warning: the settings in %s that cannot be read are left out of "
                                 "the private copy: %s\n",
                         (user / MakerFolder).c_str(), copy.missedText().c_str());
    }
    const fs::path item = fs::path(folder) / ScaleItem;
    if (fs::create_directories(item.parent_path(), error); error)
        throw settingsFailure(folder, error.message());
    if (const std::string reason = writeNewFile(item, stringItem(scaleText(scale))); !reason.empty())
        throw settingsFailure(folder, reason);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

PrivateSettings::~PrivateSettings()
{
    if (previous_)
        setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

std::vector<OptionDeclaration> EditorSession::options()
{
    std::vector<OptionDeclaration> options = {
        {"scale", "S", "the editor's scale: 0.8, 1.0 or 1.25 (default 1.0); the user's stored\n"
                       "settings are not changed"},
    };
    const std::vector<OptionDeclaration> settings = PluginSettings::options();
    options.insert(options.end(), settings.begin(), settings.end());
    options.push_back(pluginOptionDeclaration());
    return options;
}

EditorSession::EditorSession(const CommandLine& commandLine)
    : scale_(scaleOption(commandLine)),
      settings_(PluginSettings::fromCommandLine(commandLine)),
      library_(pluginPathOption(commandLine), [this] { privateSettings_.emplace(scale_); }),
      instance_(library_.component())
{
    settings_.resolve(instance_);
}

void EditorSession::open(double sampleRate, int channels, int maxFrames, double settleSeconds)
{
    instance_.configure(sampleRate, channels, channels, maxFrames);
    settings_.applyTo(instance_);
    // The editor's code runs on this thread from here to its close, in the
    // clock's runs and the script's steps.
    inEditor_.emplace(PluginEditing);
    if (const OSStatus status = editor_.open(instance_.unit(), true))
        throw HostError("the plug-in's editor does not open" + statusText(status));
    clock_.run(settleSeconds);
}

ScriptEditor EditorSession::scriptEditor()
{
    try {
        return shownEditor(editor_, clock_, scale_);
    } catch (const std::runtime_error& error) {
        throw HostError(error.what());
    }
}

} // namespace tul::host
