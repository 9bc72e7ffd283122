// The undo history: its limit, adding, combining and moving, and writing
// recorded states back into the live parameters.

#include "../ParamInstanceSupport.h"
#include "../../Core/TextTestSupport.h"

#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CErrorCodeInfo.h"

#include <set>

namespace tul::test {
namespace {

// A history alone, beside the instance's interface base: its init sets the
// collector from "param-collector", and it counts the reports.
class CUndoHistoryDouble : public CAudioParamUndo {
public:
    // registerClass files the creator under this tag and CHistoryInstance passes the same tag to
    // addChild, so both sides have to use this constant.
    static constexpr char Tag[] = "test:undo-history";

    // The base init runs first and its error ends the call before the collector is looked up. The
    // lookup goes through the "param-collector" attribute, so that attribute has to be set on the
    // object before init is called.
    [[nodiscard]] unsigned long init() override
    {
        if (const unsigned long error = CAudioParamUndo::init())
            return TUL_PASS_ERROR(error, getFullName());
        cptr<CAudioParamCollector*> found;
        if (const unsigned long error = findObjectByAttr(found, CString("param-collector"), true))
            return TUL_PASS_ERROR(error, getFullName());
        setCollector(found.get());
        return 0;
    }
    // Counting in place of notifying lets a test tell a silent change from a reported one by
    // comparing the number before and after.
    void reportUndoChange() override { ++reports; }

    static void registerClass()
    {
        // Never destroyed: the tables live in pool memory, which the start-up
        // releases at the end of the run.
        static CObjectHandlersList& tables = *new CObjectHandlersList;
        // Every CHistoryInstance calls registerClass, and one test builds several of them, so the
        // lookup keeps the tag from being registered a second time.
        if (!CObject::Creators->findNode(CString(Tag))) {
            EXPECT_EQ(errorMessage(CObject::registerCreator(
                          {Tag, &CObject::createBound<CUndoHistoryDouble>, &CObject::registerHandlers}, tables)),
                      "");
        }
    }

    int reports = 0;
};

// An instance with a history of its own beside the template's;
// undoCountMax null leaves the attribute out.
struct CHistoryInstance : CInstance {
    explicit CHistoryInstance(const char* undoCountMax = "32")
    {
        CUndoHistoryDouble::registerClass();
        CObject* child = nullptr;
        // The order matters from here on: the child is created, gets its attributes, and only then
        // runs init, which resolves "param-collector", followed by initAttrs.
        EXPECT_EQ(errorMessage(plugin->addChild(child, CString(CUndoHistoryDouble::Tag), CString("undo-history"), false)), "");
        EXPECT_EQ(errorMessage(child->setAttribute(CString("param-collector"), CString("^param-collector"), false)),
                  "");
        if (undoCountMax) {
            EXPECT_EQ(errorMessage(child->setAttribute(CString("undo-count-max"), CString(undoCountMax), false)), "");
        }
        EXPECT_EQ(errorMessage(child->init()), "");
        EXPECT_EQ(errorMessage(child->initAttrs()), "");
        // The cast holds because the creator registered under Tag is createBound for exactly this
        // class.
        history = static_cast<CUndoHistoryDouble*>(child);
        adelay = param("modQuellan.adelay");
        sdelay = param("modQuellan.sdelay");
    }

    // A record named name that sets element 0 of each (parameter, group) to
    // value, added to the history.
    void add(const char* name, std::vector<std::pair<CAudioParam*, int>> targets, double value,
             bool isCombining = false, int combineKey = -1)
    {
        // The record is allocated here and never deleted here: addUndoData takes it over, whether
        // it files the record, merges it or throws it away.
        auto* record = new CAudioParamUndoData(CString(name), isCombining, combineKey);
        for (const auto& [target, group] : targets)
            target->setElements(CChange(target, group, 0, {value}).record, nullptr, {record, nullptr, false, 0});
        history->addUndoData(record, nullptr);
    }

    // Returns the history's lines as text, the start line included. The position indexes these
    // lines: 0 is the state before the first record, and n is the state after the n-th one.
    std::vector<std::string> names(int* position = nullptr)
    {
        CStructArray<CString> lines;
        int current = -1;
        history->getUndoHistory(lines, current);
        if (position)
            *position = current;
        std::vector<std::string> result;
        for (int i = 0; i < lines.getCount(); ++i)
            result.push_back(toStdString(lines[i]));
        return result;
    }

