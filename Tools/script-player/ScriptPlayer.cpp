/*
 * Carries out a parsed script against a shown editor, in two passes over the same commands. The
 * first pass, prepare, resolves points, names and outputs without sending input; the second, play,
 * sends the input, advances the clock, saves pictures and calls the effect. The caller has to make
 * the first pass itself, as play does not. Both passes work out points through globalPoint, so a
 * view that moves during the run is found at its new place. Time passes through frame and wait,
 * which run the editor's clock first and then tell the target the new time. Refusals and failures
 * tied to a command leave as a ScriptError with the script's name and line.
 */
#include "ScriptPlayer.h"

#include "EditorHost.h"
#include "HostClock.h"
#include "PngPicture.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/Wording.h"
#include "Writing/OutputTarget.h"
#include "Writing/TemporaryOutput.h"

#include "Platform/Windows/WindowCodes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace tul::host {

namespace {

// An automation value asserted with "~" matches within this: four decimals,
// as a script writes 1/9 as 0.1111.
constexpr double ValueTolerance = 1e-4;

// The platform's buttons: primary and secondary.
uint16_t buttonOf(bool right)
{
    return right ? 2 : 1;
}

// What a line writes, for the lines that refuse its output.
OutputSource sourceOf(const ScriptCommand& command)
{
    return {"write", std::string(command.verb == ScriptVerb::Snapshot ? "the picture" : "the render") + " of line " +
                         std::to_string(command.line)};
}

// The refusal of a point on a view that the editor does not have.
std::string noViewText(const std::string& view)
{
    return "no view " + shownWord(view) + " below the main window";
}

// Whether a global point lies on one of the window system's screens.
bool onScreen(double x, double y)
{
    for (const CWindowRect& screen : CWindowSystem::get().getScreens())
        if (screen.contains(x, y))
            return true;
    return false;
}

} // namespace

std::string ScriptTarget::checkParameter(const std::string& name, const std::string*) const
{
    return "no plug-in to ask for " + shownWord(name);
}

std::string ScriptTarget::checkPreset(const std::string& name) const
{
    // The call is virtual, so a target that overrides only checkParameter has its presets judged
    // by that override too, with a null value.
    return checkParameter(name, nullptr);
}

std::string ScriptTarget::checkRenderName(const std::string&) const
{
    // The base takes any render name here, so with it a render line passes prepare and fails only
    // when play reaches it.
    return "";
}

// Never reached: prepare refuses every name first.
void ScriptTarget::setParameter(const std::string&, const std::string&)
{
    throw std::runtime_error("no plug-in");
}

void ScriptTarget::applyPreset(const std::string&)
{
    throw std::runtime_error("no plug-in");
}

std::string ScriptTarget::parameterText(const std::string&) const
{
    throw std::runtime_error("no plug-in");
}

double ScriptTarget::parameterValue(const std::string&) const
{
    throw std::runtime_error("no plug-in");
}

void ScriptTarget::render(const std::string&, double, const std::string&)
{
    // run catches this and reports it as a failing ScriptError with the render's line.
    throw std::runtime_error("no plug-in to render");
}

void ScriptInput::move(double x, double y)
{
    CWindowSystem::get().injectMouseMove(x, y);
}

void ScriptInput::press(double x, double y, bool right, uint32_t clicks)
{
    CWindowSystem::get().injectMouseDown(x, y, buttonOf(right), clicks);
}

void ScriptInput::release(double x, double y, bool right)
{
    CWindowSystem::get().injectMouseUp(x, y, buttonOf(right));
}

void ScriptInput::wheel(double x, double y, int32_t delta)
{
    CWindowSystem::get().injectWheel(x, y, delta, WindowCodes::WheelAxisY);
}

void ScriptInput::key(uint32_t keyCode, const std::u16string& text)
{
    CWindowSystem::get().injectRawKey(WindowCodes::RawKeyDown, text, keyCode);
}

void ScriptInput::hold(uint32_t modifiers)
{
    // The modifiers stay set until the next call, so whoever holds them must also call this with
    // 0.
    CWindowSystem::get().setKeyModifiers(modifiers);
}

void ScriptInput::pointer(double& x, double& y) const
{
    CWindowSystem::get().getGlobalMouse(x, y);
}

