// quellan-host script: a text script played against the plug-in's editor
// and its audio side together. The main thread runs the editor on a
// virtual clock; a render thread renders silence (or a test signal)
// through the same instance in step with that clock: each frame of the
// clock hands it that frame's audio, which it renders while the editor runs
// the next frame.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Commands/PluginOptions.h"
#include "Commands/TestSignal.h"
#include "Plugin/EditorSession.h"
#include "Plugin/ParameterValues.h"
#include "Reading/AudioFileReader.h"
#include "Reading/InputFile.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/StopSignals.h"
#include "System/Thread.h"
#include "System/WorkingFolder.h"
#include "Writing/AudioFileWriter.h"
#include "Writing/OutputTarget.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace tul::host {

namespace {

constexpr double DefaultRate = 44100;
constexpr int DefaultChannels = 2;
constexpr int DefaultBlock = 512;
constexpr int MaxBlock = 4096;
// As the editor command waits by default.
constexpr double SettleSeconds = 0.5;

CommandLine scriptCommandLine()
{
    std::vector<OptionDeclaration> options = {
        {"rate", "R", "the plug-in's sample rate in Hz (default 44100)"},
        {"channels", "C", "its channels in and out, 1 to 8 (default 2)"},
        {"block", "N", "frames per render call, 1 to 4096 (default 512)"},
        {"signal", "KIND", "what the render thread renders: silence (the default), impulse,\n"
                           "sine or noise"},
    };
    const std::vector<OptionDeclaration> session = editorSessionOptions();
    options.insert(options.end(), session.begin(), session.end());
    return CommandLine(
        "quellan-host script [OPTIONS] FILE",
        "Plays the script FILE (- for standard input) against the plug-in's editor and its\n"
        "audio side together: pointer, wheel and key input, waits on a virtual clock,\n"
        "pictures, host calls, asserts and renders, one command a line (see the README and\n"
        "Tools/quellan-host/examples/). The whole script is read and checked first; a wrong\n"
        "line, or an output onto the script itself, onto another line's output or onto\n"
        "anything a render refuses, is reported as FILE:LINE with exit status 2 and nothing\n"
        "run. A failed assert stops the run with exit status 1, keeping what was written\n"
        "before. Pictures (named .png) and audio are written as render writes its output:\n"
        "under a temporary name beside their file, renamed when complete. A stop keeps\n"
        "and names the outputs that were complete.\n" +
            std::string(SignalExitText),
        options);
}

// The audio side of a script: the render thread and the host calls.
class ScriptAudio : public ScriptTarget {
public:
    ScriptAudio(PluginInstance& instance, double rate, int channels, int block, const std::string& signal)
        : instance_(instance), parameters_(instance.parameters()), rate_(rate), channels_(channels), block_(block),
          signal_(signal)
    {
        input_.assign(size_t(block) * size_t(channels), 0.0f);
        output_.assign(input_.size(), 0.0f);
        if (signal_ != "silence")
            source_ = std::make_unique<TestSignal>(TestSignal::kindFromName(signal_), INT64_MAX / 2, int(rate),
                                                   channels);
        thread_ = std::make_unique<Thread>([this] { renderLoop(); });
    }
    ~ScriptAudio() override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.reset();
    }

