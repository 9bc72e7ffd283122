// The editor script player against the product's editor, in a process
// started with the component's own resource table: an instance opened
// through the entry point, its editor through the host harness, a script
// played on the harness's clock. The effect's side of the script is a
// small double that sets and reads host parameters by name and keeps the
// first peak of each render; the command-line host's own is tested with
// the built host (Tests/Tools/Host).

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/TemporaryFolder.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductEditorInputSupport.h"
#include "ProductViewSupport.h"

#include "Core/CLocalSettings.h"
#include "EditorHost.h"
#include "HostClock.h"
#include "PngPicture.h"
#include "ScriptPlayer.h"

#include <cmath>
#include <map>

namespace tul::test {
namespace {

// The parameters the scripts name: "ADelay3", the tens of milliseconds of
// the delay (0 to 9 over 0 to 1), is host parameter 4.
const std::map<std::string, AudioUnitParameterID> Parameters = {{"ADelay3", 4}};

// The ×10 ms digit's knob and the view that holds it with its read-out,
// below the main window.
constexpr char TensOfMillisecondsKnob[] = "time-panel.digit3.knob-base";
constexpr char TensOfMillisecondsDigit[] = "time-panel.digit3";

// Every wrong line is found before anything runs, with its line; nothing
// in a script runs without bound.
TEST(EditorScript, WrongLinesAreRefusedWithTheirLine)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"# a comment\n\njump 1 2\n", "s.qs:3: unknown command \"jump\""},
        {"move 10\n", "s.qs:1: missing y"},
        {"move 10 ten\n", "s.qs:1: y \"ten\" is not a number"},
        {"move inf 1\n", "s.qs:1: x inf is not finite"},
        {"move nan 1\n", "s.qs:1: x nan is not finite"},
        {"click 1 2 double triple\n", "s.qs:1: unexpected \"triple\""},
        {"press 1 2 quadruple\n", "s.qs:1: unexpected \"quadruple\""},
        {"release 1 2 double\n", "s.qs:1: unexpected \"double\""},
        {"move outside\n", "s.qs:1: missing point after outside"},
        {"click @\n", "s.qs:1: missing view path after @"},
        {"click @knob 3,x\n", "s.qs:1: offset y \"x\" is not a number"},
        {"drag 1 2 3 4 0\n", "s.qs:1: steps 0 is out of range (1 to 1000)"},
        {"drag 1 2 3 4 2.5\n", "s.qs:1: steps 2.5 is not a whole number"},
        {"drag 1 2 3 4 1001\n", "s.qs:1: steps 1001 is out of range (1 to 1000)"},
        {"wheel 1 2 101\n", "s.qs:1: wheel steps 101 is out of range (-100 to 100)"},
        {"key F13\n", "s.qs:1: unknown key \"F13\""},
        {"key Left hyper\n", "s.qs:1: unexpected \"hyper\""},
        {"type\n", "s.qs:1: missing text"},
        {"type \xff\n", "s.qs:1: text is not UTF-8"},
        // An overlong form of "/" is no UTF-8 either.
        {"type \xc0\xaf\n", "s.qs:1: text is not UTF-8"},
        // Words are shown escaped, and cut after 64 bytes with their length.
        {"\x1b[31mred 1 2\n", "s.qs:1: unknown command \"\\x1B[31mred\""},
        {"move 1 2 \xc3\n", "s.qs:1: unexpected \"\\xC3\""},
        {"click 1 2 0123456789012345678901234567890123456789012345678901234567890123456789\n",
         "s.qs:1: unexpected \"0123456789012345678901234567890123456789012345678901234567890123\xE2\x80\xA6\" "
         "(70 bytes)"},
        {"wait -1\n", "s.qs:1: seconds -1 is out of range (0 to 60)"},
        {"wait 61\n", "s.qs:1: seconds 61 is out of range (0 to 60)"},
        {"snapshot a.png window\n", "s.qs:1: unexpected \"window\""},
        {"set ADelay3\n", "s.qs:1: set needs a parameter and a value"},
        {"assert ADelay3 ~ one\n", "s.qs:1: value \"one\" is not a number"},
        {"render a.wav 61\n", "s.qs:1: seconds 61 is out of range (0 to 60)"},
        {"render a.wav 1 square\n", "s.qs:1: unknown signal \"square\" (silence, impulse, sine or noise)"},
    };
    for (const auto& [script, error] : cases) {
        std::string thrown;
        try {
            static_cast<void>(host::EditorScript::parse(script, "s.qs"));
        } catch (const host::ScriptError& refusal) {
            thrown = refusal.what();
            EXPECT_TRUE(refusal.invalid) << script;
        }
        EXPECT_EQ(thrown, error) << script;
    }
    // Ten waits of 60 seconds are the most; the eleventh is refused.
    std::string waits;
    for (int i = 0; i < 11; ++i)
        waits += "wait 60\n";
    EXPECT_THROW(static_cast<void>(host::EditorScript::parse(waits, "s.qs")), host::ScriptError);
    // As many drag steps as the input allows, and one more.
    std::string drags;
    for (int i = 0; i < 100; ++i)
        drags += "drag 1 1 0 10 999\n";
    EXPECT_NO_THROW(static_cast<void>(host::EditorScript::parse(drags, "s.qs")));
    EXPECT_THROW(static_cast<void>(host::EditorScript::parse(drags + "drag 1 1 0 10 999\n", "s.qs")),
                 host::ScriptError);
}

