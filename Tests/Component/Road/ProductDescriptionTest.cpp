// The product's user-interface description proved whole: its shape and the
// counts of its objects read from the compiled bytes the component embeds,
// every tag it uses registered and every template asked for defined; and the
// editor it makes, opened by the host harness with every window opened
// through its opener in each palette and at each scale, logging no missing
// attribute, class, colour, image range, colour index or view slot.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/CompiledDescriptionTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../Core/TestFixtures.h"
#include "../../Startup/StartupTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "../ChildProcessSupport.h"
#include "ProductViewSupport.h"

#include "Core/CSharedAttribute.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Windows/CWindow.h"
#include "EditorHost.h"
#include "HostClock.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tul::test {
namespace {

const char* const Description = "UserInterface.xml";

// A tag or a template name as values and code spell them: "ui:knob".
const std::regex TagPattern("(ui|core|audio):[a-z0-9-]+");

bool registered(const std::string& tag) { return CObject::Creators->findNode(CString(tag.c_str())) != nullptr; }

std::set<std::string> templateNames(const CRecord& top)
{
    std::set<std::string> names;
    for (const CRecord& child : top.children)
        if (child.isTemplate)
            names.insert(child.name);
    return names;
}

int countTagged(const CRecord& top, const std::string& tag)
{
    int count = 0;
    walkRecords(top, [&](const CRecord& record) { count += record.tag == tag; });
    return count;
}

// A count the design fixes, and ours.
struct CFixedCount {
    const char* what;
    int fixed;
    int ours;
};

// Loaded into an empty root, the description gives its template definitions
// and then "ui". The counts the design fixes by name must match; the counts the
// design states for the whole description are printed beside ours.
TEST(ProductDescription, TemplatesThenUiAndTheCountsTheDesignFixes)
{
    const CCompiledDescription description(Description);
    const CRecord& top = description.top;
    ASSERT_FALSE(top.children.empty());
    EXPECT_EQ(top.children.back().tag, "ui:ui-event-bridge");
    EXPECT_EQ(top.children.back().name, "ui");
    for (size_t i = 0; i + 1 < top.children.size(); ++i)
        EXPECT_TRUE(top.children[i].isTemplate) << "child " << i << " (" << top.children[i].name << ")";
    const CRecord& ui = top.children.back();

    int uiSwatches = 0;
    for (const CRecord& child : ui.children)
        uiSwatches += child.tag == "ui:color-swatch";
    // A surface has its swatch when one stands before it among its siblings.
    int surfacesWithASwatch = 0;
    walkRecords(top, [&](const CRecord& record) {
        bool swatch = false;
        for (const CRecord& child : record.children) {
            if (child.tag == "ui:color-swatch")
                swatch = true;
            else if (child.tag == "ui:control-surface" && swatch) {
                ++surfacesWithASwatch;
                swatch = false;
            }
        }
    });
    const CFixedCount counts[] = {
        {"template definitions", 25, int(top.children.size()) - 1},
        {"parameter bridges", 11, countTagged(ui, "ui:param-bridge")},
        {"group selectors", 2, countTagged(ui, "ui:param-group-selector")},
        {"visualization exchanges", 1, countTagged(ui, "ui:viz-exchange")},
        {"view-state switches", 1, countTagged(ui, "ui:view-state-switch")},
        {"overlay gradients", 2, countTagged(ui, "ui:overlay-gradient")},
        {"knobs", 8, countTagged(ui, "ui:knob")},
        {"control surfaces", 3, countTagged(top, "ui:control-surface")},
        {"control surfaces with a swatch", 3, surfacesWithASwatch},
        {"swatches under \"ui\"", 2, uiSwatches},
    };
    std::vector<std::string> mismatched;
    for (const CFixedCount& count : counts) {
        std::printf("%-32s design %3d  ours %3d\n", count.what, count.fixed, count.ours);
        if (count.ours != count.fixed)
            mismatched.push_back(count.what);
    }
    EXPECT_EQ(mismatched, std::vector<std::string>{});
    const CRecord* first = nullptr;
    for (const CRecord& child : ui.children)
        if (!first && child.tag == "ui:param-group-selector")
            first = &child;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "groupsel0");

