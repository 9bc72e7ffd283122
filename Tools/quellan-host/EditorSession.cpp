#include "EditorSession.h"

#include "Commands.h"
#include "HostError.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace tul::host {

namespace {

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

// Writes the bytes into a new file; the reason of the call that failed
// (a full folder, a file-size limit), or empty.
std::string writeNewFile(const std::filesystem::path& path, const std::string& bytes)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return systemReason();
    std::string reason;
    for (size_t done = 0; done < bytes.size() && reason.empty();) {
        const ssize_t wrote = write(file, bytes.data() + done, bytes.size() - done);
        if (wrote > 0)
            done += size_t(wrote);
        else if (wrote == 0 || errno != EINTR)
            reason = wrote == 0 ? std::strerror(EIO) : systemReason();
    }
    if (close(file) != 0 && reason.empty())
        reason = systemReason();
    return reason;
}

} // namespace

PrivateSettings::PrivateSettings(double scale)
{
    namespace fs = std::filesystem;
    if (folder_.make((fs::temp_directory_path() / "quellan-host-settings-XXXXXX").string(),
                     [](char* pattern) { return mkdtemp(pattern) ? 0 : -1; }) < 0)
        throw HostError("cannot make a private settings folder: " + systemReason());
    const std::string& folder = folder_.path();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (configHome && *configHome)
        previous_ = configHome;
    const fs::path user = configHome && *configHome ? fs::path(configHome) : fs::path(home ? home : "") / ".config";
    std::error_code error;
    if (fs::create_directories(fs::path(folder) / MakerFolder, error); error)
        throw settingsFailure(folder, error.message());
    if (fs::is_directory(user / MakerFolder, error))
        fs::copy(user / MakerFolder, fs::path(folder) / MakerFolder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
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
      privateSettings_(scale_),
      library_(pluginPathOption(commandLine)),
      instance_(library_.component())
{
    settings_.resolve(instance_);
}

void EditorSession::open(double sampleRate, int channels, int maxFrames, double settleSeconds)
{
    instance_.configure(sampleRate, channels, channels, maxFrames);
    settings_.applyTo(instance_);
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