    // Reads the live parameter's storage, not the record, so a check made with it shows that a
    // move really wrote the state back.
    static double value(CAudioParam* param, int group = 0) { return param->getStorage().getElement(group, 0)[0]; }

    CUndoHistoryDouble* history = nullptr;
    CAudioParam* adelay = nullptr;
    CAudioParam* sdelay = nullptr;
};

using Lines = std::vector<std::string>;

TEST(CAudioParamUndo, TheLimitComesFromUndoCountMaxAndIsAtLeastFour)
{
    {
        // The capture has to exist before the instance is built, because the message about the
        // absent attribute is logged while the instance is set up.
        CLogCapture log;
        CHistoryInstance missing(nullptr);
        EXPECT_EQ(missing.history->getUndoCountMax(), 4);
        bool logged = false;
        for (const std::string& line : log.lines)
            logged = logged || line.rfind("attr not found: undo-count-max (int)", 0) == 0;
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(CHistoryInstance("2").history->getUndoCountMax(), 4);
    EXPECT_EQ(CHistoryInstance("32").history->getUndoCountMax(), 32);

    // At the limit the oldest entry goes; count and position stay.
    CHistoryInstance instance;
    // The limit is 32, so the 33rd record pushes out r1, leaving the start line plus r2 to r33.
    // The remainder keeps values in 0 to 9, and each still differs from the one before: record 10
    // writes 0 after 9, so no record is empty.
    for (int i = 1; i <= 33; ++i)
        instance.add(joined("r", i).c_str(), {{instance.adelay, 0}}, i % 10);
    int position = 0;
    const Lines lines = instance.names(&position);
    EXPECT_EQ(lines.size(), 33u);
    EXPECT_EQ(position, 32);
    EXPECT_EQ(lines[1], "r2");
    EXPECT_EQ(lines[32], "r33");
    // One report for each added record, also for the one that made the oldest entry go.
    EXPECT_EQ(instance.history->reports, 33);
}

TEST(CAudioParamUndo, ARecordThatTouchedNothingIsDeletedUnreported)
{
    CHistoryInstance instance;
    // Starting at -1 shows that the 0 checked below was written by the call.
    int position = -1;
    EXPECT_EQ(instance.names(&position), Lines{"Undo history start"});
    EXPECT_EQ(position, 0);
    instance.history->addUndoData(new CAudioParamUndoData(CString("nothing")), nullptr);
    EXPECT_EQ(instance.names(&position), Lines{"Undo history start"});
    EXPECT_EQ(instance.history->reports, 0);
}

TEST(CAudioParamUndo, UndoAndRedoWriteTheRecordedStatesBackAndAddingDropsTheRedoEntries)
{
    CHistoryInstance instance;
    for (int i = 1; i <= 5; ++i)
        instance.add(joined("r", i).c_str(), {{instance.adelay, 0}}, i);
    // Five additions gave five reports and this move gives the sixth. The second argument decides
    // whether a move is reported: the next one passes false and the count stays at 6.
    instance.history->setUndoHistoryPos(3, true);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 3);
    EXPECT_EQ(instance.history->reports, 6);
    instance.history->setUndoHistoryPos(0, false);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 0);
    EXPECT_EQ(instance.history->reports, 6);
    instance.history->setUndoHistoryPos(3, true);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 3);

    // The position is 3 of 5, so r4 and r5 are redo entries. They are dropped before the new
    // record becomes entry 4.
    instance.add("new", {{instance.adelay, 0}}, 9);
    int position = 0;
    EXPECT_EQ(instance.names(&position), (Lines{"Undo history start", "r1", "r2", "r3", "new"}));
    EXPECT_EQ(position, 4);

    // Outside the history, at the current position or without a collector:
    // nothing changes and nothing is reported.
    const int reports = instance.history->reports;
    // The history has positions 0 to 4 here: -1 and 5 lie outside it, and 4 is where it already
    // stands.
    for (const int outside : {-1, 5, 4})
        instance.history->setUndoHistoryPos(outside, true);
    instance.history->setCollector(nullptr);
    // Position 0 would be a valid move, so it is the absent collector alone that stops it.
    instance.history->setUndoHistoryPos(0, true);
    instance.names(&position);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 9);
    EXPECT_EQ(instance.history->reports, reports);
}