void savePicture(WindowRef window, const OutputTarget& target, bool screen)
{
    // The picture goes to the temporary path, and the target is replaced only by commit below. A
    // throw before that leaves the target as it was.
    TemporaryOutput temporary(target);
    std::string error;
    // The writer's last call leaves its errno: a file-size limit that the
    // picture passed is named as such.
    if (!(screen ? png::writeScreenPng(temporary.path(), error)
                 : EditorHost::saveWindowPng(window, temporary.path(), error)))
        throw errno == EFBIG ? temporary.writeFailure(EFBIG) : writeError(target.name(), error);
    temporary.commit();
}

void checkPictureName(const std::string& path)
{
    if (lowerCaseExtension(path) != ".png")
        throw usageError("cannot tell the format of " + shownName(path) + " from its name (.png)");
}

ScriptEditor shownEditor(EditorHost& editor, HostClock& clock, double scale)
{
    ScriptEditor shown;
    // A nonzero result is an error code. The bounds are read once, here: points given in editor
    // pixels are later computed from this area, even if the window has moved since.
    if (CWindowSystem::get().getControlGlobalBounds(editor.getEditorControl(), shown.area))
        throw std::runtime_error("the editor's control has no bounds");
    shown.scale = scale;
    shown.hostWindow = editor.getWindow();
    // This function and the two below keep references, so the editor and the clock must outlive
    // the result and the player that copies it.
    shown.findView = [&editor](const std::string& path, CWindowRect& bounds) {
        return editor.findView(path, bounds) == noErr;
    };
    shown.run = [&clock](double seconds) { clock.run(seconds); };
    shown.now = [&clock] { return clock.now(); };
    return shown;
}

// The script and the target are kept by reference and must outlive the player, while the editor
// description is copied. Without an input the player uses its own default one. A copied player
// would still refer to the first player's default input.
ScriptPlayer::ScriptPlayer(const EditorScript& script, const ScriptEditor& editor, ScriptTarget& target,
                           ScriptInput* input)
    : script_(script), editor_(editor), target_(target), input_(input ? *input : defaultInput_)
{
}

void ScriptPlayer::fail(const ScriptCommand& command, const std::string& message) const
{
    throw ScriptError(script_.fileName, command.line, message, false);
}

void ScriptPlayer::globalPoint(const ScriptCommand& command, double& x, double& y) const
{
    const ScriptPoint& point = command.point;
    // Script pixels are scaled and then shifted by the control's corner: with the area's left at
    // 100 and a scale of 1.5, X 20 becomes 130.
    if (point.view.empty()) {
        x = editor_.area.left + point.x * editor_.scale;
        y = editor_.area.top + point.y * editor_.scale;
        return;
    }
    CWindowRect bounds;
    if (!editor_.findView || !editor_.findView(point.view, bounds))
        fail(command, noViewText(point.view));
    // Dividing by 2.0 keeps the half pixel of an odd width: a view from 100 to 201 has its centre
    // at 150.5. Only the offset is scaled, as the bounds are already global pixels.
    x = (bounds.left + bounds.right) / 2.0 + point.x * editor_.scale;
    y = (bounds.top + bounds.bottom) / 2.0 + point.y * editor_.scale;
}

void ScriptPlayer::check(const ScriptCommand& command, RunFiles& files)
{
    const auto invalid = [&](const std::string& message) {
        throw ScriptError(script_.fileName, command.line, message, true);
    };
    switch (command.verb) {
    case ScriptVerb::Move:
    case ScriptVerb::Press:
    case ScriptVerb::Release:
    case ScriptVerb::Click:
    case ScriptVerb::Drag:
    case ScriptVerb::Wheel: {
        double x = 0, y = 0;
        try {
            // globalPoint reports a missing view as a failed run. Before the run the same thing
            // means that the script cannot run, so the error is thrown again as invalid.
            globalPoint(command, x, y);
        } catch (const ScriptError&) {
            throw ScriptError(script_.fileName, command.line, noViewText(command.point.view), true);
        }
        // Both refusals below start with this text. The point is turned back into editor pixels,
        // the units the script uses, and the classic locale keeps a decimal point whatever the
        // global locale is.
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << "point " << (x - editor_.area.left) / editor_.scale << " " << (y - editor_.area.top) / editor_.scale;
        if (!command.point.outside && !editor_.area.contains(x, y)) {
            out << " is outside the editor (" << editor_.area.getWidth() / editor_.scale << " x "
                << editor_.area.getHeight() / editor_.scale << ")";
            invalid(out.str());
        }
        // The word "outside" replaces the editor test with the screen test; a point without it is
        // not tested against the screens.
        if (command.point.outside && !onScreen(x, y))
            invalid(out.str() + " is off the screen");
        break;
    }
    case ScriptVerb::Set:
    case ScriptVerb::Assert:
        // An assert passes no value, because its text or number is what the script expects and not
        // something to be set. Only the name is checked then.
        if (const std::string reason = target_.checkParameter(
                command.name, command.verb == ScriptVerb::Set ? &command.value : nullptr);
            !reason.empty())
            invalid(reason);
        break;
    case ScriptVerb::Preset:
        if (const std::string reason = target_.checkPreset(command.name); !reason.empty())
            invalid(reason);
        break;
    case ScriptVerb::Snapshot:
    case ScriptVerb::Render:
        checkOutput(command, files);
        break;
    default:
        break;
    }
}

