// The product's editor wired end to end: an instance opened through the
// component's entry point at 96 kHz (where every digit of either delay
// moves an impulse by a whole number of samples), its editor opened by the
// host harness, and one table of scripted actions (pointer, wheel and keys
// injected on the harness's clock, host calls) with what the host and the
// pictures of the windows then show.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductViewSupport.h"

#include "Core/CApplicationData.h"
#include "Core/CLocalSettings.h"
#include "Core/CSharedAttribute.h"
#include "Platform/Windows/CWindowSystem.h"
#include "Platform/Windows/WindowCodes.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Windows/CWindow.h"
#include "EditorHost.h"
#include "HostClock.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tul::test {
// Named, as the suite is built in unity batches with the other product tests.
namespace wiring {

constexpr Float64 SampleRate = 96000.0;
// The chain's latency: an impulse comes out this late with no amount set.
constexpr long Latency = 10000;
constexpr AudioUnitParameterID BypassParam = 0;
// "ADelay0" to "ADelay3", then "SDelay0" to "SDelay3".
constexpr AudioUnitParameterID FirstDigitParam = 1;
constexpr AudioUnitParameterID DigitParamCount = 8;
// The virtual key codes of Tab and Return.
constexpr uint32_t TabKey = 48;
constexpr uint32_t ReturnKey = 36;

std::string attr(const CObject* object, const char* name)
{
    return toStdString(object->getStringAttribute(CString(name), CString::EmptyString));
}

std::string title(const CObject* view) { return attr(view, "title"); }

// The pixels of a view's rectangle as its window shows it now.
std::vector<uint8_t> pixelsOf(const CView* view)
{
    const auto* window = dynamic_cast<const CWindow*>(view->findObjectInternal(view->getWindowPath()));
    EXPECT_NE(window, nullptr) << toStdString(view->getFullName());
    if (!window)
        return {};
    const CRectangle& area = view->getArea()->getTotalArea();
    const CPictureView part =
        cropOf(shownPicture(*window), int(area.x), int(area.y), int(area.width), int(area.height));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < part.height; ++y)
        pixels.insert(pixels.end(), part.pixels + y * part.stride, part.pixels + y * part.stride + part.width * 4);
    return pixels;
}

class ProductWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2, 32, false, false, SampleRate);
        ASSERT_EQ(effect.initialize(), noErr);
        ASSERT_NO_FATAL_FAILURE(openEditor());
    }
    void TearDown() override { closeEditor(); }
    void openEditor()
    {
        editor.emplace();
        ASSERT_EQ(editor->open(effect.unit, true), noErr);
        clock.run(0.25);
    }
    void closeEditor()
    {
        if (editor)
            static_cast<void>(editor->closeView());
        editor.reset();
        clock.run(0.1);
    }

    CObject* editorRoot() const { return editorRootOf(editor->getView()); }
    template <class T = CView>
    T* find(const std::string& path) const
    {
        auto* found = dynamic_cast<T*>(editorRoot()->findObjectInternal(CString(path.c_str())));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // The screen point at (x, y) of a view in whichever window shows it;
    // the middle when x or y is negative.
    static CPoint onScreen(const CView* view, double x = -1, double y = -1)
    {
        const auto* window = dynamic_cast<const CWindow*>(view->findObjectInternal(view->getWindowPath()));
        CWindowRect control{};
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), control), 0);
        }
        const CRectangle& total = view->getArea()->getTotalArea();
        return {control.left + total.x + (x < 0 ? total.width / 2 : x),
                control.top + total.y + (y < 0 ? total.height / 2 : y)};
    }
    void click(const CView* view)
    {
        ASSERT_NE(view, nullptr);
        const CPoint at = onScreen(view);
        CWindowSystem::get().injectMouseMove(at.x, at.y);
        CWindowSystem::get().injectMouseDown(at.x, at.y, 1, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(at.x, at.y, 1);
        clock.run(0.25);
    }
    void key(const char16_t* text, uint32_t code)
    {
        CWindowSystem::get().injectRawKey(WindowCodes::RawKeyDown, text, code);
        clock.run(0.1);
    }
    AudioUnitParameterValue hostValue(AudioUnitParameterID id) const
    {
        AudioUnitParameterValue value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(effect.unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }
    std::vector<AudioUnitParameterValue> digitValues() const
    {
        std::vector<AudioUnitParameterValue> values;
        for (AudioUnitParameterID id = FirstDigitParam; id < FirstDigitParam + DigitParamCount; ++id)
            values.push_back(hostValue(id));
        return values;
    }
    // Where the impulse comes out once the delay's glide is over: the
    // first render runs the glide, the second shows where it ended.
    long impulseDelay()
    {
        static_cast<void>(effect.renderImpulse(12000, 1100));
        return firstPeak(effect.renderImpulse(12000, 1100)[0]);
    }
    std::vector<CWindow*> openWindows() const
    {
        std::vector<CWindow*> windows;
        collectObjects(editorRoot(), windows);
        return windows;
    }
    CWindow* mainWindow() const
    {
        for (CWindow* window : openWindows())
            if (window->isMainWindow())
                return window;
        return nullptr;
    }
    // The window that an action opens: the last one that was not open
    // before it.
    CWindow* openedBy(const std::function<void()>& action)
    {
        const std::vector<CWindow*> before = openWindows();
        action();
        clock.run(0.25);
        CWindow* opened = nullptr;
        for (CWindow* window : openWindows())
            if (std::find(before.begin(), before.end(), window) == before.end())
                opened = window;
        return opened;
    }

    CFreshProductStores stores;
    host::HostClock clock;
    CEffectHost effect;
    std::optional<host::EditorHost> editor;
};

// The knob of a digit, its host parameter, and where the impulse then
// comes out. The digit filters weigh the audio delay's digits 0.01, 0.1, 1
// and 10 ms, at 96 kHz 0.96, 9.6, 96 and 960 samples, the amount rounded
// once as a whole (1, 11, 107, 1067 with the first one, two, three and four
// digits at 1), and the sample delay's 1, 10, 100 and 1000 samples. Each
// knob is stepped to 1 in turn, so the impulse comes earlier each time.
struct CDigitStep {
    const char* knob;
    AudioUnitParameterID param;
    long impulse;
};
constexpr CDigitStep DigitSteps[] = {
    {"ui.main.time-panel.digit0.knob-base", 1, Latency - 1},
    {"ui.main.time-panel.digit1.knob-base", 2, Latency - 11},
    {"ui.main.time-panel.digit2.knob-base", 3, Latency - 107},
    {"ui.main.time-panel.digit3.knob-base", 4, Latency - 1067},
    {"ui.main.samples-panel.digit0.knob-base", 5, Latency - 1068},
    {"ui.main.samples-panel.digit1.knob-base", 6, Latency - 1078},
    {"ui.main.samples-panel.digit2.knob-base", 7, Latency - 1178},
    {"ui.main.samples-panel.digit3.knob-base", 8, Latency - 2178},
};

// The knob read-outs in the tab group's order, the order in which the
// description makes them.
const std::vector<std::string> TabOrder = [] {
    std::vector<std::string> paths;
    for (const char* panel : {"time-panel", "samples-panel"})
        for (int digit = 3; digit >= 0; --digit)
            paths.push_back(std::string("ui.main.") + panel + ".digit" + std::to_string(digit) + ".knob-base.readout");
    return paths;
}();

TEST_F(ProductWiring, ScriptedActionsShowInTheHostAndThePictures)
{
    EXPECT_EQ(impulseDelay(), Latency);
    ASSERT_NE(mainWindow(), nullptr);

    struct CRow {
        std::string action;
        std::function<void()> run;
    };
    std::vector<CRow> rows;

    // A wheel notch over each knob steps its own host parameter by one of
    // its nine steps and no other; the knob and its read-out are redrawn.
    for (const CDigitStep& step : DigitSteps)
        rows.push_back({std::string("a wheel notch over ") + step.knob, [&, step] {
                            auto* knob = find<CKnob>(step.knob);
                            ASSERT_NE(knob, nullptr);
                            const CView* readOut = find(std::string(step.knob) + ".readout");
                            std::vector<AudioUnitParameterValue> expected = digitValues();
                            expected[step.param - FirstDigitParam] = 1.0f / 9.0f;
                            const CPoint centre = onScreen(knob, knob->getCentreX(), knob->getCentreY());
                            CWindowSystem::get().injectMouseMove(centre.x, centre.y);
                            clock.run(0.3);
                            const std::vector<uint8_t> knobBefore = pixelsOf(knob);
                            const std::vector<uint8_t> readOutBefore = pixelsOf(readOut);
                            CWindowSystem::get().injectWheel(centre.x, centre.y, 1, WindowCodes::WheelAxisY);
                            clock.run(0.3);
                            EXPECT_EQ(digitValues(), expected);
                            EXPECT_EQ(title(readOut), "1");
                            EXPECT_NE(pixelsOf(knob), knobBefore);
                            EXPECT_NE(pixelsOf(readOut), readOutBefore);
                            EXPECT_EQ(impulseDelay(), step.impulse);
                        }});

    // A click on the first knob read-out opens its edit box; each Tab in a
    // box opens the next read-out's over it and closes its own, round all
    // eight and back to the first; Return commits the unchanged digit.
    rows.push_back({"Tab round the knob read-outs' edit boxes", [&] {
                        const std::vector<AudioUnitParameterValue> digits = digitValues();
                        std::vector<CReadOut*> readOuts;
                        for (const std::string& path : TabOrder)
                            readOuts.push_back(find<CReadOut>(path));
                        ASSERT_EQ(std::count(readOuts.begin(), readOuts.end(), nullptr), 0);
                        const auto editing = [&] {
                            std::vector<std::string> open;
                            for (const CReadOut* readOut : readOuts)
                                if (!readOut->getEditBoxPath().isEmpty())
                                    open.push_back(toStdString(readOut->getFullName()));
                            return open;
                        };
                        click(readOuts[0]);
                        ASSERT_EQ(editing(), std::vector<std::string>{TabOrder[0]});
                        for (size_t tab = 1; tab <= readOuts.size(); ++tab) {
                            key(u"\t", TabKey);
                            const size_t next = tab % readOuts.size();
                            ASSERT_EQ(editing(), std::vector<std::string>{TabOrder[next]}) << "Tab " << tab;
                            // The box lies over its owner.
                            const auto* box =
                                dynamic_cast<CView*>(editorRoot()->findObjectInternal(readOuts[next]->getEditBoxPath()));
                            ASSERT_NE(box, nullptr);
                            const CRectangle& over = box->getArea()->getTotalArea();
                            const CRectangle& owner = readOuts[next]->getArea()->getTotalArea();
                            EXPECT_NEAR(over.x + over.width / 2, owner.x + owner.width / 2, 1.0) << "Tab " << tab;
                            EXPECT_NEAR(over.y + over.height / 2, owner.y + owner.height / 2, 1.0) << "Tab " << tab;
                        }
                        key(u"\r", ReturnKey);
                        EXPECT_EQ(editing(), std::vector<std::string>{});
                        EXPECT_EQ(digitValues(), digits);
                    }});

    // The bypass switch writes host parameter 0 and lights up; bypassed,
    // the impulse comes out after the whole latency.
    rows.push_back({"a click on the bypass switch", [&] {
                        const CView* bypass = find("ui.main.bypass");
                        ASSERT_NE(bypass, nullptr);
                        const std::vector<uint8_t> before = pixelsOf(bypass);
                        click(bypass);
                        EXPECT_EQ(hostValue(BypassParam), 1.0f);
                        EXPECT_NE(pixelsOf(bypass), before);
                        EXPECT_EQ(impulseDelay(), Latency);
                    }});

    // While the host renders offline the marker shows, and goes with it.
    // The effect takes the flag, then answers as the SDK does for this
    // property: invalid.
    rows.push_back({"the host rendering offline", [&] {
                        const CView* holder = find("ui.main.offline-holder");
                        ASSERT_NE(holder, nullptr);
                        const std::vector<uint8_t> online = pixelsOf(holder);
                        ASSERT_EQ(effect.set(kAudioUnitProperty_OfflineRender, UInt32(1)), kAudioUnitErr_InvalidProperty);
                        clock.run(0.5);
                        EXPECT_FALSE(find("ui.main.offline-holder.frame")->getBoolAttribute(CString("is-hidden"), true));
                        EXPECT_NE(pixelsOf(holder), online);
                        ASSERT_EQ(effect.set(kAudioUnitProperty_OfflineRender, UInt32(0)), kAudioUnitErr_InvalidProperty);
                        clock.run(0.5);
                        EXPECT_EQ(pixelsOf(holder), online);
                    }});

    // A scheme chosen in the settings window's palette selector recolours
    // the windows open: the main window and the settings (a main window has
    // one pop-up open at a time).
    rows.push_back({"a scheme chosen in the palette selector", [&] {
                        click(find("ui.main.settings"));
                        auto* palettes = findFirstObject<CSelectorPalette>(editorRoot());
                        ASSERT_NE(palettes, nullptr);
                        const std::vector<CWindow*> windows = openWindows();
                        ASSERT_EQ(windows.size(), 2u);
                        std::vector<std::vector<uint8_t>> before;
                        for (const CWindow* window : windows)
                            before.push_back(pixelsOf(dynamic_cast<const CView*>(window->getParent())));
                        // "Default", "Military", "Red", "Blue", "Green".
                        click(dynamic_cast<const CView*>(palettes->getButton(2)));
                        ASSERT_EQ(openWindows(), windows);
                        for (size_t i = 0; i < windows.size(); ++i) {
                            const auto* root = dynamic_cast<const CView*>(windows[i]->getParent());
                            EXPECT_EQ(attr(root, "palette"), "Red") << toStdString(root->getFullName());
                            EXPECT_NE(pixelsOf(root), before[i]) << toStdString(root->getFullName());
                        }
                    }});

    // The scale selector stores its choice for the next load; the editor
    // open now keeps the scale it was made at.
    rows.push_back({"a scale chosen in the scale selector", [&] {
                        auto* scales = findFirstObject<CSelectorScale>(editorRoot());
                        ASSERT_NE(scales, nullptr);
                        click(dynamic_cast<const CView*>(scales->getButton(2)));
                        EXPECT_EQ(scales->getActiveIndex(), 2);
                        ASSERT_NE(LocalData, nullptr);
                        EXPECT_EQ(LocalData->getString(CString("ui-scale"), CString::EmptyString).getDouble(0), 1.25);
                        CLocalSettings nextLoad;
                        nextLoad.init();
                        EXPECT_EQ(nextLoad.uiScale, 1.25);
                        EXPECT_EQ(LocalSettings.uiScale, 1.0);
                        EXPECT_EQ(editor->getEditorWidth(), 440);
                    }});

    for (const CRow& row : rows) {
        SCOPED_TRACE(row.action);
        row.run();
        if (HasFatalFailure())
            return;
    }
}

// The contact sheet: every window of the editor in each of the five
// schemes, opened through its opener in an editor of its own, side by side
// in one picture under the build folder (looked at, not compared). Rows are
// the windows in the order of the table, columns the schemes in the
// selector's order.
class ProductContactSheet : public ProductWiring {
protected:
    void SetUp() override
    {
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
    }
    // The edit box of the thousands of the sample delay, open; its
    // read-out, which opened the virtual keyboard.
    CReadOut* openEditBox(const char* keyboard = nullptr)
    {
        auto* owner = find<CReadOut>("ui.main.samples-panel.digit3.knob-base.readout");
        if (!owner)
            return nullptr;
        if (keyboard) {
            EXPECT_EQ(errorMessage(owner->setAttribute(CString("virtual-keyboard-tag"), CString(keyboard), true)), "");
        }
        click(owner);
        EXPECT_FALSE(owner->getEditBoxPath().isEmpty());
        return find<CReadOut>(toStdString(owner->getEditBoxPath()) + ".readout");
    }
    CWindow* keyboardOf(const char* tag)
    {
        const CReadOut* box = openEditBox(tag);
        return box ? dynamic_cast<CWindow*>(box->getOpenPopup()) : nullptr;
    }
    CPresetManager* openPresetManager()
    {
        click(find("ui.main.presets"));
        return findFirstObject<CPresetManager>(editorRoot());
    }
};

struct CWindowOpener {
    const char* window;
    std::function<CWindow*()> open;
};

// A tile that shows something: more than one colour.
bool isBlank(const png::CPicture& tile)
{
    for (size_t at = 4; at < tile.pixels.size(); at += 4)
        if (!std::equal(tile.pixels.begin() + 1, tile.pixels.begin() + 4, tile.pixels.begin() + long(at) + 1))
            return false;
    return true;
}

png::CPicture copyOf(const CPictureView& view)
{
    png::CPicture picture;
    picture.width = view.width;
    picture.height = view.height;
    for (int y = 0; y < view.height; ++y)
        picture.pixels.insert(picture.pixels.end(), view.pixels + y * view.stride,
                              view.pixels + y * view.stride + view.width * 4);
    return picture;
}

TEST_F(ProductContactSheet, EveryWindowInEverySchemeIsDrawn)
{
    const char* const schemes[] = {"Default", "Military", "Red", "Blue", "Green"};
    const CWindowOpener openers[] = {
        {"main", [this] { return mainWindow(); }},
        {"preset manager", [this] { return openedBy([&] { openPresetManager(); }); }},
        {"settings", [this] { return openedBy([&] { click(find("ui.main.settings")); }); }},
        {"global settings", [this] { return openedBy([&] { click(find("ui.main.global-settings")); }); }},
        {"message",
         [this] {
             CPresetManager* panel = openPresetManager();
             return panel ? openedBy([&] {
                 EXPECT_EQ(errorMessage(panel->runCommand(CString("error-preset-load"))), "");
             })
                          : nullptr;
         }},
        {"confirmation",
         [this] {
             // A bank added and named, then asked to be deleted.
             CPresetManager* panel = openPresetManager();
             if (!panel)
                 return static_cast<CWindow*>(nullptr);
             click(dynamic_cast<CView*>(panel->findObjectInternal(CString(".c.banks.buttons.add"))));
             key(u"\r", ReturnKey);
             return openedBy([&] {
                 click(dynamic_cast<CView*>(panel->findObjectInternal(CString(".c.banks.buttons.delete"))));
             });
         }},
        {"pop-up list",
         [this] {
             return openedBy([&] {
                 CObject::CAttributeMap params;
                 params.insertNode(CString("popup-tag"))->value.setString(CString("ui:window-app-popup-list"));
                 params.insertNode(CString("popup-text-source"))
                     ->value.setString(CString("ui.main.time-panel.digit3.knob-base.knob-labels.scale"));
                 EXPECT_EQ(errorMessage(find("ui.main.time-panel.digit3.caption")
                                            ->runEvent(CString("popup-toggle"), params)),
                           "");
             });
         }},
        {"copy-and-paste label",
         [this] {
             // The description gives no view a command that opens it: the
             // toggle such a command runs, on the knob's read-out.
             return openedBy([&] {
                 CObject::CAttributeMap params;
                 params.insertNode(CString("popup-tag"))->value.setString(CString("ui:label-copy-paste"));
                 EXPECT_EQ(errorMessage(find("ui.main.samples-panel.digit3.knob-base.readout")
                                            ->runEvent(CString("popup-toggle"), params)),
                           "");
             });
         }},
        {"edit box",
         [this] {
             openEditBox();
             return mainWindow();
         }},
        {"keyboard", [this] { return keyboardOf("ui:virtual-keyboard"); }},
        {"digital keyboard", [this] { return keyboardOf(nullptr); }},
        {"frequency keyboard", [this] { return keyboardOf("ui:virtual-keyboard-freq"); }},
        {"ratio keyboard", [this] { return keyboardOf("ui:virtual-keyboard-ratio"); }},
        {"blocker",
         [this] {
             EXPECT_EQ(errorMessage(find("ui.main")->runEvent(CString("block-window"))), "");
             clock.run(0.1);
             return mainWindow();
         }},
    };

    std::vector<std::vector<png::CPicture>> tiles;
    for (const CWindowOpener& opener : openers) {
        tiles.emplace_back();
        for (const char* scheme : schemes) {
            SCOPED_TRACE(std::string(opener.window) + ", " + scheme);
            ASSERT_NO_FATAL_FAILURE(openEditor());
            auto* choice = find<CSharedAttribute>("ui.local-data.ui-color-scheme");
            ASSERT_NE(choice, nullptr);
            ASSERT_EQ(errorMessage(choice->setValue(CString(scheme))), "");
            clock.run(0.1);
            const CWindow* window = opener.open();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(attr(window->getParent(), "palette"), scheme);
            clock.run(0.1);
            tiles.back().push_back(copyOf(shownPicture(*window)));
            EXPECT_FALSE(isBlank(tiles.back().back()));
            closeEditor();
        }
    }

    // The schemes side by side, the windows one under another, 8 pixels
    // of dark grey between them.
    constexpr int Gap = 8;
    int columnWidth = 0;
    std::vector<int> rowHeights;
    for (const auto& row : tiles) {
        rowHeights.push_back(0);
        for (const png::CPicture& tile : row) {
            columnWidth = std::max(columnWidth, tile.width);
            rowHeights.back() = std::max(rowHeights.back(), tile.height);
        }
    }
    png::CPicture sheet;
    sheet.width = Gap + int(std::size(schemes)) * (columnWidth + Gap);
    sheet.height = Gap;
    for (int height : rowHeights)
        sheet.height += height + Gap;
    sheet.pixels.assign(size_t(sheet.getStride()) * size_t(sheet.height), 0x30);
    int top = Gap;
    for (size_t row = 0; row < tiles.size(); ++row) {
        for (size_t column = 0; column < tiles[row].size(); ++column) {
            const png::CPicture& tile = tiles[row][column];
            const int left = Gap + int(column) * (columnWidth + Gap);
            for (int y = 0; y < tile.height; ++y)
                std::copy_n(&tile.pixels[size_t(y) * size_t(tile.getStride())], tile.getStride(),
                            &sheet.pixels[size_t(top + y) * size_t(sheet.getStride()) + size_t(left) * 4]);
        }
        top += rowHeights[row] + Gap;
    }
    std::string error;
    EXPECT_TRUE(png::writePng(QUELLAN_CONTACT_SHEET, sheet.pixels.data(), sheet.width, sheet.height,
                              sheet.getStride(), error))
        << error;
}

} // namespace wiring
} // namespace tul::test