    std::string checkParameter(const std::string& name, const std::string* value) const override
    {
        try {
            const ParameterDescription& parameter = findParameter(parameters_, name);
            if (value)
                static_cast<void>(parameterValueOf(instance_, parameter, *value));
        } catch (const HostError& error) {
            return error.what();
        }
        return "";
    }
    std::string checkPreset(const std::string& name) const override
    {
        for (const FactoryPreset& preset : instance_.factoryPresets())
            if (preset.name == name)
                return "";
        return "the plug-in has no factory preset " + shownWord(name) + " (see quellan-host info)";
    }
    std::string checkRenderName(const std::string& path) const override
    {
        try {
            static_cast<void>(containerOfPath(path));
        } catch (const HostError& error) {
            return error.what();
        }
        return "";
    }
    // The host calls come while the render thread may render: as in a
    // host, the plug-in takes them on any thread.
    void setParameter(const std::string& name, const std::string& value) override
    {
        const ParameterDescription& parameter = findParameter(parameters_, name);
        instance_.setParameter(parameter, parameterValueOf(instance_, parameter, value));
    }
    void applyPreset(const std::string& name) override
    {
        for (const FactoryPreset& preset : instance_.factoryPresets())
            if (preset.name == name)
                instance_.applyPreset(preset);
    }
    std::string parameterText(const std::string& name) const override
    {
        const ParameterDescription& parameter = findParameter(parameters_, name);
        return instance_.textOfValue(parameter.id, instance_.parameter(parameter));
    }
    double parameterValue(const std::string& name) const override
    {
        return instance_.parameter(findParameter(parameters_, name));
    }
    void render(const std::string& path, double seconds, const std::string& signal) override
    {
        idle();
        const OutputTarget target(path, {"write", "the script's render"});
        OutputEncoding encoding;
        encoding.container = containerOfPath(path);
        const std::vector<SampleFormat> held = formatsHeldBy(encoding.container);
        if (std::find(held.begin(), held.end(), SampleFormat::Float32) == held.end())
            encoding.sampleFormat = SampleFormat::Pcm24;
        const auto frames = int64_t(std::llround(seconds * rate_));
        std::unique_ptr<TestSignal> source;
        if (signal != "silence")
            source = std::make_unique<TestSignal>(TestSignal::kindFromName(signal), frames, int(rate_), channels_);
        AudioFileWriter writer(target, encoding, int(rate_), channels_, {});
        std::vector<float> input(input_.size()), output(output_.size());
        instance_.reset();
        for (int64_t done = 0; done < frames; done += block_) {
            const int slice = int(std::min<int64_t>(block_, frames - done));
            std::fill(input.begin(), input.end(), 0.0f);
            if (source)
                static_cast<void>(source->read(input.data(), slice));
            throwIfStopped();
            instance_.render(input.data(), output.data(), slice);
            writer.write(output.data(), slice);
        }
        writer.commit();
        for (const std::string& warning : writer.warnings())
            printMessage(warning);
    }
    // Waits for the frame handed over before, then hands over this one. A
    // stop signal ends the script here, between frames.
    void clockAdvanced(double now) override
    {
        throwIfStopped();
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return rendered_ == wanted_ || failure_; });
        if (failure_)
            throw HostError("the render thread failed: " + *failure_);
        wanted_ = int64_t(std::floor(now * rate_));
        changed_.notify_all();
    }

private:
    // Waits until the render thread has rendered all it was given.
    void idle()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return rendered_ == wanted_ || failure_; });
    }
    void renderLoop()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        while (true) {
            changed_.wait(hold, [this] { return stopping_ || rendered_ < wanted_; });
            if (stopping_)
                return;
            const int64_t from = rendered_;
            const int64_t to = wanted_;
            hold.unlock();
            std::optional<std::string> failure;
            try {
                for (int64_t done = from; done < to; done += block_) {
                    const int slice = int(std::min<int64_t>(block_, to - done));
                    if (source_)
                        static_cast<void>(source_->read(input_.data(), slice));
                    instance_.render(input_.data(), output_.data(), slice);
                }
            } catch (const std::exception& error) {
                failure = error.what();
            }
            hold.lock();
            rendered_ = to;
            failure_ = failure;
            done_.notify_all();
        }
    }

    PluginInstance& instance_;
    const std::vector<ParameterDescription> parameters_;
    double rate_;
    int channels_;
    int block_;
    std::string signal_;
    std::unique_ptr<TestSignal> source_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable done_;
    int64_t wanted_ = 0;
    int64_t rendered_ = 0;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::unique_ptr<Thread> thread_;
};

