#pragma once

// Plays an editor script (EditorScript) against an editor shown in a host
// window and the effect behind it: input injected into the window system
// with one frame of the virtual clock after each event, waits on that
// clock, pictures of the host window or the screen, and the effect's calls
// through a ScriptTarget. Points and views are resolved against the shown
// editor before anything runs (prepare), so that a script that cannot run
// changes nothing. Files are written under a temporary name beside their
// target and renamed when complete (TemporaryOutput). Main thread only.

#include "EditorScript.h"

#include "Platform/Windows/CWindowSystem.h"

#include <functional>
#include <string>

namespace tul::host {

class EditorHost;
class HostClock;
class OutputTarget;
class RunFiles;

// What a script asks of the effect: the host's calls, and its audio side's
// share of the clock. Failures throw std::runtime_error with the reason.
// The base has no effect: it refuses every name, so that a script of input
// alone plays against an editor of no plug-in.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    // Checked before anything runs: the reason a name or value is refused,
    // empty when taken.
    virtual std::string checkParameter(const std::string& name, const std::string* value) const;
    virtual std::string checkPreset(const std::string& name) const;
    // The reason a render's output name is refused (a format the target
    // cannot tell from it), empty when taken.
    virtual std::string checkRenderName(const std::string& path) const;

    virtual void setParameter(const std::string& name, const std::string& value);
    virtual void applyPreset(const std::string& name);
    // The plug-in's own text of the parameter's value, and its automation
    // value.
    virtual std::string parameterText(const std::string& name) const;
    virtual double parameterValue(const std::string& name) const;
    // Renders seconds of the signal through the effect (reset first, with
    // no latency compensation) into the file at path, complete or not at all.
    virtual void render(const std::string& path, double seconds, const std::string& signal);
    // The virtual clock has moved on to now: the audio side catches up.
    virtual void clockAdvanced(double now) { static_cast<void>(now); }
};

// Where input goes: the window system's injection (the default), or a
// display that turns it into the same events.
class ScriptInput {
public:
    virtual ~ScriptInput() = default;
    virtual void move(double x, double y);
    virtual void press(double x, double y, bool right, uint32_t clicks);
    virtual void release(double x, double y, bool right);
    virtual void wheel(double x, double y, int32_t delta);
    virtual void key(uint32_t keyCode, const std::u16string& text);
    // The modifiers held from now on.
    virtual void hold(uint32_t modifiers);
    // Where the pointer is now (a control may have moved it).
    virtual void pointer(double& x, double& y) const;
};

// The editor a script plays against.
struct ScriptEditor {
    CWindowRect area;          // the editor's control in global pixels
    double scale = 1.0;        // its user-interface scale
    WindowRef hostWindow = 0;  // what "snapshot FILE" saves
    // The global bounds of a view by its path below the main window.
    std::function<bool(const std::string& path, CWindowRect& bounds)> findView;
    // Moves the virtual clock seconds on, running what falls due.
    std::function<void(double seconds)> run;
    // The clock's time.
    std::function<double()> now;
};

// An editor the host harness shows, on its clock, at the scale it was
// opened at.
ScriptEditor shownEditor(EditorHost& editor, HostClock& clock, double scale);

class ScriptPlayer {
public:
    // One frame of input: the editors redraw on timers of 40 a second.
    static constexpr double InputFrame = 1.0 / 40.0;
    // Frames from one wheel notch to the next, a hand's pace: the editor
    // reads a knob's value back from the effect through its link, polled 30
    // times a second, and a notch that comes before the previous one's
    // value is back steps from the same value, so notches one frame apart
    // would count some of them once.
    static constexpr int FramesPerWheelNotch = 2;

    ScriptPlayer(const EditorScript& script, const ScriptEditor& editor, ScriptTarget& target,
                 ScriptInput* input = nullptr);

    // Resolves every point, checks every name and every output; the first
    // that fails throws a ScriptError (invalid, but for an output whose
    // folder is missing: a file that cannot be written). `files` holds what
    // the run reads besides the script (the plug-in's library), which no
    // output may be either; the script and the outputs are added to it.
    void prepare();
    void prepare(RunFiles& files);
    // Runs the commands in order; a failed assert or file throws a failing
    // ScriptError, keeping what was written before.
    void play();
    // Runs the clock seconds on, a frame at a time, the target catching up
    // after each.
    void wait(double seconds);

private:
    void run(const ScriptCommand& command);
    // A point of the command in global pixels.
    void globalPoint(const ScriptCommand& command, double& x, double& y) const;
    void frame();
    void drag(const ScriptCommand& command, double x, double y);
    // Set, preset, render and assert.
    void callTarget(const ScriptCommand& command);
    void check(const ScriptCommand& command, RunFiles& files);
    // An output is refused as the host refuses a render's: onto the script
    // itself or another file the run reads, onto another output of the
    // script, onto anything but a regular file it may write, a picture not
    // named .png, or into a missing folder.
    void checkOutput(const ScriptCommand& command, RunFiles& files);
    [[noreturn]] void fail(const ScriptCommand& command, const std::string& message) const;

    const EditorScript& script_;
    ScriptEditor editor_;
    ScriptTarget& target_;
    ScriptInput defaultInput_;
    ScriptInput& input_;
    std::vector<CWindowRect> viewBounds_; // per command, for view points
};

// The window's content (or the whole screen) as a PNG file, written as
// every output of the host is (TemporaryOutput): through a link to its
// target, with the mode of the file it replaces or the umask's, complete or
// not at all. A failure throws a HostError naming the file.
void savePicture(WindowRef window, const OutputTarget& target, bool screen);
// Refuses a picture's name that does not end in ".png" (in any case) with a
// usage error, as a render refuses an extension it cannot write.
void checkPictureName(const std::string& path);

} // namespace tul::host
