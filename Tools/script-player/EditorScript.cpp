#include "EditorScript.h"

#include "Platform/Windows/WindowCodes.h"
#include "System/Wording.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <locale>
#include <sstream>

namespace tul::host {

namespace {

// The virtual key code of a key that types a character (the platform's
// code for "no special key").
constexpr uint32_t CharacterKey = 0xFFFF;

const char* const Verbs[] = {"move", "press", "release", "click", "drag", "wheel", "key", "type", "wait",
                             "snapshot", "set", "preset", "assert", "render"};
const char* const Signals[] = {"silence", "impulse", "sine", "noise"};

// The byte order mark that some editors put before UTF-8 text.
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
// One line being read: its words, and the rest of the line after any word.
class Line {
public:
    Line(const std::string& text, const std::string& file, int number) : file_(file), number_(number)
    {
        size_t at = 0;
        while (true) {
            at = text.find_first_not_of(" \t", at);
            if (at == std::string::npos)
                break;
            const size_t end = std::min(text.find_first_of(" \t", at), text.size());
            words_.push_back(text.substr(at, end - at));
            starts_.push_back(at);
            at = end;
        }
        text_ = text;
    }
    size_t size() const { return words_.size(); }
    const std::string& word(size_t index) const { return words_[index]; }
    // The line from word index on, trailing blanks dropped.
    std::string rest(size_t index) const
    {
        if (index >= words_.size())
            return "";
        const std::string tail = text_.substr(starts_[index]);
        return tail.substr(0, tail.find_last_not_of(" \t") + 1);
    }
    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(file_, number_, message, true); }
    double number(size_t index, const char* what, double minimum, double maximum) const
    {
        if (index >= words_.size())
            fail(std::string("missing ") + what);
        const std::string& text = words_[index];
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            fail(std::string(what) + " " + shownWord(text) + " is not a number");
        if (!std::isfinite(value))
            fail(std::string(what) + " " + shownWord(text, false) + " is not finite");
        if (value < minimum || value > maximum) {
            std::ostringstream out;
            out.imbue(std::locale::classic());
            out << what << " " << shownWord(text, false) << " is out of range (" << minimum << " to " << maximum
                << ")";
            fail(out.str());
        }
        return value;
    }
    int whole(size_t index, const char* what, int minimum, int maximum) const
    {
        const double value = number(index, what, minimum, maximum);
        if (value != std::floor(value))
            fail(std::string(what) + " " + shownWord(words_[index], false) + " is not a whole number");
        return int(value);
    }

private:
    std::string text_;
    std::vector<std::string> words_;
    std::vector<size_t> starts_;
    const std::string& file_;
    int number_;
};

// A point from word index on; the index after it.
size_t readPoint(const Line& line, size_t index, ScriptPoint& point)
{
    if (index >= line.size())
        line.fail("missing point (X Y or @PATH)");
    if (line.word(index) == "outside") {
        point.outside = true;
        if (++index >= line.size())
            line.fail("missing point after outside");
    }
    const std::string& word = line.word(index);
    if (word[0] != '@') {
        point.x = line.number(index, "x", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
        point.y = line.number(index + 1, "y", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
        return index + 2;
    }
    point.view = word.substr(1);
    if (point.view.empty())
        line.fail("missing view path after @");
    ++index;
    if (index < line.size() && line.word(index).find(',') != std::string::npos) {
        const std::string offset = line.word(index);
        const size_t comma = offset.find(',');
        const Line parts(offset.substr(0, comma) + " " + offset.substr(comma + 1), "", 0);
        try {
            point.x = parts.number(0, "offset x", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
            point.y = parts.number(1, "offset y", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
        } catch (const ScriptError& error) {
            const std::string text = error.what();
            line.fail(text.substr(text.find(": ", text.find(':') + 1) + 2));
        }
        ++index;
    }
    return index;
}

uint32_t modifierOf(const std::string& word)
{
    if (word == "shift")
        return WindowCodes::ShiftKey;
    if (word == "cmd")
        return WindowCodes::CmdKey;
    if (word == "alt")
        return WindowCodes::OptionKey;
    if (word == "ctrl")
        return WindowCodes::ControlKey;
    return 0;
}

// The words from index on: "right", the click count ("double" or "triple")
// and modifiers where allowed, each once.
void readFlags(const Line& line, size_t index, ScriptCommand& command, bool takesClicks, bool takesModifiers)
{
    for (; index < line.size(); ++index) {
        const std::string& word = line.word(index);
        if (word == "right" && !command.rightButton)
            command.rightButton = true;
        else if ((word == "double" || word == "triple") && takesClicks && command.clicks == 1)
            command.clicks = word == "double" ? 2 : 3;
        else if (const uint32_t modifier = modifierOf(word); modifier && takesModifiers)
            command.modifiers |= modifier;
        else
            line.fail("unexpected " + shownWord(word));
    }
}

void noMore(const Line& line, size_t index)
{
    if (index < line.size())
        line.fail("unexpected " + shownWord(line.word(index)));
}

// UTF-8 to UTF-16; a byte sequence that is not UTF-8 is refused.
std::u16string utf16(const Line& line, const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(text, i, code);
        if (!length)
            line.fail("text is not UTF-8");
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += length;
    }
    return out;
}

ScriptCommand readCommand(const Line& line, int number, double& totalWait)
{
    ScriptCommand command;
    command.line = number;
    const std::string& verb = line.word(0);
    size_t verbIndex = 0;
    while (verbIndex < std::size(Verbs) && verb != Verbs[verbIndex])
        ++verbIndex;
    if (verbIndex == std::size(Verbs))
        line.fail("unknown command " + shownWord(verb));
    command.verb = ScriptVerb(verbIndex);
    switch (command.verb) {
    case ScriptVerb::Move:
        noMore(line, readPoint(line, 1, command.point));
        break;
    case ScriptVerb::Press:
    case ScriptVerb::Release:
    case ScriptVerb::Click:
        readFlags(line, readPoint(line, 1, command.point), command, command.verb != ScriptVerb::Release,
                  command.verb != ScriptVerb::Release);
        break;
    case ScriptVerb::Drag: {
        const size_t at = readPoint(line, 1, command.point);
        command.dx = line.number(at, "dx", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
        command.dy = line.number(at + 1, "dy", -ScriptBounds::MaxDistance, ScriptBounds::MaxDistance);
        command.steps = at + 2 < line.size() ? line.whole(at + 2, "steps", 1, ScriptBounds::MaxDragSteps) : 10;
        noMore(line, at + 3);
        break;
    }
    case ScriptVerb::Wheel: {
        const size_t at = readPoint(line, 1, command.point);
        command.steps = line.whole(at, "wheel steps", -ScriptBounds::MaxWheelSteps, ScriptBounds::MaxWheelSteps);
        noMore(line, at + 1);
        break;
    }
    case ScriptVerb::Key: {
        if (line.size() < 2)
            line.fail("missing key name");
        const std::string& name = line.word(1);
        bool found = false;
        for (const ScriptKey& key : scriptKeys())
            if (name == key.name) {
                command.keyCode = key.keyCode;
                if (key.text)
                    command.text = std::u16string(1, key.text);
                found = true;
            }
        if (!found) {
            command.text = utf16(line, name);
            if (command.text.size() != 1)
                line.fail("unknown key " + shownWord(name));
            command.keyCode = CharacterKey;
        }
        readFlags(line, 2, command, false, true);
        break;
    }
    case ScriptVerb::Type:
        command.text = utf16(line, line.rest(1));
        if (command.text.empty())
            line.fail("missing text");
        if (command.text.size() > ScriptBounds::MaxTypedCharacters)
            line.fail("text longer than " + std::to_string(ScriptBounds::MaxTypedCharacters) + " characters");
        break;
    case ScriptVerb::Wait:
        command.seconds = line.number(1, "seconds", 0, ScriptBounds::MaxWait);
        noMore(line, 2);
        totalWait += command.seconds;
        if (totalWait > ScriptBounds::MaxTotalWait)
            line.fail("the waits add up to more than " + std::to_string(int(ScriptBounds::MaxTotalWait)) +
                      " seconds");
        break;
    case ScriptVerb::Snapshot:
        if (line.size() < 2)
            line.fail("missing file");
        command.file = line.word(1);
        if (line.size() > 2) {
            if (line.word(2) != "screen")
                line.fail("unexpected " + shownWord(line.word(2)));
            command.screen = true;
        }
        noMore(line, 3);
        break;
    case ScriptVerb::Set:
        if (line.size() < 3)
            line.fail("set needs a parameter and a value");
        command.name = line.word(1);
        command.value = line.word(2);
        noMore(line, 3);
        break;
    case ScriptVerb::Preset:
        command.name = line.rest(1);
        if (command.name.empty())
            line.fail("missing preset name");
        break;
    case ScriptVerb::Assert:
        if (line.size() < 3)
            line.fail("assert needs a parameter and a text");
        command.name = line.word(1);
        if (line.word(2) == "~") {
            command.approximately = true;
            command.number = line.number(3, "value", -1e30, 1e30);
            noMore(line, 4);
        } else {
            command.value = line.rest(2);
        }
        break;
    case ScriptVerb::Render:
        if (line.size() < 3)
            line.fail("render needs a file and seconds");
        command.file = line.word(1);
        command.seconds = line.number(2, "seconds", 0, ScriptBounds::MaxRenderSeconds);
        command.signal = line.size() > 3 ? line.word(3) : "silence";
        if (std::find(std::begin(Signals), std::end(Signals), command.signal) == std::end(Signals))
            line.fail("unknown signal " + shownWord(command.signal) + " (silence, impulse, sine or noise)");
        noMore(line, 4);
        break;
    }
    return command;
}

// Each line of the text that holds a word, with its number: the byte order
// mark before the first line, a line's end written "\r\n" and its comment
// are no part of it.
template <class Visit>
void forEachLine(const std::string& text, const std::string& fileName, Visit visit)
{
    std::istringstream lines(text.rfind(ByteOrderMark, 0) == 0 ? text.substr(sizeof ByteOrderMark - 1) : text);
    std::string content;
    for (int number = 1; std::getline(lines, content); ++number) {
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        const Line line(content.substr(0, content.find('#')), fileName, number);
        if (line.size() != 0)
            visit(line, number);
    }
}

bool namesOutput(const Line& line)
{
    return line.size() >= 2 && (line.word(0) == "snapshot" || line.word(0) == "render");
}

} // namespace

ScriptError::ScriptError(const std::string& file, int line, const std::string& message, bool invalid)
    : std::runtime_error(shownLine(shownName(file) + ":" + std::to_string(line) + ": " + message)),
      line(line), invalid(invalid)
{
}

const std::vector<ScriptKey>& scriptKeys()
{
    // The platform's virtual key codes of the keys the window turns into its
    // own key codes, with the control character a key types, if any.
    static const std::vector<ScriptKey> keys = {
        {"Escape", 53, u'\x1b'}, {"Delete", 117, u'\x7f'}, {"Backspace", 51, u'\b'}, {"Tab", 48, u'\t'},
        {"Return", 36, u'\r'},   {"Enter", 76, u'\x03'},   {"Home", 115, 0},         {"End", 119, 0},
        {"PageUp", 116, 0},      {"PageDown", 121, 0},     {"Left", 123, 0},         {"Right", 124, 0},
        {"Up", 126, 0},          {"Down", 125, 0},
    };
    return keys;
}

EditorScript EditorScript::parse(const std::string& text, const std::string& fileName)
{
    EditorScript script;
    script.fileName = fileName;
    script.path = fileName;
    double totalWait = 0;
    long frames = 0;
    forEachLine(text, fileName, [&](const Line& line, int number) {
        if (script.commands.size() == ScriptBounds::MaxCommands)
            line.fail("more than " + std::to_string(ScriptBounds::MaxCommands) + " commands");
        const ScriptCommand& command = script.commands.emplace_back(readCommand(line, number, totalWait));
        frames += 1 + std::abs(command.steps) + long(command.verb == ScriptVerb::Type ? command.text.size() : 0);
        if (frames > ScriptBounds::MaxInputFrames)
            line.fail("the input adds up to more than " + std::to_string(ScriptBounds::MaxInputFrames) + " frames");
    });
    return script;
}

std::vector<std::string> EditorScript::outputsNamed(const std::string& text)
{
    std::vector<std::string> outputs;
    forEachLine(text, "", [&](const Line& line, int) {
        if (namesOutput(line))
            outputs.push_back(line.word(1));
    });
    return outputs;
}

bool EditorScript::isText(const std::string& bytes)
{
    return bytes.find('\0') == std::string::npos;
}

} // namespace tul::host
