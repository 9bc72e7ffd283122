// The bridge interface's own answers: those of a bridge without a
// parameter.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CParamBridge.h"

#include <functional>

namespace tul::test {
namespace {

// A bridge class that overrides no value operation.
class CBareBridge : public CParamBridge {};

// Calls the base class's value operations on a bridge that overrides none of them, first the reads
// against a table of expected texts, then the writes, resets, copies and undo calls, which must
// leave it inactive, unchanged and empty. Subclasses inherit these answers for whatever they don't
// override, so a changed default shows up here by operation name.
TEST(CParamBridge, ABridgeOverridingNothingAnswersTheDefaults)
{
    CBareBridge bridge;
    const CSubDouble filled;
    // Prints all four sub-values, so that a getter touching more than the first is noticed.
    auto subValues = [](const CSubDouble& v) {
        return num(v[0]) + " " + num(v[1]) + " " + num(v[2]) + " " + num(v[3]);
    };
    // Sub-values 1 to 3 of the caller's value keep what they held.
    auto read = [&](void (CParamBridge::*get)(int, int, CSubDouble&) const) {
        // Starts from 7, 8, 9, 10. A default getter sets only the first to 0, which gives the
        // expected "0 8 9 10".
        CSubDouble value;
        for (int k = 0; k < CSubDouble::Capacity; ++k)
            value[k] = k + 7;
        (bridge.*get)(0, 0, value);
        return subValues(value);
    };
    // Each answer is a function, run only in the loop below, so a failure is reported under its
    // own operation. The element size is 1 although there are no elements; "00" is the counts of
    // groups 0 and 5 joined.
    const struct {
        const char* operation;
        std::function<std::string()> answer;
        std::string expected;
    } cases[] = {
        {"convertAutomationToRealValue", [&] { return num(bridge.convertAutomationToRealValue(0.5, 0)); }, "0"},
        {"convertAutomationToStringValue",
         [&] { return "'" + toStdString(bridge.convertAutomationToStringValue(0.5, 0, 0)) + "'"; }, "''"},
        {"convertRealToAutomationValue", [&] { return num(bridge.convertRealToAutomationValue(3, 0)); }, "0"},
        {"convertRealToStringValue",
         [&] { return "'" + toStdString(bridge.convertRealToStringValue(3, 0, -1)) + "'"; }, "''"},
        {"getAutomationValue", [&] { return read(&CParamBridge::getAutomationValue); }, "0 8 9 10"},
        {"getRealValue", [&] { return read(&CParamBridge::getRealValue); }, "0 8 9 10"},
        {"getDefAutomationValue", [&] { return num(bridge.getDefAutomationValue(0, 0)); }, "0"},
        {"getDefRealValue", [&] { return num(bridge.getDefRealValue(0, 0)); }, "0"},
        {"getDefStringFormat", [&] { return num(bridge.getDefStringFormat()); }, "0"},
        {"getDefStringValue", [&] { return "'" + toStdString(bridge.getDefStringValue(0, 0, 0)) + "'"; }, "''"},
        {"getElementCount", [&] { return num(bridge.getElementCount(0)) + num(bridge.getElementCount(5)); }, "00"},
        {"getElementSize", [&] { return num(bridge.getElementSize()); }, "1"},
        {"getHasChanged", [&] { return num(bridge.getHasChanged()); }, "0"},
        {"getMaxValue", [&] { return num(bridge.getMaxValue(0)); }, "0"},
        {"getMinValue", [&] { return num(bridge.getMinValue(0)); }, "0"},
        {"getParamInfo", [&] { return std::string(bridge.getParamInfo() ? "set" : "null"); }, "null"},
        {"getStringValue",
         [&] {
             // Old text in the argument shows that the default read empties it and doesn't just
             // leave it alone.
             CString text("old");
             bridge.getStringValue(0, 0, 0, text, 0);
             return "'" + toStdString(text) + "'";
         },
         "''"},
        {"getRawDataValue",
         [&] {
             const CAudioRawBytes& first = bridge.getRawDataValue(0, 0, 0);
             // Compares addresses, not contents: different groups and elements must return the one
             // shared empty object. The getter returns a reference, so it needs an object that
             // outlives the call.
             const bool same = &first == &bridge.getRawDataValue(1, 2, 0) && &first == &*CParamBridge::EmptyRawData;
             return std::string(same ? "shared " : "other ") + num(first.getSize());
         },
         "shared 0"},
        {"isActive", [&] { return num(bridge.isActive()); }, "0"},
        {"isDiscrete", [&] { return num(bridge.isDiscrete()); }, "0"},
        {"isSingleGroup", [&] { return num(bridge.isSingleGroup()); }, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.answer(), c.expected) << c.operation;

    // Writes, resets, copies and undo calls change nothing a read shows.
    bridge.setAutomationValue(0, 0, CSubDouble(0.5));
    // A count of 1 matches the single value whose address is passed.
    bridge.setAutomationValues(0, 0, 1, &filled, true);
    bridge.setRealValue(0, 0, CSubDouble(3));
    bridge.setStringValue(0, 0, 0, CString("7"));
    bridge.setRawDataValue(0, 0, 0, CAudioRawBytes());
    bridge.resetParam(-1, -1, -1, true, false);
    bridge.copyGroupToGroup(0, 1, -1);
    // The undo calls run in the order of a real gesture, start, record number, finish, though the
    // base class keeps nothing of it.
    bridge.startParamChange(0, false, -1);
    bridge.setUndoDataId(5);
    bridge.finishParamChange();
    // Checks that the calls above left no state behind: a written value creates no element and
    // doesn't mark the bridge as changed.
    EXPECT_FALSE(bridge.isActive());
    EXPECT_FALSE(bridge.getHasChanged());
    EXPECT_EQ(bridge.getElementCount(0), 0);
}

} // namespace
} // namespace tul::test