TEST(CAudioParamUndo, CombiningRecordsOfOneGestureBecomeOneEntry)
{
    CHistoryInstance instance;
    // Both records carry the combining flag, key 7 and the same parameter and group, which makes
    // them one entry. It keeps the first record's name and original value 0 and takes the second's
    // new value 5, so undo skips the 3 in between.
    instance.add("turn", {{instance.adelay, 0}}, 3, true, 7);
    instance.add("turn more", {{instance.adelay, 0}}, 5, true, 7);
    EXPECT_EQ(instance.names(), (Lines{"Undo history start", "turn"}));
    EXPECT_EQ(instance.history->reports, 1); // none for the merge
    instance.history->setUndoHistoryPos(0, false);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 0);
    instance.history->setUndoHistoryPos(1, false);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 5);
}

TEST(CAudioParamUndo, AnotherKeyParameterOrGroupMakesAnEntryOfItsOwn)
{
    struct Case {
        const char* what;
        int key;
        bool withSdelay;
        int group;
    };
    // Each case departs from the first record in one respect only: key 8 in place of 7, sdelay in
    // addition to adelay, or group 1 in place of 0. One difference is enough to prevent the merge.
    for (const Case& c : {Case{"another key", 8, false, 0}, Case{"a further parameter", 7, true, 0},
                          Case{"another group", 7, false, 1}}) {
        CHistoryInstance instance;
        instance.add("first", {{instance.adelay, 0}}, 3, true, 7);
        std::vector<std::pair<CAudioParam*, int>> targets = {{instance.adelay, c.group}};
        if (c.withSdelay)
            targets.push_back({instance.sdelay, 0});
        instance.add("second", targets, 4, true, c.key);
        EXPECT_EQ(instance.names(), (Lines{"Undo history start", "first", "second"})) << c.what;
        // A merge would have left the count at 1, so 2 confirms a separate entry.
        EXPECT_EQ(instance.history->reports, 2) << c.what;
    }
}

TEST(CAudioParamUndo, CombiningAfterAnUndoFirstDropsTheRedoEntries)
{
    CHistoryInstance instance;
    instance.add("turn", {{instance.adelay, 0}}, 3, true, 7);
    instance.add("other", {{instance.sdelay, 0}}, 4);
    // Moving back to entry 1 undoes "other", returning sdelay to 0, and puts "turn" at the current
    // position, where the next record with key 7 can merge into it.
    instance.history->setUndoHistoryPos(1, true);
    instance.add("turn again", {{instance.adelay, 0}}, 6, true, 7);
    int position = 0;
    EXPECT_EQ(instance.names(&position), (Lines{"Undo history start", "turn"}));
    EXPECT_EQ(position, 1);
    // The redo entry went, so the editors hear of it.
    EXPECT_EQ(instance.history->reports, 4);
    instance.history->setUndoHistoryPos(0, false);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 0);
    instance.history->setUndoHistoryPos(1, false);
    EXPECT_EQ(CHistoryInstance::value(instance.adelay), 6);
    // The entry that set sdelay to 4 is gone, so moving forward again cannot bring that value
    // back.
    EXPECT_EQ(CHistoryInstance::value(instance.sdelay), 0);
}

TEST(CAudioParamUndo, UndoingAnImportThatAddedAGroupEmptiesItAndRedoFillsItAgain)
{
    CHistoryInstance instance;
    // sdelay is filled without an undo record, because it serves only as the source of the block.
    // The import into adelay is then the single change the history knows.
    instance.sdelay->setElements(CChange(instance.sdelay, 1, 0, {2, 3}, true).record, nullptr, {});
    CBuffer<unsigned char> block;
    instance.sdelay->exportStorage(block, nullptr, -1, 0);
    auto* record = new CAudioParamUndoData(CString("import"));
    ASSERT_EQ(errorMessage(instance.adelay->importStorage(block, nullptr, false, {record, nullptr, false, 0}, -1, -1,
                                                          CString())),
              "");
    instance.history->addUndoData(record, nullptr);
    // The reference is to the live storage, so it shows the state after each move without being
    // fetched again.
    const CAudioParamStorage& storage = instance.adelay->getStorage();
    ASSERT_EQ(storage.getElementCount(1), 2);

    instance.history->setUndoHistoryPos(0, false);
    EXPECT_EQ(storage.getElementCount(1), 0);
    instance.history->setUndoHistoryPos(1, false);
    ASSERT_EQ(storage.getElementCount(1), 2);
    // The second value of the imported group, so redo restores the contents and not just the
    // element count.
    EXPECT_EQ(storage.getElement(1, 1)[0], 3);
}