// What a line means: points by pixels or by view with an offset, buttons,
// clicks, modifiers, keys and texts.
TEST(EditorScript, LinesReadAsTheirCommands)
{
    const host::EditorScript script = host::EditorScript::parse(
        "click @panel.knob -3,4.5 double right shift cmd\n"
        "key Left alt\n"
        "key a ctrl\n"
        "type héllo 10 ms  \n"
        "preset 10 ms\n"
        "assert Bypass On Air\n"
        "drag 10 20 0 -26\n"
        "press outside @panel 0,300 triple ctrl\n",
        "s.qs");
    ASSERT_EQ(script.commands.size(), 8u);
    const host::ScriptCommand& click = script.commands[0];
    EXPECT_EQ(click.point.view, "panel.knob");
    EXPECT_EQ(click.point.x, -3);
    EXPECT_EQ(click.point.y, 4.5);
    EXPECT_EQ(click.clicks, 2u);
    EXPECT_TRUE(click.rightButton);
    EXPECT_EQ(click.modifiers, WindowCodes::ShiftKey | WindowCodes::CmdKey);
    EXPECT_EQ(script.commands[1].keyCode, 123u);
    EXPECT_EQ(script.commands[1].modifiers, WindowCodes::OptionKey);
    EXPECT_EQ(script.commands[2].text, u"a");
    EXPECT_EQ(script.commands[2].modifiers, WindowCodes::ControlKey);
    EXPECT_EQ(script.commands[3].text, u"héllo 10 ms");
    EXPECT_EQ(script.commands[4].name, "10 ms");
    EXPECT_EQ(script.commands[5].value, "On Air");
    EXPECT_EQ(script.commands[6].line, 7);
    EXPECT_EQ(script.commands[6].steps, 10);
    EXPECT_EQ(script.commands[6].dy, -26);
    const host::ScriptCommand& press = script.commands[7];
    EXPECT_TRUE(press.point.outside);
    EXPECT_EQ(press.point.view, "panel");
    EXPECT_EQ(press.point.y, 300);
    EXPECT_EQ(press.clicks, 3u);
    EXPECT_EQ(press.modifiers, WindowCodes::ControlKey);
    EXPECT_FALSE(script.commands[0].point.outside);
    // A byte order mark before the first line is no part of it.
    const host::EditorScript marked = host::EditorScript::parse("\xEF\xBB\xBFmove 5 5\n", "s.qs");
    ASSERT_EQ(marked.commands.size(), 1u);
    EXPECT_EQ(marked.commands[0].verb, host::ScriptVerb::Move);
}

