// Grouped undo on the product's instance over the loopback: UI parameters on
// the two delay digits (not single-group) and the meter release time
// (single-group), the names their gestures get and the records the audio
// side receives.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CUIParamGroupUndo.h"

namespace tul::test {
namespace {

class CUIParamGroupUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance.param("meter-releasetime");
        adelayBridge = editor.addBridge("adelay", "modQuellan.adelay");
        editor.addBridge("sdelay", "modQuellan.sdelay");
        editor.addBridge("release", "meter-releasetime");
        CObject* handler = makeChild(editor.holder, LoggingHandlerTag, "h");
        adelay = makeChild<CUIParam>(handler, "ui:ui-param", "adelay", bridgeParam("editor.adelay-bridge"));
        sdelay = makeChild<CUIParam>(handler, "ui:ui-param", "sdelay", bridgeParam("editor.sdelay-bridge"));
        release = makeChild<CUIParam>(handler, "ui:ui-param", "release", bridgeParam("editor.release-bridge"));
        editor.tick();
        undo.setInterfaceClient(editor.client);
        editor.tick();
        instance.requests();
        history = instance.undoNames();
    }
    // Registers the UI parameter and writes its element 0.
    void write(CUIParam* param, double real)
    {
        undo.registerParamChange(param);
        param->setRealValue(0, CSubDouble(real));
    }
    Lines newEntries()
    {
        editor.tick();
        const Lines names = instance.undoNames();
        return Lines(names.begin() + std::min(names.size(), history.size()), names.end());
    }

    CBridgeInstance instance;
    CBridgeEditor editor{&instance.transport};
    CParamBridgeAudio* adelayBridge = nullptr;
    CUIParam* adelay = nullptr;
    CUIParam* sdelay = nullptr;
    CUIParam* release = nullptr;
    CUIParamGroupUndo undo;
    Lines history;
};

// Group 0 is named 1. A single changed parameter names the entry itself
// (with its group unless every registered parameter is single-group);
// several take the owner's name, or the first one's, with every group.
TEST_F(CUIParamGroupUndoTest, AGesturesEntryIsNamedAfterWhatChanged)
{
    const struct {
        std::vector<CUIParam*> params;
        const char* name;
        const char* entry;
    } cases[] = {
        {{adelay, sdelay}, "Knob move", "Knob move (1)"},
        {{adelay, sdelay}, "", "Audio delay change (1)"},
        {{adelay}, "Knob move", "Audio delay change (1)"},
        {{release}, "Knob move", "Meter release time change"},
        {{release, sdelay}, "Knob move", "Knob move (1)"},
    };
    double value = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        for (CUIParam* param : c.params)
            write(param, param == release ? 100 * value : value);
        ++value;
        undo.submit(CString(c.name));
        EXPECT_EQ(newEntries(), Lines{c.entry});
        history = instance.undoNames();
        EXPECT_EQ(adelayBridge->getUndoDataId(), -1) << "the bridges forget the record";
    }
}

TEST_F(CUIParamGroupUndoTest, AGestureWithoutAChangeDropsItsRecord)
{
    const int held = undo.getUndoDataId();
    undo.registerParamChange(adelay);
    undo.registerParamChange(adelay);
    EXPECT_EQ(undo.getParamCount(), 1);
    undo.submit(CString("Knob move"));
    const Lines requests = instance.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "1 " + std::to_string(held));
    EXPECT_EQ(requests[1], "0 " + std::to_string(undo.getUndoDataId()) + " '' false -1") << "the next one held";
    EXPECT_EQ(newEntries(), Lines{});

    // A restart drops the held record for one with the flag given.
    const int dropped = undo.getUndoDataId();
    undo.restart(true);
    EXPECT_EQ(instance.requests(),
              (Lines{"1 " + std::to_string(dropped), "0 " + std::to_string(undo.getUndoDataId()) + " '' true -1"}));
}

TEST_F(CUIParamGroupUndoTest, ACancelledGestureKeepsItsChangesWithoutAnEntry)
{
    write(adelay, 7);
    undo.submitCancelled();
    EXPECT_EQ(newEntries(), Lines{});
    EXPECT_EQ(instance.values("adelay").front(), 7.0);
}

// Gestures that each begin with startCombining are held in combining
// records, which the audio side merges into one entry.
TEST_F(CUIParamGroupUndoTest, CombiningGesturesOnOneDigitMakeOneEntry)
{
    for (double digit : {3.0, 4.0}) {
        undo.startCombining();
        write(adelay, digit);
        undo.submit(CString());
    }
    EXPECT_EQ(newEntries(), Lines{"Audio delay change (1)"});
    EXPECT_EQ(instance.values("adelay").front(), 4.0);
    bool combining = false;
    for (const std::string& request : instance.requests())
        combining = combining || request.ends_with("'' true -1");
    EXPECT_TRUE(combining);
}

} // namespace
} // namespace tul::test