// The first record adds group 0 of the sample delay's digits with the
// thousands digit (element 3) at 1, the second sets that digit to 2. Each
// move, over one entry or both, leaves the host's SDelay3 (host id 8) at
// the digit over 9 and tells the host so last; back at the start the group
// is empty again and the digit is its default 0.
TEST(CAudioParamUndo, EveryMoveTellsTheHostTheValueItEndsAt)
{
    CHistoryInstance instance;
    CWrapperDouble host;
    CAudioExtParam* thousands = connectHost(instance, host)->getParam(8);
    CAudioParam* sdelay = instance.sdelay;
    // The first change writes four elements starting at element 0, while the second touches
    // element 3 alone.
    const std::pair<const char*, CChange> records[] = {{"add group", CChange(sdelay, 0, 0, {0, 0, 0, 1})},
                                                       {"digit 2", CChange(sdelay, 0, 3, {2})}};
    for (const auto& [name, change] : records) {
        auto* record = new CAudioParamUndoData(CString(name));
        sdelay->setElements(change.record, nullptr, {record, nullptr, false, 0});
        instance.history->addUndoData(record, nullptr);
    }
    ASSERT_DOUBLE_EQ(thousands->automationValue.load(), 2.0 / 9);

    // The positions cover a move back over both entries, forward over both, back by one twice, and
    // forward by one. Every step ends at a digit different from the one before it.
    for (const auto& [position, digit] : {std::pair{0, 0.0}, {2, 2.0}, {1, 1.0}, {0, 0.0}, {1, 1.0}}) {
        // Cleared before each move, so the last call found below belongs to that move. Earlier
        // calls within a move may carry other values; only the last has to be the final one.
        host.calls.clear();
        instance.history->setUndoHistoryPos(position, true);
        EXPECT_DOUBLE_EQ(thousands->automationValue.load(), digit / 9) << position;
        ASSERT_FALSE(host.calls.empty()) << position;
        EXPECT_EQ(host.calls.back().index, 8) << position;
        EXPECT_DOUBLE_EQ(host.calls.back().value, digit / 9) << position;
    }
}

TEST(CAudioParamUndo, UndoAndRedoOfTwoParametersReachASubscriberInOneDistribution)
{
    CHistoryInstance instance;
    CProcessDouble process(instance.collector);
    CAudioParamStorage& adelay = process.subscribe(instance.adelay);
    CAudioParamStorage& sdelay = process.subscribe(instance.sdelay);
    // One record covers both parameters, so a single move has to change them together.
    instance.add("both", {{instance.adelay, 0}, {instance.sdelay, 0}}, 7);
    // The subscriber is brought to 7 first, so that the later return to 0 is a visible change and
    // not its starting value.
    instance.collector->distributeEvents(0);
    process.processEvents(0);
    ASSERT_EQ(adelay.getElement(0, 0)[0], 7);

    for (const auto& [position, expected] : {std::pair{0, 0.0}, std::pair{1, 7.0}}) {
        instance.history->setUndoHistoryPos(position, true);
        instance.collector->distributeEvents(0);
        std::set<const CAudioParam*> reached;
        // The events are collected between distributing and processing, while they still wait in
        // the process's list. The set ignores repeats but has to match exactly, so a third
        // parameter would fail the check too.
        for (auto* node = process.events.getHead(); node; node = node->next)
            reached.insert(node->event->getParam());
        EXPECT_EQ(reached, (std::set<const CAudioParam*>{instance.adelay, instance.sdelay})) << position;
        process.processEvents(0);
        EXPECT_EQ(adelay.getElement(0, 0)[0], expected);
        EXPECT_EQ(sdelay.getElement(0, 0)[0], expected);
    }
}