    // "ui"'s children by kind, a run of one kind written once: the shared
    // attributes first, what binds to them after, the client's connector
    // before the client and the bridges that use it, the swatches before
    // the main window whose knobs read them.
    std::vector<std::string> kinds;
    for (const CRecord& child : ui.children)
        if (kinds.empty() || kinds.back() != child.tag)
            kinds.push_back(child.tag);
    const std::vector<std::string> order = {
        "core:object",          "ui:window-shared-data",   "core:global-settings",
        "audio:interface-client-connector-au", "audio:interface-client", "ui:param-bridge",
        "ui:plugin-control",    "ui:viz-exchange",         "ui:param-group-selector",
        "ui:color-swatch",      "ui:window-drag"};
    EXPECT_EQ(kinds, order);
    EXPECT_EQ(ui.children.back().name, "main");
    // A view-state switch finds its target among the siblings before it.
    walkRecords(top, [&](const CRecord& record) {
        std::set<std::string> before;
        for (const CRecord& child : record.children) {
            if (child.tag == "ui:view-state-switch") {
                const std::string* target = child.attribute("target");
                ASSERT_NE(target, nullptr) << child.name;
                ASSERT_EQ(target->rfind("^", 0), 0u) << *target;
                const std::string sibling = target->substr(1, target->find('.') - 1);
                EXPECT_TRUE(before.count(sibling)) << child.name << " before its target " << *target;
            }
            before.insert(child.name);
        }
    });

    // Stated by the design for the description as a whole: printed, not
    // matched.
    int framesAndButtons[2] = {countTagged(top, "ui:frame"), 0};
    int windowDrags = 0, withoutBorders = 0, values = 0, empty = 0, falseValues = 0;
    walkRecords(top, [&](const CRecord& record) {
        framesAndButtons[1] += record.tag == "ui:button-base" || record.tag == "ui:button";
        if (record.tag == "ui:window-drag") {
            ++windowDrags;
            const std::string* borders = record.attribute("has-borders");
            withoutBorders += borders && *borders == "false";
        }
        for (const auto& attribute : record.attributes) {
            ++values;
            empty += attribute.second.empty();
            falseValues += attribute.second == "false";
        }
    });
    std::printf("frames %d (design 59), buttons %d (143), window-drag views %d (16), without borders %d (11)\n",
                framesAndButtons[0], framesAndButtons[1], windowDrags, withoutBorders);
    std::printf("values %d: empty %.3f (about 1/3), \"false\" %.3f (about 1/5)\n", values,
                double(empty) / values, double(falseValues) / values);
}

// Every tag of the compiled description, template bodies included, makes an
// object of a registered class; "template" records make the definitions
// and "content" elements are plain data on purpose.
TEST(ProductDescription, EveryTagIsRegistered)
{
    const CCompiledDescription description(Description);
    std::set<std::string> unregistered;
    int records = 0;
    walkRecords(description.top, [&](const CRecord& record) {
        ++records;
        if (!record.isTemplate && record.tag != "content" && !registered(record.tag))
            unregistered.insert(record.tag);
    });
    EXPECT_GT(records, 1000);
    EXPECT_EQ(unregistered, std::set<std::string>{});
}

// The tag literals of the sources under folder that no class registers:
// names the code asks for as templates of the description.
std::map<std::string, std::string> unregisteredTagsInCode(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> asked;
    const std::regex literal("\"((ui|core|audio):[a-z0-9-]+)\"");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator match(text.begin(), text.end(), literal), end; match != end; ++match)
            if (!registered((*match)[1]))
                asked.emplace((*match)[1], entry.path().filename().string());
    }
    return asked;
}

// Every template name that an attribute value or the editor's code asks
// for is defined: a value spelled as a tag is a registered class or a
// template of the description, and so is every tag literal of the editor's
// sources that it makes objects of.
TEST(ProductDescription, EveryTemplateAskedForIsDefined)
{
    const CCompiledDescription description(Description);
    const std::set<std::string> templates = templateNames(description.top);
    std::set<std::string> missing;
    walkRecords(description.top, [&](const CRecord& record) {
        for (const auto& [attribute, value] : record.attributes)
            if (std::regex_match(value, TagPattern) && !registered(value) && !templates.count(value))
                missing.insert(value + " (\"" + attribute + "\" of " + record.tag + " " + record.name + ")");
    });
    const std::filesystem::path sources = std::filesystem::path(testFixturesRoot()) / ".." / "Sources";
    // Tags the code only recognises among a description's children (the
    // points of a surface group, the line breaks of a value list), never
    // makes.
    const std::set<std::string> onlyRecognised = {"ui:cs-point", "ui:textview-br"};
    for (const char* folder : {"UI", "Audio/Link", "Core"})
        for (const auto& [tag, file] : unregisteredTagsInCode(sources / folder))
            if (!templates.count(tag) && !onlyRecognised.count(tag))
                missing.insert(tag + " (" + file + ")");
    EXPECT_EQ(missing, std::set<std::string>{});
}