void ScriptPlayer::checkOutput(const ScriptCommand& command, RunFiles& files)
{
    const bool snapshot = command.verb == ScriptVerb::Snapshot;
    // Standard output is refused before a target is made from the name.
    if (outputPathOf(command.file) == "-")
        throw ScriptError(script_.fileName, command.line,
                          std::string(snapshot ? "snapshot" : "render") + " writes a file, not standard output", true);
    try {
        const OutputTarget target(command.file, sourceOf(command));
        // The output is recorded in the set shared by the whole script, which is how a later line
        // writing the same file is noticed.
        files.writes(target, sourceOf(command));
        if (snapshot)
            checkPictureName(command.file);
        else if (const std::string reason = target_.checkRenderName(command.file); !reason.empty())
            throw usageError(reason);
        target.checkFolder();
    } catch (const HostError& error) {
        // Only a usage error makes the script invalid. Another host error, such as a missing
        // folder, counts as a failed run with its own exit status.
        throw ScriptError(script_.fileName, command.line, error.what(), error.exitStatus == UsageExit);
    }
}

void ScriptPlayer::prepare()
{
    RunFiles files;
    prepare(files);
}

void ScriptPlayer::prepare(RunFiles& files)
{
    // The script is recorded before any command is checked, so that an output naming the script's
    // own file is refused.
    files.reads(script_.path, script_.fileName, "script");
    for (const ScriptCommand& command : script_.commands)
        check(command, files);
}

void ScriptPlayer::play()
{
    for (const ScriptCommand& command : script_.commands)
        run(command);
}

// A wait of 0.06 seconds runs two frames of 0.025 and a rest of 0.01. The small addition before
// rounding down lets a quotient just under a whole number, such as 11.9999999999, count as 12; the
// rest is then about zero, or slightly negative, and is skipped.
void ScriptPlayer::wait(double seconds)
{
    // Whole frames and the rest, counted so that no rounding adds a frame.
    const auto frames = long(std::floor(seconds / InputFrame + 1e-9));
    for (long i = 0; i < frames; ++i)
        frame();
    if (const double rest = seconds - double(frames) * InputFrame; rest > 1e-9) {
        editor_.run(rest);
        target_.clockAdvanced(editor_.now());
    }
}

void ScriptPlayer::frame()
{
    editor_.run(InputFrame);
    // The time is read after the clock has run, so the target catches up to the end of the frame,
    // once the timers due in it have fired.
    target_.clockAdvanced(editor_.now());
}

void ScriptPlayer::drag(const ScriptCommand& command, double x, double y)
{
    // The pointer arrives and gets a frame of its own before the modifiers and the press, so the
    // editor can react to it being there first.
    input_.move(x, y);
    frame();
    input_.hold(command.modifiers);
    input_.press(x, y, command.rightButton, 1);
    frame();
    // Relative moves of whole pixels adding up to the distance exactly: a
    // control that holds the cursor where it was pressed still gets it all.
    const double distanceX = command.dx * editor_.scale;
    const double distanceY = command.dy * editor_.scale;
    for (int step = 1; step <= command.steps; ++step) {
        // Each move is the difference of two rounded running totals, so rounding errors do not add
        // up. DX 5 at scale 2 is a distance of 10; in 4 steps the totals are 3, 5, 8 and 10, and
        // the moves 3, 2, 3 and 2.
        const double moveX = std::round(distanceX * step / command.steps) -
                             std::round(distanceX * (step - 1) / command.steps);
        const double moveY = std::round(distanceY * step / command.steps) -
                             std::round(distanceY * (step - 1) / command.steps);
        // The position is read afresh for each step, since a control may have put the pointer
        // back. Adding to the previous x and y instead would make the moves grow.
        input_.pointer(x, y);
        input_.move(x + moveX, y + moveY);
        frame();
    }
    input_.pointer(x, y);
    input_.release(x, y, command.rightButton);
    // The modifiers are let go after the button, so the release still happens with them held.
    input_.hold(0);
    frame();
}