TEST(CAudioParamUndo, AStringChangedTwiceInOneRecordKeepsOnePrivateCopyOfEachEnd)
{
    CHistoryInstance instance;
    CAudioParam* presetName = instance.param("preset-name");
    // The lambda limits the keeper's lifetime to the read, so the parameter's region is left again
    // before the changes and the history calls below.
    const CString original = [&] {
        CSyncKeeper keeper(presetName->getSyncObject());
        return presetName->getStringElement(0, 0);
    }();
    auto* record = new CAudioParamUndoData(CString("rename"));
    presetName->setStringElement(0, 0, CString("First"), nullptr, record, nullptr);
    presetName->setStringElement(0, 0, CString("Second"), nullptr, record, nullptr);
    const auto* item = record->findItem(presetName->getName(), 0);
    ASSERT_NE(item, nullptr);
    // Two changes would involve three strings: the original, "First" and "Second". The middle one
    // is not kept, as only the two ends are needed for undo and redo.
    EXPECT_EQ(item->items.getCount(), 2);
    // For a string parameter the recorded values are indexes into the item's own strings, stored
    // as numbers, hence the conversion to int.
    EXPECT_EQ(item->items.getString(int(item->originalValues[0])), original);
    EXPECT_EQ(item->items.getString(int(item->newValues[0])), CString("Second"));

    instance.history->addUndoData(record, nullptr);
    // The history is taken outside parameter regions, never inside one.
    auto text = [&] {
        CSyncKeeper keeper(presetName->getSyncObject());
        return presetName->getStringElement(0, 0);
    };
    instance.history->setUndoHistoryPos(0, false);
    EXPECT_EQ(text(), original);
    instance.history->setUndoHistoryPos(1, false);
    EXPECT_EQ(text(), CString("Second"));
}

TEST(CAudioParamUndo, CopyUndoDataIsDeep)
{
    CHistoryInstance instance;
    CPtrKeeper<CAudioParamUndoState*> copy(new CAudioParamUndoState);
    // The keeper holds a state on entry, so the check below shows that an empty history clears the
    // target instead of leaving it as it was.
    instance.history->copyUndoData(copy);
    EXPECT_FALSE(copy); // no history, no copy

    CAudioParam* presetName = instance.param("preset-name");
    auto* record = new CAudioParamUndoData(CString("rename"), true, 3);
    presetName->setStringElement(0, 0, CString("Copied"), nullptr, record, nullptr);
    instance.adelay->setElements(CChange(instance.adelay, 0, 0, {2}).record, nullptr, {record, nullptr, false, 0});
    // The edit item is added while the record still belongs to the test, before addUndoData takes
    // it over.
    record->findEditItems(instance.adelay->getName())->insertNode(256)->value = instance.adelay;
    instance.history->addUndoData(record, nullptr);
    instance.add("second", {{instance.sdelay, 0}}, 1);
    // Leaves "second" as a redo entry, so the copy has to carry a position that is not at the end
    // of the list.
    instance.history->setUndoHistoryPos(1, false);

    instance.history->copyUndoData(copy);
    ASSERT_TRUE(copy);
    // The original moves on: its redo entry goes.
    instance.add("later", {{instance.adelay, 0}}, 5);

    EXPECT_EQ(copy->position, 1);
    // The copy still holds "rename" and "second", although the live history has since replaced the
    // latter with "later".
    ASSERT_EQ(copy->entries.getCount(), 2);
    const CAudioParamUndoData& first = *copy->entries[0];
    EXPECT_NE(&first, instance.history->getState()->entries[0].get());
    EXPECT_EQ(first.name, CString("rename"));
    EXPECT_TRUE(first.isCombining);
    EXPECT_EQ(first.combineKey, 3);
    EXPECT_EQ(copy->entries[1]->name, CString("second"));
    const auto* text = first.findItem(presetName->getName(), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->items.getString(int(text->newValues[0])), CString("Copied"));
    EXPECT_EQ(first.findItem(instance.adelay->getName(), 0)->newValues[0], 2);

    CArray<CAudioParamUndoData::CEditItems*> editItems;
    copy->entries[0]->getAllEditItems(editItems);
    ASSERT_EQ(editItems.getCount(), 2); // in key order: adelay, preset-name
    ASSERT_EQ(editItems[0]->getCount(), 1);
    // The edit item's value is a pointer to the parameter, and the copy holds the same pointer:
    // the node is duplicated, the parameter is not.
    EXPECT_EQ(editItems[0]->findNode(256)->value, instance.adelay);
    // An item without edit entries still contributes its empty list, which is why two lists are
    // returned above.
    EXPECT_EQ(editItems[1]->getCount(), 0);
}

} // namespace
} // namespace tul::test