// Complaints the editor still makes, until the resources have what the
// description names (none now).
const std::vector<std::string> PendingComplaints = {};

// The editor of an instance opened by the host harness, and each of its
// windows opened through its opener.
class ProductDescriptionEditor : public ::testing::Test {
protected:
    CObject* editorRoot() const { return editorRootOf(editor.getView()); }
    template <class T = CView>
    T* find(const char* path) const
    {
        auto* found = dynamic_cast<T*>(editorRoot()->findObjectInternal(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    static CWindow* windowOf(const CView* view)
    {
        return dynamic_cast<CWindow*>(view->findObjectInternal(view->getWindowPath()));
    }
    // A click (button 1) or a right click (2) in the middle of a view, in
    // whichever window shows it.
    void click(const CView* view, uint16_t button = 1)
    {
        const CWindow* window = windowOf(view);
        ASSERT_NE(window, nullptr);
        CWindowRect control;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), control), 0);
        const CRectangle& total = view->getArea()->getTotalArea();
        const double x = control.left + total.x + total.width / 2;
        const double y = control.top + total.y + total.height / 2;
        CWindowSystem::get().injectMouseMove(x, y);
        clock.run(0.05);
        CWindowSystem::get().injectMouseDown(x, y, button, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(x, y, button);
        clock.run(0.25);
    }
    void choosePalette(const char* palette)
    {
        auto* scheme = dynamic_cast<CSharedAttribute*>(
            editorRoot()->findObjectInternal(CString("ui.local-data.ui-color-scheme")));
        ASSERT_NE(scheme, nullptr);
        ASSERT_EQ(errorMessage(scheme->setValue(CString(palette))), "");
        clock.run(0.25);
    }
    // Every window of the editor drawn as it shows, and noted.
    void drawEveryWindow()
    {
        clock.run(0.25);
        std::function<void(CObject*)> draw = [&](CObject* object) {
            if (auto* window = dynamic_cast<CWindow*>(object)) {
                EXPECT_EQ(errorMessage(window->render()), "") << toStdString(window->getFullName());
                drawn.insert(toStdString(window->getFullName()));
            }
            for (int i = 0; i < object->getChildCount(); ++i)
                draw(object->getChild(i));
        };
        draw(editorRoot());
        clock.run(0.1);
    }
    // The windows opened one after another through their openers, each
    // drawn with what is open then: the main window's settings, global
    // settings and preset manager; a read-out's edit box with its keyboard,
    // and another's copy-and-paste label; the quick presets' pop-up list; in
    // the preset manager a confirmation (the blocker over the window it
    // blocks) and a message.
    void openEveryWindow()
    {
        drawEveryWindow();
        for (const char* opener : {"ui.main.settings", "ui.main.global-settings"}) {
            ASSERT_NO_FATAL_FAILURE(click(find(opener)));
            drawEveryWindow();
        }
        ASSERT_NO_FATAL_FAILURE(click(find("ui.main.samples-panel.digit2.knob-base.readout")));
        drawEveryWindow();
        ASSERT_NO_FATAL_FAILURE(click(find("ui.main.time-panel.digit1.knob-base.readout"), 2));
        drawEveryWindow();
        ASSERT_NO_FATAL_FAILURE(click(find("ui.main.quick-preset-list")));
        drawEveryWindow();
        ASSERT_NO_FATAL_FAILURE(click(find("ui.main.presets")));
        drawEveryWindow();
        auto* panel = findFirstObject<CPresetManager>(editorRoot());
        ASSERT_NE(panel, nullptr);
        auto* setDefault = dynamic_cast<CView*>(panel->findObjectInternal(CString(".c.presets.buttons.set-default")));
        ASSERT_NE(setDefault, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(setDefault));
        drawEveryWindow();
        ASSERT_EQ(errorMessage(panel->runCommand(CString("error-preset-load"))), "");
        drawEveryWindow();
    }

    // In each palette, an editor opened and drawn, then every window opened
    // and drawn; the complaints logged on the way.
    std::string complaintsOfEveryWindowInEveryPalette()
    {
        CLogCapture log;
        for (const char* palette : {"Default", "Military", "Red", "Blue", "Green"}) {
            SCOPED_TRACE(palette);
            effect.emplace();
            effect->setFormats(2, 2);
            EXPECT_EQ(effect->initialize(), noErr);
            EXPECT_EQ(editor.open(effect->unit, true), noErr);
            // The 440-pixel-wide editor at the scale this process loaded with.
            EXPECT_EQ(editor.getEditorWidth(), std::lround(440 * scale));
            clock.run(0.25);
            choosePalette(palette);
            drawn.clear();
            openEveryWindow();
            // The main window and the eight opened.
            EXPECT_EQ(drawn.size(), 9u) << ::testing::PrintToString(drawn);
            EXPECT_EQ(editor.closeView(), noErr);
            editor.disposeWindow();
            effect.reset();
        }
        // Each complaint once, whatever the palette; a pending one must
        // still be there (taken off the list once mended).
        std::set<std::string> complaints;
        for (const std::string& line : editorComplaintsIn(log.lines))
            complaints.insert(line);
        for (const std::string& pending : PendingComplaints)
            EXPECT_EQ(complaints.erase(pending), 1u) << "mended now, no longer pending: " << pending;
        std::string text;
        for (const std::string& line : complaints)
            text += line + "\n";
        return text;
    }

    CFreshProductStores stores;
    host::HostClock clock;
    std::optional<CEffectHost> effect;
    host::EditorHost editor;
    std::set<std::string> drawn;
    double scale = 1.0;
};

TEST_F(ProductDescriptionEditor, EveryWindowInEveryPaletteLogsNoComplaint)
{
    ASSERT_NE(productView(), nullptr);
    EXPECT_EQ(complaintsOfEveryWindowInEveryPalette(), "");
}

// The same at the other scales: the component reads the stored scale once,
// when it starts, so each runs in a child process whose start-up finds it
// stored.
class ProductDescriptionScaledEditor : public ProductDescriptionEditor,
                                       public ::testing::WithParamInterface<const char*> {};

TEST_P(ProductDescriptionScaledEditor, EveryWindowInEveryPaletteLogsNoComplaint)
{
    if (const char* loaded = std::getenv(CStartupEnvironment::StoredScaleVariable)) {
        ASSERT_NE(productView(), nullptr);
        scale = std::stod(loaded);
        EXPECT_EQ(complaintsOfEveryWindowInEveryPalette(), "");
        return;
    }
    runCurrentTestInAChild({{CStartupEnvironment::StoredScaleVariable, GetParam()}});
}

INSTANTIATE_TEST_SUITE_P(Scales, ProductDescriptionScaledEditor, ::testing::Values("0.8", "1.25"),
                         [](const auto& info) { return std::string(info.param[0] == '0' ? "Small" : "Large"); });

// The whole editor in the Default palette, as the host harness draws it half
// a second after it opened, at the scale the component started with: 1.0 in
// this process, 1.25 in a child process whose start-up finds it stored. The
// command-line host's editor pictures must be these too
// (Tests/Tools/Host/QuellanHostEditorTest.cpp).
class ProductDescriptionPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(ProductDescriptionPicture, TheEditorIsTheReviewedPicture)
{
    const double scale = std::stod(GetParam());
    if (scale != 1.0 && !std::getenv(CStartupEnvironment::StoredScaleVariable)) {
        runCurrentTestInAChild({{CStartupEnvironment::StoredScaleVariable, GetParam()}});
        return;
    }
    ASSERT_NE(productView(), nullptr);
    CFreshProductStores stores;
    host::HostClock clock;
    CEffectHost effect;
    effect.setFormats(2, 2);
    ASSERT_EQ(effect.initialize(), noErr);
    host::EditorHost editor;
    ASSERT_EQ(editor.open(effect.unit, true), noErr);
    clock.run(0.5);
    EXPECT_EQ(editor.getEditorWidth(), std::lround(440 * scale));
    EXPECT_EQ(editor.getEditorHeight(), std::lround(340 * scale));
    const CGraphicsContext* context = CWindowSystem::get().getWindowContext(editor.getWindow());
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(matchesFixturePicture(scale == 1.0 ? "ProductEditor100" : "ProductEditor125",
                                      {context->getPixels(), context->getWidth(), context->getHeight(),
                                       context->getStride()}));
}

INSTANTIATE_TEST_SUITE_P(Scales, ProductDescriptionPicture, ::testing::Values("1.0", "1.25"),
                         [](const auto& info) { return std::string(info.param[2] == '0' ? "Plain" : "Large"); });

} // namespace
} // namespace tul::test