void ScriptPlayer::run(const ScriptCommand& command)
{
    double x = 0, y = 0;
    switch (command.verb) {
    case ScriptVerb::Move:
        globalPoint(command, x, y);
        input_.move(x, y);
        frame();
        break;
    case ScriptVerb::Press:
        globalPoint(command, x, y);
        // The modifiers stay held after this command, so that moves up to the release happen with
        // them. The pointer is not moved here; the press carries its own position.
        input_.hold(command.modifiers);
        input_.press(x, y, command.rightButton, command.clicks);
        frame();
        break;
    case ScriptVerb::Release:
        globalPoint(command, x, y);
        input_.release(x, y, command.rightButton);
        input_.hold(0);
        frame();
        break;
    case ScriptVerb::Click:
        globalPoint(command, x, y);
        input_.move(x, y);
        input_.hold(command.modifiers);
        // A double click sends two presses, counted 1 and 2, each with its release, and takes four
        // frames. The press command instead sends a single press with the final count.
        for (uint32_t click = 1; click <= command.clicks; ++click) {
            input_.press(x, y, command.rightButton, click);
            frame();
            input_.release(x, y, command.rightButton);
            frame();
        }
        input_.hold(0);
        break;
    case ScriptVerb::Drag:
        globalPoint(command, x, y);
        drag(command, x, y);
        break;
    case ScriptVerb::Wheel:
        globalPoint(command, x, y);
        input_.move(x, y);
        frame();
        // The sign gives the direction and the size the number of notches: -3 sends three notches
        // of -1 and takes seven frames, counting the one after the move.
        for (int step = 0; step < std::abs(command.steps); ++step) {
            input_.wheel(x, y, command.steps > 0 ? 1 : -1);
            for (int notchFrame = 0; notchFrame < FramesPerWheelNotch; ++notchFrame)
                frame();
        }
        break;
    case ScriptVerb::Key:
        input_.hold(command.modifiers);
        input_.key(command.keyCode, command.text);
        frame();
        input_.hold(0);
        break;
    case ScriptVerb::Type:
        for (char16_t character : command.text) {
            input_.key(0xFFFF, std::u16string(1, character));
            frame();
        }
        break;
    case ScriptVerb::Wait:
        wait(command.seconds);
        break;
    case ScriptVerb::Snapshot:
        try {
            savePicture(editor_.hostWindow, OutputTarget(command.file, sourceOf(command)), command.screen);
        } catch (const std::runtime_error& error) {
            fail(command, error.what());
        }
        break;
    case ScriptVerb::Set:
    case ScriptVerb::Preset:
    case ScriptVerb::Render:
    case ScriptVerb::Assert:
        try {
            callTarget(command);
        } catch (const ScriptError&) {
            // An assert that fails has already named its file and line. ScriptError is itself a
            // runtime_error, so without this clause the next one would wrap the message and add
            // them a second time.
            throw;
        } catch (const std::runtime_error& error) {
            fail(command, error.what());
        }
        break;
    }
}

void ScriptPlayer::callTarget(const ScriptCommand& command)
{
    if (command.verb == ScriptVerb::Set) {
        target_.setParameter(command.name, command.value);
    } else if (command.verb == ScriptVerb::Preset) {
        target_.applyPreset(command.name);
    } else if (command.verb == ScriptVerb::Render) {
        target_.render(command.file, command.seconds, command.signal);
    } else if (command.approximately) {
        const double actual = target_.parameterValue(command.name);
        // Written as a negated comparison so that a value that is not a number fails too. An
        // actual 0.111111 against 0.1111 differs by about 0.00001 and passes.
        if (!(std::fabs(actual - command.number) <= ValueTolerance)) {
            std::ostringstream out;
            // The stream prints six significant digits, so the message may show a rounded value,
            // while the comparison above used the full one.
            out.imbue(std::locale::classic());
            out << "assert " << shownWord(command.name, false) << ": expected ~ " << command.number << ", got "
                << actual;
            fail(command, out.str());
        }
    } else if (const std::string actual = target_.parameterText(command.name); actual != command.value) {
        // The text must match exactly, including case and blanks; the message shows both texts.
        fail(command, "assert " + shownWord(command.name, false) + ": expected " + shownWord(command.value) +
                          ", got " + shownWord(actual));
    }
}

} // namespace tul::host