// The files that the script's lines write, whose FIFOs are let go on the
// way out as an argument's are (InputFile.h): a reader waiting in one that
// the run refuses to write into ends. They are noted from the text as it
// was read, before it is parsed: a script refused for a later line, or
// stopped while it is read, names them too.
void noteScriptOutputs(const std::string& text)
{
    noteNamedFifos(EditorScript::outputsNamed(text));
}

// Before the script is read, a run that ends (its help, a wrong option)
// notes the outputs of the scripts that its arguments may name: each
// regular file among them that reads as a script. A FIFO or a device is
// never read for that: its bytes are the next reader's. A file larger than
// any script is not read either.
void noteOutputsOfArgumentScripts(const Arguments& arguments)
{
    constexpr off_t MostScriptBytes = off_t(16) << 20;
    for (const std::string& path : argumentPaths(arguments)) {
        struct stat status {};
        if (path == "-" || fstatat(workingFolder(), path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size > MostScriptBytes)
            continue;
        try {
            const std::string text = readInputText(path, path);
            if (EditorScript::isText(text))
                noteScriptOutputs(text);
        } catch (const HostError&) {
        }
    }
}

// The script's text, its outputs noted as it was read, however the read
// ends. A script of no bytes is refused as an empty input to render is: it
// is what a closed standard input gives (`<&-`), or a file that a failed
// redirection emptied, never a script that was meant to do nothing.
std::string readScriptText(const std::string& path, const std::string& name)
{
    refuseEmptyName(path, "script");
    std::string text;
    try {
        readInputText(path, name, text);
    } catch (...) {
        noteScriptOutputs(text);
        throw;
    }
    noteScriptOutputs(text);
    if (text.empty())
        throw readError(name, "it is empty");
    if (!EditorScript::isText(text))
        throw readError(name, "not a text script");
    return text;
}

// A script error as the host reports it.
HostError hostErrorOf(const ScriptError& error)
{
    return HostError(error.what(), error.invalid ? UsageExit : FailureExit);
}

} // namespace

int runScript(const Arguments& arguments)
{
    CommandLine commandLine = scriptCommandLine();
    double rate = 0;
    int channels = 0, block = 0;
    std::string signal;
    try {
        if (!commandLine.parseOrShowHelp(arguments, true)) {
            noteOutputsOfArgumentScripts(arguments);
            return 0;
        }
        if (commandLine.positionals().size() != 1)
            throw usageError("script needs one script file (quellan-host script FILE)");
        rate = commandLine.number("rate", DefaultRate, 8000, 384000);
        channels = int(commandLine.integer("channels", DefaultChannels, 1, 8));
        block = int(commandLine.integer("block", DefaultBlock, 1, MaxBlock));
        signal = commandLine.value("signal", "silence");
        if (signal != "silence")
            static_cast<void>(TestSignal::kindFromName(signal));
    } catch (const HostError&) {
        noteOutputsOfArgumentScripts(arguments);
        throw;
    }
    const std::string& path = commandLine.positionals().front();
    const std::string name = inputName(path);
    const std::string text = readScriptText(path, name);
    EditorScript script;
    try {
        script = EditorScript::parse(text, name);
    } catch (const ScriptError& error) {
        throw hostErrorOf(error);
    }
    script.path = path;
    EditorSession session = editorSessionFromCommandLine(commandLine);
    if (!session.instance().takesChannels(channels))
        throw usageError("the plug-in does not take " + std::to_string(channels) + " channels");
    session.open(rate, channels, block, 0);
    ScriptAudio audio(session.instance(), rate, channels, block, signal);
    ScriptPlayer player(script, session.scriptEditor(), audio);
    RunFiles files = pluginFiles(pluginPathOption(commandLine));
    try {
        player.prepare(files);
        // The editor draws and hears from the plug-in before the first line.
        player.wait(SettleSeconds);
        player.play();
    } catch (const ScriptError& error) {
        throw hostErrorOf(error);
    }
    return 0;
}

} // namespace tul::host
