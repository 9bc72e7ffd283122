// The undo history panel of the product's main window against the real
// undo history of an instance of the component: edits of a digit become
// records there, and the panel follows the history messages that the
// audio side sends back, never a click by itself.

#include "PanelsTestSupport.h"

#include "Audio/Params/CAudioParamUndo.h"
#include "UI/Controls/CHistory.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CUIParamGroupUndo.h"
#include "UI/ParamUI/CValueList.h"

namespace tul::test {
namespace {

// The UI parameter of the ones digit of the sample delay.
constexpr char OnesDigitParam[] = "main.samples-panel.digit0.knob-base.ui-param";

class CHistoryTest : public CPanelsFixture {
protected:
    void SetUp() override
    {
        CPanelsFixture::SetUp();
        history = editor.find<CHistory>("main.history");
        ASSERT_NE(history, nullptr);
        list = editor.find<CValueList>("main.history.history-list");
        select = editor.find<CView>("main.history.button-select");
        undoButton = editor.find<CView>("main.history.button-undo");
        redoButton = editor.find<CView>("main.history.button-redo");
        ASSERT_TRUE(list && select && undoButton && redoButton);
    }
    // The audio side's history and position.
    std::vector<std::string> audioEntries(int* position = nullptr) const
    {
        CStructArray<CString> names;
        int at = -1;
        host.effect().getParamRegistry()->getUndo()->getUndoHistory(names, at);
        if (position)
            *position = at;
        std::vector<std::string> entries;
        for (int i = 0; i < names.getCount(); ++i)
            entries.push_back(toStdString(names[i]));
        return entries;
    }
    int audioPosition() const
    {
        int position = -1;
        audioEntries(&position);
        return position;
    }
    std::vector<std::string> shownEntries() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < list->getValues().getCount(); ++i)
            entries.push_back(toStdString(list->getValues()[i]));
        return entries;
    }
    int shownPosition() const { return select->getIntAttribute(CString("selected-item"), -2); }
    // Whether undo and redo are enabled.
    std::pair<bool, bool> enabled() const { return {!undoButton->getIsDisabled(), !redoButton->getIsDisabled()}; }
    // One gesture on the ones digit: one undo record.
    void edit(double digit)
    {
        auto* param = editor.find<CUIParam>(OnesDigitParam);
        ASSERT_NE(param, nullptr);
        CUIParamGroupUndo undo;
        undo.setInterfaceClient(editor.find<CAudioInterfaceClient>("interface-client"));
        undo.registerParamChange(param);
        param->setRealValue(0, CSubDouble(digit));
        undo.submit(CString("Knob move"));
        ticks.tick();
    }
    void run(const char* event, int index = -1)
    {
        CObject::CAttributeMap params;
        if (index >= 0)
            params.insertNode(CString("index"))->value.setInt(index);
        ASSERT_EQ(errorMessage(history->runEvent(CString(event), params)), "");
    }

    CHistory* history = nullptr;
    CValueList* list = nullptr;
    CView* select = nullptr;
    CView* undoButton = nullptr;
    CView* redoButton = nullptr;
};

// With only the start entry both buttons are disabled.
TEST_F(CHistoryTest, TheStartAloneDisablesBothButtons)
{
    EXPECT_EQ(shownEntries(), audioEntries());
    EXPECT_EQ(shownEntries().size(), 1u);
    EXPECT_EQ(shownPosition(), 0);
    EXPECT_EQ(enabled(), std::make_pair(false, false));
}

// Two edits, each its own record: three entries at position 2, undo
// enabled and redo disabled. Undo asks for position 1, which the audio
// side takes at once; the panel changes only with the history message of
// the next tick. Redo then asks for 2 again.
TEST_F(CHistoryTest, UndoAndRedoMoveTheHistoryThroughTheAudioSide)
{
    edit(3);
    edit(5);
    ASSERT_EQ(audioEntries().size(), 3u);
    EXPECT_EQ(shownEntries(), audioEntries());
    EXPECT_EQ(shownPosition(), 2);
    EXPECT_EQ(enabled(), std::make_pair(true, false));

    run("undo-clicked");
    EXPECT_EQ(audioPosition(), 1);
    EXPECT_EQ(shownPosition(), 2) << "not before the history message";
    EXPECT_EQ(enabled(), std::make_pair(true, false));
    ticks.tick();
    EXPECT_EQ(shownPosition(), 1);
    EXPECT_EQ(enabled(), std::make_pair(true, true));
    EXPECT_EQ(shownEntries(), audioEntries()) << "the list keeps the undone record";

    run("redo-clicked");
    EXPECT_EQ(audioPosition(), 2);
    EXPECT_EQ(shownPosition(), 1);
    ticks.tick();
    EXPECT_EQ(shownPosition(), 2);
    EXPECT_EQ(enabled(), std::make_pair(true, false));
}

// The pop-up's first entry requests position 0, undoing both records: the
// digit is back at 0, and then only redo is enabled.
TEST_F(CHistoryTest, ThePopupsFirstEntryUndoesEveryRecord)
{
    edit(3);
    edit(5);
    run("popup-result", 0);
    EXPECT_EQ(audioPosition(), 0);
    ticks.tick();
    EXPECT_EQ(shownPosition(), 0);
    EXPECT_EQ(enabled(), std::make_pair(false, true));
    auto* param = editor.find<CUIParam>(OnesDigitParam);
    EXPECT_EQ(param->getRealValue(0, -1)[0], 0.0);
}

// Each missing child fails initChilds with its own message.
TEST_F(CHistoryTest, EachMissingChildFailsWithItsMessage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"history-no-redo", "Unable to locate 'redo' button."},
        {"history-no-select", "Unable to locate 'select' button."},
        {"history-no-undo", "Unable to locate 'undo' button."},
        {"history-no-list", "Unable to locate 'history list' container."},
    };
    for (const auto& [name, message] : cases) {
        std::string error;
        EXPECT_EQ(make<CHistory>(name, ".history", &error), nullptr);
        EXPECT_EQ(error, message) << name;
    }
}

} // namespace
} // namespace tul::test
