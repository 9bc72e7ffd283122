#pragma once

// A script of input to an editor and calls to its effect, as text: one
// command a line, "#" starts a comment, words apart by blanks.
//
//   move P                          the pointer to P
//   press P [double|triple] [right] [MOD...]
//                                   a button pressed at P (left unless right),
//                                   the second or third click of a series
//   release P [right]
//   click P [double|triple] [right] [MOD...]
//   drag P DX DY [STEPS]            press at P, STEPS relative moves (default
//                                   10) adding up to DX, DY, release
//   wheel P N                       N wheel steps at P, up when positive
//   key NAME [MOD...]               a special key by name or one character
//   type TEXT                       the rest of the line, one key a character
//   wait SECONDS                    virtual time
//   snapshot FILE [screen]          the host window (or the screen) as PNG
//   set NAME VALUE                  a host parameter by name or id
//   preset NAME                     a factory preset (the rest of the line)
//   assert NAME TEXT                the parameter's text (the rest of the line)
//   assert NAME ~ NUMBER            its automation value
//   render FILE SECONDS [SIGNAL]    silence, impulse, sine or noise
//
// A point P is "X Y" in editor pixels at scale 1.0, or "@PATH" (the centre
// of a view below the main window) with an optional offset "DX,DY". A point
// must lie on the editor unless "outside" stands before it, which lets it
// leave the editor (to leave a view's tracking, or release a drag beyond
// the window) but not the screen. MOD is shift, cmd, alt or ctrl. Every count and time is bounded (ScriptBounds),
// so that no script runs without end.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tul::host {

struct ScriptBounds {
    static constexpr double MaxWait = 60;        // seconds of one wait
    static constexpr double MaxTotalWait = 600;  // seconds of all waits together
    static constexpr int MaxDragSteps = 1000;
    static constexpr int MaxWheelSteps = 100;
    static constexpr double MaxDistance = 10000; // pixels of a drag or an offset
    static constexpr size_t MaxTypedCharacters = 1000;
    static constexpr double MaxRenderSeconds = 60;
    static constexpr size_t MaxCommands = 10000;
    // Input frames of the whole script: one per command, drag step, wheel
    // step and typed character.
    static constexpr long MaxInputFrames = 100000;
};

// A script that cannot run (invalid: wrong arguments, exit status 2) or a
// run that failed (an assert, a file, exit status 1). The text is the whole
// line, "FILE:LINE: message", as the host's lines show outside words
// (Wording.h's shownText): the words in the message are shown so by the
// line that names them, and the whole line is escaped again, so that no
// byte of a script ends the line or reaches the terminal.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string& file, int line, const std::string& message, bool invalid);
    int line;
    bool invalid;
};

enum class ScriptVerb { Move, Press, Release, Click, Drag, Wheel, Key, Type, Wait, Snapshot, Set, Preset, Assert, Render };

struct ScriptPoint {
    std::string view; // empty: x and y are editor pixels at scale 1.0
    double x = 0;     // with a view: the offset from its centre
    double y = 0;
    bool outside = false; // may lie off the editor, on a screen
};

struct ScriptCommand {
    int line = 0;
    ScriptVerb verb = ScriptVerb::Move;
    ScriptPoint point;
    bool rightButton = false;
    uint32_t modifiers = 0; // WindowCodes' key modifier bits
    uint32_t clicks = 1;    // press: its click count; click: the presses
    double dx = 0;
    double dy = 0;
    int steps = 0;          // drag moves, wheel steps (signed)
    uint32_t keyCode = 0;   // the platform's virtual key code
    std::u16string text;    // a key's text, or the typed text
    double seconds = 0;     // wait, render
    std::string file;       // snapshot, render
    bool screen = false;
    std::string name;       // set, preset, assert
    std::string value;      // set, assert (text)
    bool approximately = false;
    double number = 0;      // assert ~
    std::string signal;     // render
};

struct EditorScript {
    std::string fileName; // as its lines name it: its path, or "standard input"
    std::string path;     // what it was read from ("-": standard input), which no output may replace
    std::vector<ScriptCommand> commands;

    // Reads the whole text, but for a UTF-8 byte order mark before it (as
    // some editors write); the first wrong line throws an invalid
    // ScriptError. The script's path is its file name.
    static EditorScript parse(const std::string& text, const std::string& fileName);

    // The outputs that the text's lines name (the word after each snapshot
    // and render), whatever else a line holds and whether or not the text
    // reads as a script: a run lets go of a FIFO's reader waiting in an
    // output that it names and never opens, however the run ends
    // (InputFile.h), a script refused for any of its lines or stopped as it
    // is read included.
    static std::vector<std::string> outputsNamed(const std::string& text);

    // Whether the bytes read as text: a file of another kind (audio, a
    // picture, a program) has a zero byte, which no text has. A zero byte
    // anywhere refuses the whole file, so that none ends a word or a
    // number silently.
    static bool isText(const std::string& bytes);
};

// The special keys by name, with the platform's virtual key codes.
struct ScriptKey {
    const char* name;
    uint32_t keyCode;
    char16_t text; // 0: none
};
const std::vector<ScriptKey>& scriptKeys();

} // namespace tul::host