class CEffectTarget : public host::ScriptTarget {
public:
    explicit CEffectTarget(CEffectHost& effect) : effect(effect) {}
    std::string checkParameter(const std::string& name, const std::string*) const override
    {
        return Parameters.count(name) ? "" : "the plug-in has no parameter \"" + name + "\"";
    }
    std::string checkPreset(const std::string& name) const override { return "no preset \"" + name + "\""; }
    void setParameter(const std::string& name, const std::string& value) override
    {
        EXPECT_EQ(AudioUnitSetParameter(effect.unit, Parameters.at(name), kAudioUnitScope_Global, 0,
                                        std::stof(value), 0),
                  noErr);
    }
    void applyPreset(const std::string&) override {}
    double parameterValue(const std::string& name) const override
    {
        AudioUnitParameterValue value = -1;
        EXPECT_EQ(AudioUnitGetParameter(effect.unit, Parameters.at(name), kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }
    std::string parameterText(const std::string& name) const override
    {
        float value = float(parameterValue(name));
        AudioUnitParameterStringFromValue request{Parameters.at(name), &value, nullptr};
        EXPECT_EQ(effect.get(kAudioUnitProperty_ParameterStringFromValue, request), noErr);
        const std::string text = narrow(request.outString);
        if (request.outString)
            CFRelease(request.outString);
        return text;
    }
    // An impulse rendered (after a reset), its first frame above half scale.
    void render(const std::string&, double seconds, const std::string& signal) override
    {
        EXPECT_EQ(signal, "impulse");
        EXPECT_EQ(AudioUnitReset(effect.unit, kAudioUnitScope_Global, 0), noErr);
        const auto out = effect.renderImpulse(size_t(std::lround(seconds * 44100)), 512);
        long peak = -1;
        for (size_t frame = 0; frame < out[0].size() && peak < 0; ++frame)
            if (std::fabs(out[0][frame]) > 0.5f)
                peak = long(frame);
        peaks.push_back(peak);
    }

    CEffectHost& effect;
    std::vector<long> peaks;
};

class ProductScript : public CProductEditorInputFixture {
protected:
    void SetUp() override
    {
        CProductEditorInputFixture::SetUp();
        if (!HasFatalFailure())
            clock.run(0.25); // half a second in all before a script starts
    }
    host::ScriptEditor shown() { return host::shownEditor(editor, clock, LocalSettings.uiScale); }
    // Parses, prepares and plays; the error's text, empty when it ran.
    std::string play(const std::string& text)
    {
        try {
            const host::EditorScript script = host::EditorScript::parse(text, "test.qs");
            host::ScriptPlayer player(script, shown(), target);
            player.prepare();
            player.play();
        } catch (const host::ScriptError& error) {
            return error.what();
        }
        return "";
    }
    CWindowRect viewBounds(const char* path) const
    {
        CWindowRect bounds;
        EXPECT_EQ(editor.findView(path, bounds), noErr) << path;
        return bounds;
    }

    CEffectTarget target{effect};
    TemporaryFolder folder;
};

// The pixels of two pictures of one size that differ, as a bounding box;
// empty when none does.
CWindowRect differingArea(const png::CPicture& a, const png::CPicture& b)
{
    CWindowRect box{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(&a.pixels[size_t(y * a.getStride() + x * 4)], &b.pixels[size_t(y * b.getStride() + x * 4)],
                            4) != 0)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
    return box.left < box.right ? box : CWindowRect{};
}

// At the default drag precision 0.8 one pixel up moves a knob by 0.05 ×
// 0.02^0.8 = 0.0021867 of its range; a digit's ten steps lie 1/9 apart, so
// the knob snaps to 1 once it has moved half a step, 1/18: after
// ceil((1/18) / 0.0021867) = 26 pixels, and not after 25. At 44.1 kHz the
// digit 1 of the tens of milliseconds is 441 samples: an impulse that came
// out after the whole latency of 10000 samples comes out at 9559. The
// picture after the drag differs from the one before only inside the
// digit's view (its knob turned, its read-out at 1).
TEST_F(ProductScript, ADragOfTheTensOfMillisecondsKnobByItsPathMovesTheImpulse)
{
    const double dragFactor = 0.05 * std::pow(0.02, 0.8);
    const int distance = int(std::ceil((1.0 / 18.0) / dragFactor));
    ASSERT_EQ(distance, 26);
    const std::string script = "move 5 5\n"
                               "render before.wav 0.25 impulse\n"
                               "snapshot " + folder / "before.png" + "\n"
                               "drag @" + TensOfMillisecondsKnob + " 0 -" + std::to_string(distance) + " 13\n"
                               "move 5 5\n"
                               "wait 0.5\n"
                               "assert ADelay3 1\n"
                               "assert ADelay3 ~ 0.1111\n"
                               "snapshot " + folder / "after.png" + "\n"
                               "render after.wav 0.25 impulse\n";
    ASSERT_EQ(play(script), "");
    EXPECT_EQ(target.peaks, (std::vector<long>{10000, 9559}));

    png::CPicture before, after;
    std::string error;
    ASSERT_TRUE(png::readPng(folder / "before.png", before, error)) << error;
    ASSERT_TRUE(png::readPng(folder / "after.png", after, error)) << error;
    ASSERT_EQ(before.width, after.width);
    CWindowRect content;
    ASSERT_EQ(CWindowSystem::get().getWindowBounds(editor.getWindow(), WindowCodes::ContentRegion, content), 0);
    const auto inPicture = [&](CWindowRect r) {
        return CWindowRect{r.left - content.left, r.top - content.top, r.right - content.left,
                           r.bottom - content.top};
    };
    // The drag's undo record enables the history panel's undo button: the
    // panel is left out of the comparison.
    const CWindowRect history = inPicture(viewBounds("history"));
    for (png::CPicture* picture : {&before, &after})
        for (int y = history.top; y < history.bottom; ++y)
            std::fill_n(picture->pixels.begin() + y * picture->getStride() + history.left * 4,
                        history.getWidth() * 4, uint8_t(0));
    const CWindowRect changed = differingArea(before, after);
    const CWindowRect digit = inPicture(viewBounds(TensOfMillisecondsDigit));
    EXPECT_GT(changed.getWidth(), 0);
    EXPECT_TRUE(changed.left >= digit.left && changed.top >= digit.top && changed.right <= digit.right &&
                changed.bottom <= digit.bottom)
        << "changed " << changed.left << "," << changed.top << " to " << changed.right << "," << changed.bottom
        << "; the digit " << digit.left << "," << digit.top << " to " << digit.right << "," << digit.bottom;
}

TEST_F(ProductScript, ADragAPixelShortChangesNothing)
{
    ASSERT_EQ(play("drag @" + std::string(TensOfMillisecondsKnob) + " 0 -25 5\n"
                   "wait 0.5\n"
                   "assert ADelay3 0\n"
                   "render after.wav 0.25 impulse\n"),
              "");
    EXPECT_EQ(target.peaks, std::vector<long>{10000});
}

// Three wheel notches over the ×10 ms knob step its digit from 0 to 3, as
// a hand turns the wheel: each notch steps from the value the one before
// it wrote. A point may leave the editor when it says so.
TEST_F(ProductScript, WheelNotchesStepADigitOneEach)
{
    ASSERT_EQ(play("move outside -10 -10\n"
                   "wheel @" + std::string(TensOfMillisecondsKnob) + " 3\n"
                   "wait 0.5\n"
                   "assert ADelay3 3\n"
                   "wheel @" + std::string(TensOfMillisecondsKnob) + " -2\n"
                   "wait 0.5\n"
                   "assert ADelay3 1\n"),
              "");
}

// What only the shown editor can tell is checked before anything runs; a
// failed assert stops the run where it is, keeping what was written.
TEST_F(ProductScript, PointsViewsAndNamesAreCheckedBeforeAnythingRuns)
{
    const std::string picture = folder / "first.png";
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        {"snapshot " + picture + "\nmove 440 10\n",
         "test.qs:2: point 440 10 is outside the editor (440 x 340)"},
        {"snapshot " + picture + "\nmove outside 5000 10\n", "test.qs:2: point 5000 10 is off the screen"},
        {"snapshot " + picture + "\nclick @no-such-view\n", "test.qs:2: no view \"no-such-view\" below the main window"},
        {"snapshot " + picture + "\nassert Nope 1\n", "test.qs:2: the plug-in has no parameter \"Nope\""},
        {"snapshot " + folder.path + "\n", "test.qs:1: refusing to write the picture of line 1 into " + folder.path +
                                             ": it is a folder, not a regular file"},
    };
    for (const auto& [script, message] : cases) {
        EXPECT_EQ(play(script), message);
        EXPECT_FALSE(std::filesystem::exists(picture)) << script;
    }
    EXPECT_EQ(play("snapshot " + picture + "\nassert ADelay3 5\nsnapshot " + folder / "second.png" + "\n"),
              "test.qs:2: assert ADelay3: expected \"5\", got \"0\"");
    EXPECT_TRUE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(folder / "second.png"));
    // Only the named files: no temporary one is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

} // namespace
} // namespace tul::test
