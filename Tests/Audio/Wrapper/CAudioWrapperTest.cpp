// The plug-in wrapper's start-up on the product's description and on the
// project variants, its global settings, and its processing control as the
// host and the editor see it.

#include "../WrapperTestSupport.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Modules/CModOutput.h"
#include "Core/CLocalSettings.h"

namespace tul::test {
namespace {

// Packs the first character into the highest byte, so "747r" becomes 0x37343772. The array
// reference of five chars makes a literal of another length a compile error. The cast to uint8_t
// comes before the widening because a plain char may be signed, and a byte above 0x7F would
// otherwise fill the higher bits with ones.
constexpr uint32_t fourChars(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
           | uint32_t(uint8_t(code[3]));
}

TEST(CAudioWrapper, ProductIsReadyWithItsLatencyAndNineHostParameters)
{
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    EXPECT_TRUE(host.getIsReady());
    // The delay module's fixed latency, published by the priming run alone.
    EXPECT_EQ(host.latency(), 10000);
    EXPECT_EQ(host.getPluginCode(), fourChars("747r"));
    EXPECT_EQ(std::vector<int>({host.getVersionMajor(), host.getVersionMinor(), host.getVersionRevision()}),
              std::vector<int>({2, 1, 0}));
    EXPECT_EQ(host.getIntChannelCount(), 8);
    EXPECT_EQ(host.getGroupCount(), 8);
    EXPECT_NE(host.getOutputModule(), nullptr);
    // The cast brings both pointers to the base type, so the check is that the typed module and
    // the generic process are one object.
    EXPECT_EQ(static_cast<CAudioProcessBase*>(host.getOutputModule()), host.getOutputProcess());
    EXPECT_NE(host.getBaseConnector(), nullptr);
    EXPECT_EQ(host.getInterfaceBase()->getWrapper(), &host);
    // The bypass switch, then the eight digits; each its position as index.
    ASSERT_EQ(host.getExtParamList()->getCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const CAudioExtParam* ext = host.getExtParamList()->getParam(i);
        EXPECT_EQ(ext->hostIndex, i);
        EXPECT_EQ(ext->hostBridge, &host);
        // The reverse lookup has to lead back from parameter, group and element to the same index,
        // which fails if two entries claim one element.
        EXPECT_EQ(host.findHostIndex(ext->getParam(), ext->getGroup(), ext->getElementIndex()), i);
    }
    // Processing was started and finished again by the priming run.
    EXPECT_FALSE(host.getEnv()->isProcessing);
    EXPECT_FALSE(host.getIsChannelConfigChanged());
    // One sample period at 44.1 kHz. EXPECT_EQ compares the doubles exactly, so the value must
    // match this division to the last bit.
    EXPECT_EQ(host.getEnv()->runningTime, 1.0 / 44100.0);
}

TEST(CAudioWrapper, ProductProjectHasEveryAttributeThatInitReads)
{
    // The capture has to exist before the host, whose construction already runs the start-up that
    // reads the attributes.
    CLogCapture log;
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    // Both conditions must hold for a line to count: a missing attribute reported for another node
    // does not fail the test.
    for (const std::string& line : log.lines)
        EXPECT_FALSE(line.starts_with("attr not found") && line.ends_with("// project")) << line;
}

// Rows of the project variants: the attributes changed, then either the
// exact message of the failed step or the values read.
struct CVariant {
    std::vector<std::pair<const char*, const char*>> attributes;
    // Empty means that init must succeed and the fields below are compared; with a text, they are
    // ignored.
    std::string message;
    // The defaults from here on are the product's own values. Rows are filled by position, so one
    // that changes only the channel count still has to spell out code and version before it.
    uint32_t code = fourChars("747r");
    std::vector<int> version = {2, 1, 0};
    int channels = 8;
    int groups = 8;
};

const std::vector<CVariant>& variants()
{
    // The rows pin the limits from both sides: 1 and 32 channels pass, 0 and 33 fail; 1 and 8
    // groups pass, 0 and 9 fail. A version needs two or three numbers: empty parts are skipped, so
    // "2..1" reads as 2, 1, 0, and a hexadecimal part is accepted. The code "\xC4" "BCD" is split
    // in two literals because B, C and D are hex digits and would be taken into the escape; its
    // value 0xC4424344 also shows that a high byte is not sign-extended.
    static const std::vector<CVariant> rows = {
        {{}, ""},
        {{{"app-name", ""}}, "Plug-in name is empty."},
        {{{"app-vendor", ""}}, "Vendor name is empty."},
        {{{"plugin-intchannel-count", "0"}}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{{"plugin-intchannel-count", "33"}}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{{"plugin-intchannel-count", "1"}}, "", fourChars("747r"), {2, 1, 0}, 1},
        {{{"plugin-intchannel-count", "32"}}, "", fourChars("747r"), {2, 1, 0}, 32},
        {{{"plugin-group-count", "0"}}, "Invalid 'plugin-group-count' attribute value."},
        {{{"plugin-group-count", "9"}}, "Invalid 'plugin-group-count' attribute value."},
        {{{"plugin-group-count", "1"}}, "", fourChars("747r"), {2, 1, 0}, 8, 1},
        {{{"plugin-code", "747"}}, "Invalid plug-in code in string '747'."},
        {{{"plugin-code", "747rr"}}, "Invalid plug-in code in string '747rr'."},
        {{{"plugin-code", "\xC4" "BCD"}}, "", 0xC4424344u},
        {{{"app-version", "2.1.3"}}, "", fourChars("747r"), {2, 1, 3}},
        {{{"app-version", "2..1"}}, "", fourChars("747r"), {2, 1, 0}},
        {{{"app-version", ".2.1"}}, "", fourChars("747r"), {2, 1, 0}},
        {{{"app-version", "0x2.1"}}, "", fourChars("747r"), {2, 1, 0}},
        {{{"app-version", "2"}}, "Invalid version specification in string '2'."},
        {{{"app-version", "1.2.3.4"}}, "Invalid version specification in string '1.2.3.4'."},
        {{{"app-version", ""}}, "Invalid version specification in string ''."},
        {{{"app-version", "2.x"}}, "Invalid version specification in string '2.x'."},
        {{{"app-version", "-1.2"}}, "Invalid version specification in string '-1.2'."},
    };
    return rows;
}

TEST(CAudioWrapper, ProjectVariantsGiveTheirValuesOrTheirMessage)
{
    for (const CVariant& row : variants()) {
        const std::string label = row.attributes.empty() ? "product" : row.attributes[0].second;
        // A fresh tree for each row keeps one row's changes out of the next. It is declared before
        // the host, so it is destroyed after it.
        CVariantSharedTree shared;
        for (const auto& [name, value] : row.attributes)
            shared.setProject(name, value);
        // NoInit leaves the call of init() to the test, after the attributes are changed, so that
        // its error can be taken apart: the message comes first, the location last.
        CTestHost host(CTestHost::NoInit{});
        const std::vector<std::string> lines = takeErrorLines(host.init());
        if (!row.message.empty()) {
            ASSERT_FALSE(lines.empty()) << label;
            EXPECT_EQ(lines.front(), row.message) << label;
            // The wrapper is no tree object: its location line names none.
            EXPECT_EQ(lines.back().rfind("Audio/CAudioWrapper", 0), 0u) << lines.back();
            EXPECT_FALSE(host.getIsReady());
            // A failed init ends the row here: postInit() is not called and no values are
            // compared.
            continue;
        }
        ASSERT_EQ(lines, std::vector<std::string>()) << label;
        EXPECT_EQ(host.getPluginCode(), row.code) << label;
        EXPECT_EQ(std::vector<int>({host.getVersionMajor(), host.getVersionMinor(), host.getVersionRevision()}), row.version)
            << label;
        EXPECT_EQ(host.getIntChannelCount(), row.channels) << label;
        EXPECT_EQ(host.getGroupCount(), row.groups) << label;
        // Readiness is expected only once postInit() has followed a successful init().
        host.postInit();
        EXPECT_TRUE(host.getIsReady()) << label;
    }
}

TEST(CAudioWrapper, OutputDefinitionThatIsNoOutputModuleStopsInitBeforeTheCouplings)
{
    CVariantSharedTree shared;
    CObject* audio = shared.tree->getNamedChild(CString("audio"));
    // The real definition must go first, since the replacement is created under the same name. The
    // new node is a plain audio:modNode, so a process can be built from it, but not one of type
    // CModOutput.
    audio->getNamedChild(CString("modOutput"))->release();
    CObject* node = nullptr;
    {
        CLogCapture quiet; // the stand-in's attributes are missing
        ASSERT_EQ(errorMessage(audio->createChild(node, CString("audio:modNode"), CString("modOutput"), false, nullptr,
                                                  nullptr)),
                  "");
    }
    CTestHost host(CTestHost::NoInit{});
    EXPECT_EQ(errorMessage(host.init()),
              "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type.");
    EXPECT_FALSE(host.getIsReady());
    // Both processes exist and go with the wrapper; nothing was connected.
    EXPECT_NE(host.getMainProcess(), nullptr);
    EXPECT_NE(host.getOutputProcess(), nullptr);
    // The typed pointer stays null although the process exists: it may be set only once the type
    // check has passed.
    EXPECT_EQ(host.getOutputModule(), nullptr);
}

TEST(CAudioWrapper, ALaterHostParameterOnTheSameElementWinsTheGestures)
{
    CVariantSharedTree shared;
    CTestHost host;
    ASSERT_EQ(errorMessage(host.initError), "");
    CAudioParam* twin = host.getParamCollector()->getParam(CString("plugin.modMain.twin"));
    host.beginParamEdit(twin, 2, 1);
    host.endParamEdit(twin, 2, 1);
    // The same two numbers swapped address another element, which has no host parameter, so this
    // call must add nothing to the recorded operations.
    host.beginParamEdit(twin, 1, 2);
    EXPECT_EQ(host.ops, std::vector<std::string>({"B1", "E1"}));
    // The earlier entry keeps its own index 0; the gestures above went to index 1 without
    // renumbering the list.
    EXPECT_EQ(host.getExtParamList()->getParam(0)->hostIndex, 0);
}

TEST(CAudioWrapper, InitWithoutApplicationOrTemplateFails)
{
    {
        // The global is put back inside the block, before this host is destroyed and before the
        // second half needs it. The check between is an EXPECT, which does not leave the test, so
        // the restoring line is reached.
        CApplication* application = Application;
        Application = nullptr;
        CTestHost host(CTestHost::NoInit{});
        EXPECT_EQ(errorMessage(host.init()), "No application object created.");
        Application = application;
    }
    CVariantSharedTree shared;
    shared.tree->getNamedChild(CString("project"))->release();
    CTestHost host(CTestHost::NoInit{});
    const std::string message = errorMessage(host.init());
    // Only the path of the missing node is pinned, not the whole wording.
    EXPECT_NE(message.find("shared::project"), std::string::npos) << message;
    EXPECT_FALSE(host.getIsReady());
}

// The editor's size: the project's size times the user-interface scale,
// halves away from zero; 100 for a size the project does not give.
TEST(CAudioWrapper, WindowSizeIsTheProjectsSizeAtTheScale)
{
    struct CRow {
        const char* width;
        const char* height;
        double scale;
        int expectedWidth;
        int expectedHeight;
    };
    // The last row tells the rounding rules apart: 5 * 0.5 = 2.5 must give 3, where rounding
    // halves to even would give 2. The width's 1.5 gives 2 under both rules.
    const std::vector<CRow> rows = {
        {"440", "340", 1.0, 440, 340},
        {"440", "340", 1.25, 550, 425},
        {"440", "340", 0.8, 352, 272},
        {"", "", 1.25, 125, 125},
        {"3", "5", 0.5, 2, 3}, // 1.5 and 2.5 round away from zero
    };
    const double scale = LocalSettings.uiScale;
    for (const CRow& row : rows) {
        CVariantSharedTree shared;
        shared.setProject("window-width", row.width);
        shared.setProject("window-height", row.height);
        LocalSettings.uiScale = row.scale;
        CTestHost host;
        // The scale is restored before the first ASSERT, which could leave the test early and pass
        // a changed global on to later tests. The sizes are read after this point, so they must
        // have been computed while the host was constructed.
        LocalSettings.uiScale = scale;
        ASSERT_EQ(errorMessage(host.initError), "");
        EXPECT_EQ(host.getWindowWidth(), row.expectedWidth) << row.width << " at " << row.scale;
        EXPECT_EQ(host.getWindowHeight(), row.expectedHeight) << row.height << " at " << row.scale;
    }
}

// The two global settings as stored texts.
TEST(CAudioWrapper, OversamplingLevelIsReadAsAnInteger)
{
    // Text that is no number, empty text and no text at all give 1. Numbers are taken as they
    // stand, hexadecimal included, and neither 0 nor -2 is clamped.
    const std::vector<std::pair<const char*, int>> rows = {
        {nullptr, 1}, {"abc", 1}, {"2", 2}, {"0x3", 3}, {"0", 0}, {"-2", -2}, {"", 1},
    };
    for (const auto& [text, level] : rows) {
        // The setting is in place before the host is constructed and, being declared first,
        // outlives it.
        CGlobalSetting stored("oversampling-level", text);
        CTestHost host;
        EXPECT_EQ(host.getOversamplingLevel(), level) << (text ? text : "none");
    }
}

TEST(CAudioWrapper, ForceTwoChannelsTakesExactTexts)
{
    // Only "1" and "true" switch the setting on. The comparison respects case and does not trim,
    // so "TRUE" and " 1" count as off.
    const std::vector<std::pair<const char*, bool>> rows = {
        {nullptr, false}, {"0", false}, {"false", false}, {"1", true},
        {"true", true},   {"TRUE", false}, {"yes", false}, {" 1", false},
    };
    for (const auto& [text, force] : rows) {
        CGlobalSetting stored("force-2ch", text);
        CTestHost host;
        EXPECT_EQ(host.getForce2Ch(), force) << (text ? text : "none");
    }
}

} // namespace
} // namespace tul::test
