// quellan-host editor: the plug-in's editor opened headless as a host shows
// it, saved as a PNG picture.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Commands/PluginOptions.h"
#include "Plugin/EditorSession.h"
#include "System/HostError.h"
#include "Writing/OutputTarget.h"


namespace tul::host {

namespace {

// Long enough for the editor's first drawing and the link's first ticks
// (its timers run 40 and 30 times a second).
constexpr double DefaultWait = 0.5;
// The upper bound that runEditor sets for --wait. The option's help text spells out both this and
// the default, so a change here needs one there.
constexpr double MaxWait = 60;
// The instance the editor edits: a host's usual set-up.
constexpr double EditorRate = 44100;
constexpr int EditorChannels = 2;
constexpr int EditorBlock = 512;

CommandLine editorCommandLine()
{
    std::vector<OptionDeclaration> options = editorSessionOptions();
    // Inserted at the front so that the help lists these two before the options of the session,
    // which are declared elsewhere.
    options.insert(options.begin(),
                   {{"wait", "S", "virtual seconds the editor runs before the picture (default 0.5,\n"
                                  "at most 60)"},
                    {"screen", "", "save the whole headless screen, pop-up windows included"}});
    return CommandLine("quellan-host editor [OPTIONS] OUT.png",
                       "Opens the plug-in as a host restoring a project does (the preset, then the\n"
                       "parameters), opens its editor headless in a host window sized to it, runs the\n"
                       "editor on a virtual clock until it has drawn and heard from the plug-in, and\n"
                       "saves the host window as an RGB PNG (written beside OUT.png and put in place\n"
                       "only when complete; a name not ending in .png is refused). Exit\n"
                       "status: 0 done, 1 the plug-in or the file failed, 2 wrong arguments or a\n"
                       "refused output. " + std::string(SignalExitText),
                       options);
}

} // namespace

// Checks the output's name, its clash with the plug-in's files and its folder before the session
// is made, so that a refused output costs no run of the editor. Help that was asked for counts as
// success.
int runEditor(const Arguments& arguments)
{
    CommandLine commandLine = editorCommandLine();
    if (!commandLine.parseOrShowHelp(arguments, true))
        return 0;
    if (commandLine.positionals().size() != 1)
        throw usageError("editor needs one output picture (quellan-host editor OUT.png)");
    const std::string output = commandLine.positionals().front();
    // A lone "-" gets this far because the parser takes it as a positional. The test is on the
    // path that outputPathOf finds in the argument, not on the raw text.
    if (outputPathOf(output) == "-")
        throw usageError("editor writes a file, not standard output");
    const OutputSource picture {"write", "the editor's picture"};
    const OutputTarget target(output, picture);
    // The picture must not land on the plug-in's library or manifest, so this comes before
    // anything is written.
    pluginFiles(pluginPathOption(commandLine)).writes(target, picture);
    checkPictureName(output);
    target.checkFolder();
    const double wait = commandLine.number("wait", DefaultWait, 0, MaxWait);
    EditorSession session = editorSessionFromCommandLine(commandLine);
    session.open(EditorRate, EditorChannels, EditorBlock, wait);
    // The window exists only once open() has run the editor for the wait, so the picture is taken
    // last, while the session is still alive.
    savePicture(session.editor().getWindow(), target, commandLine.has("screen"));
    return 0;
}

} // namespace tul::host
