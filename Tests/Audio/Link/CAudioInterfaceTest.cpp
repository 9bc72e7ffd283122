// The editor-link protocol end to end over the loopback transport: every
// message type's bytes, computed by hand, written by its sender, carried and
// read back to the same fields; the interface client's requests, receivers
// and release; the client connector's queue and drain.

#include "../LoopbackTransport.h"
#include "../ParamInstanceSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CAudioVizSlotManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

namespace tul::test {
namespace {

using namespace AudioInterface;

// Declared ahead of readThen because the call readAs<M>(in) there needs the name to be known as a
// template already.
template <class M>
std::string readAs(CInputStream& in);

// The fields of M, then what readRecord makes of the rest, in that order.
template <class M>
std::string readThen(CInputStream& in, std::string (*readRecord)(CInputStream&))
{
    // The fields are read in a statement of their own: both reads consume the same stream, and
    // within one + expression C++ leaves their order open, so the record could be read from the
    // position of the fields.
    std::string head = readAs<M>(in);
    return head + " / " + readRecord(in);
}

// Reads the type and the fields of M; the fields as text, or what failed.
template <class M>
std::string readAs(CInputStream& in)
{
    // Starts at -1, which is no message type in the rows. A nonzero result of readInt32 is an
    // error code and becomes the returned text.
    int type = -1;
    if (const unsigned long error = in.readInt32(type))
        return errorMessage(error);
    // Stops before any field is read. The text, for example "type 35", differs from each row's
    // expected fields, so the failed comparison names the type that was found.
    if (type != M::Type)
        return "type " + std::to_string(type);
    M message;
    if (const unsigned long error = readMessage(in, message))
        return errorMessage(error);
    CFieldText text;
    // M::fields visits the message's fields in turn and CFieldText appends each as text with
    // spaces between: strings in quotes, bools as words. Undo data with id 0x00020001 gives
    // "131073 'u' true 7".
    M::fields(message, text);
    return text.text;
}

// The preset of the rows: "p" with one item "a" of the byte 07, written
// as name, item count, item name, item size, item bytes.
CAudioPreset onePreset()
{
    CAudioPreset preset;
    preset.name = CString("p");
    const unsigned char byte = 7;
    // insertNode hands back the node of the key "a"; its value is the item's byte buffer, filled
    // here with one byte.
    preset.items.insertNode(CString("a"))->value.assign(&byte, 1);
    return preset;
}
// Integers are little-endian int32: length 1 and 70 ('p'), item count 1, length 1 and 61 ('a'),
// size 1, then the byte 07. That makes 5 + 4 + 5 + 4 + 1 = 19 bytes.
constexpr char OnePresetHex[] = "01 00 00 00 70 01 00 00 00 01 00 00 00 61 01 00 00 00 07";

// Gives the name and the number of items only, "preset 'p' 1" for onePreset. The item's name and
// byte do not appear, so a wrong item shows in the rows' byte comparison and not here.
std::string presetText(const CAudioPreset& preset)
{
    return "preset '" + toStdString(preset.name) + "' " + std::to_string(preset.items.getCount());
}

// Has the signature readThen expects for its record reader. An import error comes back as text, so
// it turns up in the comparison of the row.
std::string readPreset(CInputStream& in)
{
    CAudioPreset preset;
    if (const unsigned long error = preset.importData(in))
        return errorMessage(error);
    return presetText(preset);
}

// The change record used by 7 and 32: group 0, element 0, one replacing
// float value 0.5 of element size 1, data type 0, revision 0.
struct CHalfChange {
    // The change record points at this object's own value member, so the object has to outlive
    // each use of change. A copy's change would still point at the value of the object it was
    // copied from.
    CHalfChange()
    {
        // Only the fields that differ from the record's defaults are set. Group, element, data
        // type and revision stay 0, which the zero words in HalfChangeHex rely on.
        change.count = 1;
        change.isReplacing = true;
        change.elementSize = 1;
        change.values = &value;
    }
    // 0.5 is exact in binary, 0x3FE0000000000000, so its little-endian bytes end in E0 3F and the
    // value read back can be compared for equality.
    double value = 0.5;
    CAudioParamChangeData change;
};
// 7 int32 (0 0 1 1 1 0 0) and the double 0.5.
constexpr char HalfChangeHex[] = "00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 "
                                 "00 00 00 00 00 00 00 00 00 00 E0 3F";

// Reads a change record through its loader, starting where the message's fields end. It fits
// readThen's record reader, as readPreset does.
std::string readChange(CInputStream& in)
{
    CAudioParamChangeData change;
    CAudioParamChangeData::CLoader loader;
    if (const unsigned long error = loader.load(in, change))
        return errorMessage(error);
    // values is touched only when count is nonzero; an empty record gives "change 0 ".
    // std::to_string prints six decimals, hence "0.500000" in the rows.
    return "change " + std::to_string(change.count) + " " + (change.count ? std::to_string(change.values[0]) : "");
}

// Adds one entry per callback, in order of arrival, so a test can check how often it was called as
// well as with what.
struct CNoParamListener : CAudioInterfaceParamListener {
    void onParamInfoChange(CInputStream& stream) override { infos.push_back(readAll(stream)); }
    void onParamChange(const CAudioParamChangeData& change) override
    {
        // Records the first value only; -1 stands for a change without values, which keeps
        // values[0] from being read when there is none.
        changes.push_back(change.count ? change.values[0] : -1);
    }
    // Loads the description from the stream the client passes on. "unread" means the load failed,
    // "invalid" that it loaded but describes no valid parameter; the tests need to tell the two
    // apart.
    static std::string readAll(CInputStream& stream)
    {
        CAudioParamInfo info;
        if (isError(info.load(stream)))
            return "unread";
        return info.valid ? "valid" : "invalid";
    }
    std::vector<std::string> infos;
    std::vector<double> changes;
};

// Turns each registry callback except the attach into one line of text. Presets and banks share
// the list data, so their order relative to each other is checked too.
struct CNoRegistryListener : CAudioInterfaceRegistryListener {
    void onRegistryAttach() override {}
    void onRegistryChange(bool factoryList, const CString& registryId, const CStructArray<CString>& names,
                          int currentIndex) override
    {
        CFieldText text;
        // The order here is the callback's: flag, id, names, index. CUpdateRegistry's own text
        // puts the index before the names, so the same list reads "true 'main' ['A'] -1" here but
        // would end "-1 ['A']" there.
        text(factoryList);
        text(registryId);
        text(names);
        text(int32_t(currentIndex));
        changes.push_back(text.text);
    }
    void onRegistryPresetData(int tag, const CAudioPreset& preset) override
    {
        data.push_back(std::to_string(tag) + " " + presetText(preset));
    }
    void onRegistryBankData(int tag, const CAudioPresetBank& bank) override
    {
        // Shows the bank's name and its first preset, so a bank sent to this listener must hold at
        // least one preset.
        data.push_back(std::to_string(tag) + " bank '" + toStdString(bank.name) + "' "
                       + presetText(bank.presets[0]));
    }
    std::vector<std::string> changes;
    std::vector<std::string> data;
};

// Three editors attached in order get client ids 0, 1 and 2; the rows use
// the third, so that ids carry a client number: its first listener of each
// kind is (2 << 16) + 1 = 0x00020001.
class CAudioInterfaceLinkTest : public ::testing::Test {
protected:
    // Attaching in array order is what gives editors[2] client id 2. A failed init is a fatal
    // failure, after which gtest does not run the test body.
    void SetUp() override
    {
        for (auto& editor : editors) {
            editor = std::make_unique<CLoopbackEditor>(&transport);
            ASSERT_EQ(errorMessage(editor->init()), "");
        }
        // Each init sends requests of its own to the base. They are taken out here, so that
        // received() in a test starts with that test's messages.
        base.connector->take();
    }

    // The third editor's client. It must not be used once editors[2] has been reset.
    CAudioInterfaceClient& client() { return *editors[2]->client; }
    // Hands over the messages that reached the base since the last call and leaves none behind, so
    // calling it and ignoring the result discards them.
    std::vector<CLoopbackBaseConnector::CReceived> received() { return base.connector->take(); }

    // The order of these members matters: transport is built first and base is built on it, and
    // destruction runs backwards. The editors go first, and a client sends its unregister messages
    // as it is destroyed, so base and transport must still exist then.
    CLoopbackTransport transport;
    CLoopbackBase base{transport};
    std::unique_ptr<CLoopbackEditor> editors[3];
};

// 131073 in decimal, as the field texts show it, and 01 00 02 00 as little-endian bytes.
constexpr int FirstId = 0x00020001;

// One request and what must come of it. type only labels a failure; the type itself is checked by
// the first four bytes and by the M::Type comparison in readAs.
struct CClientRow {
    int type;
    std::function<void(CAudioInterfaceClient&)> send;
    std::string bytes;
    std::function<std::string(CInputStream&)> read;
    const char* fields;
};

// All rows run on one client, so their order counts. Undo data and the parameter, registry and
// visualization listeners each have their own counter, which is why rows 0, 5, 9 and 21 all get
// FirstId. Row 5 must come before row 6, since removing a listener the client does not hold sends
// nothing.
TEST_F(CAudioInterfaceLinkTest, ClientMessagesHaveTheirBytesAndReadBackToTheirFields)
{
    CNoParamListener paramListener;
    CNoRegistryListener registryListener;
    const CAudioPreset preset = onePreset();
    CHalfChange half;
    // Row 9 passes this as an output argument. The rows capture it, the listeners, the preset and
    // the change by reference, so all of them are declared before the rows.
    int registryId = 0;
    // Each row: the client's request, the bytes at the base (type first),
    // and the fields read back.
    const std::vector<CClientRow> rows = {
        {0, [](auto& c) { EXPECT_EQ(c.createUndoData(CString("u"), true, 7), FirstId); },
         "00 00 00 00 01 00 02 00 01 00 00 00 75 01 00 00 00 07 00 00 00", readAs<CCreateUndoData>,
         "131073 'u' true 7"},
        {1, [](auto& c) { c.removeUndoData(FirstId); }, "01 00 00 00 01 00 02 00", readAs<CRemoveUndoData>,
         "131073"},
        {2, [](auto& c) { c.submitUndoData(FirstId, CString("")); }, "02 00 00 00 01 00 02 00 00 00 00 00",
         readAs<CSubmitUndoData>, "131073 ''"},
        {3, [](auto& c) { c.requestUndoHistory(); }, "03 00 00 00 02 00 00 00", readAs<CRequestUndoHistory>, "2"},
        {4, [](auto& c) { c.setUndoHistoryPos(3); }, "04 00 00 00 03 00 00 00", readAs<CSetUndoHistoryPos>, "3"},
        {5, [&](auto& c) { EXPECT_EQ(c.listenParam(CString("a"), &paramListener), FirstId); },
         "05 00 00 00 01 00 00 00 61 01 00 02 00", readAs<CRegisterParamListener>, "'a' 131073"},
        {6, [](auto& c) { c.unlistenParam(FirstId); }, "06 00 00 00 01 00 02 00", readAs<CUnregisterParamListener>,
         "131073"},
        {7, [&](auto& c) { c.changeParam(FirstId, half.change, FirstId + 1); },
         "07 00 00 00 01 00 02 00 02 00 02 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 E0 3F",
         [](CInputStream& in) { return readThen<CChangeParam>(in, readChange); },
         "131073 131074 / change 1 0.500000"},
        {8, [](auto& c) { c.resetParam(FirstId, 1, 2, FirstId, true); },
         "08 00 00 00 01 00 02 00 01 00 00 00 02 00 00 00 01 00 02 00 01 00 00 00", readAs<CResetParam>,
         "131073 1 2 131073 true"},
        {9, [&](auto& c) { c.listenRegistry(CString("r"), &registryListener, registryId); },
         "09 00 00 00 01 00 00 00 72 01 00 02 00", readAs<CRegisterRegistryListener>, "'r' 131073"},
        {10, [](auto& c) { c.unlistenRegistry(FirstId); }, "0A 00 00 00 01 00 02 00",
         readAs<CUnregisterRegistryListener>, "131073"},
        {11, [](auto& c) { c.setCurrentProgram(FirstId, 4); }, "0B 00 00 00 01 00 02 00 04 00 00 00",
         readAs<CSetCurrentProgram>, "131073 4"},
        {12, [](auto& c) { c.renamePreset(FirstId, 1, CString("p")); },
         "0C 00 00 00 01 00 02 00 01 00 00 00 01 00 00 00 70", readAs<CRenamePreset>, "131073 1 'p'"},
        {13, [](auto& c) { c.activateFactoryPreset(FirstId, 5); }, "0D 00 00 00 01 00 02 00 05 00 00 00",
         readAs<CActivateFactoryPreset>, "131073 5"},
        {14, [&](auto& c) { c.activatePreset(FirstId, preset, -1); },
         std::string("0E 00 00 00 01 00 02 00 FF FF FF FF ") + OnePresetHex,
         [](CInputStream& in) { return readThen<CActivatePreset>(in, readPreset); }, "131073 -1 / preset 'p' 1"},
        {15, [](auto& c) { c.requestPreset(FirstId, 9, true, -1, -1); },
         "0F 00 00 00 01 00 02 00 09 00 00 00 01 00 00 00 FF FF FF FF FF FF FF FF", readAs<CRequestPreset>,
         "131073 9 true -1 -1"},
        {16, [](auto& c) { c.requestBank(FirstId, 9, false); }, "10 00 00 00 01 00 02 00 09 00 00 00 00 00 00 00",
         readAs<CRequestBank>, "131073 9 false"},
        {17, [&](auto& c) { c.setDefaultPreset(FirstId, preset); },
         std::string("11 00 00 00 01 00 02 00 ") + OnePresetHex,
         [](CInputStream& in) { return readThen<CSetDefaultPreset>(in, readPreset); }, "131073 / preset 'p' 1"},
        {18, [](auto& c) { c.activateDefaultPreset(FirstId); }, "12 00 00 00 01 00 02 00",
         readAs<CActivateDefaultPreset>, "131073"},
        {19, [](auto& c) { c.exchangeShadowPreset(FirstId); }, "13 00 00 00 01 00 02 00",
         readAs<CExchangeShadowPreset>, "131073"},
        {20, [](auto& c) { c.updateShadowPreset(FirstId); }, "14 00 00 00 01 00 02 00", readAs<CUpdateShadowPreset>,
         "131073"},
        {21, [](auto& c) { EXPECT_EQ(c.listenViz(-1, CString("v")), FirstId); },
         "15 00 00 00 FF FF FF FF 01 00 00 00 76 01 00 02 00", readAs<CRegisterVizListener>, "-1 'v' 131073"},
        {22, [](auto& c) { c.unlistenViz(FirstId); }, "16 00 00 00 01 00 02 00", readAs<CUnregisterVizListener>,
         "131073"},
        {23, [](auto& c) { c.requestVizData(); }, "17 00 00 00 02 00 00 00", readAs<CRequestVizData>, "2"},
        {24, [](auto& c) { c.requestExportSlotNames(); }, "18 00 00 00 02 00 00 00", readAs<CRequestExportSlotNames>,
         "2"},
        {25, [](auto& c) { c.requestInternalChannelCount(); }, "19 00 00 00 02 00 00 00",
         readAs<CRequestInternalChannelCount>, "2"},
        {26, [](auto& c) { c.requestGroupCount(); }, "1A 00 00 00 02 00 00 00", readAs<CRequestGroupCount>, "2"},
        {27, [](auto& c) { c.requestIOChannelCounts(); }, "1B 00 00 00 02 00 00 00", readAs<CRequestIOChannelCounts>,
         "2"},
        {28, [](auto& c) { c.requestSampleRate(); }, "1C 00 00 00 02 00 00 00", readAs<CRequestSampleRate>, "2"},
        {29, [](auto& c) { c.importChannelLabels(); }, "1D 00 00 00", readAs<CImportChannelLabels>, ""},
    };
    // Types 0 to 29, one row each; a row lost in an edit stops the test here. ASSERT_EQ compares
    // with an unsigned literal to match size().
    ASSERT_EQ(rows.size(), 30u);
    for (const CClientRow& row : rows) {
        SCOPED_TRACE(row.type);
        row.send(client());
        const auto messages = received();
        // Exactly one message per request. This also protects messages[0] below, as a fatal
        // failure leaves the test before it is read.
        ASSERT_EQ(messages.size(), 1u);
        // The transport reports the sender as 2, the client number that the high half of FirstId
        // carries.
        EXPECT_EQ(messages[0].writer, 2);
        EXPECT_EQ(hex(messages[0].bytes), row.bytes);
        // Decodes the bytes that arrived, not the row's text, so a wrong byte and a wrong field
        // are reported independently of each other.
        CMemoryReader reader(messages[0].bytes.data(), int(messages[0].bytes.size()));
        EXPECT_EQ(row.read(reader), row.fields);
    }
}

// The counterpart for messages from the base. There is no client request to trigger them, so write
// fills the buffer directly with the message and any record that follows it.
struct CBaseRow {
    int type;
    std::function<void(CMemoryWriteBuffer&)> write;
    std::string bytes;
    std::function<std::string(CInputStream&)> read;
    const char* fields;
};

// Checks the base's messages between sender and client: the bytes are taken from the transport's
// queue before any editor ticks, so no client handles them.
TEST_F(CAudioInterfaceLinkTest, BaseMessagesHaveTheirBytesAndReadBackToTheirFields)
{
    CInstance instance;
    // The cast gives null both for a missing child and for one of another type. The assertion
    // below stops the test before rows 40 and 41 use the pointer.
    auto* collector = dynamic_cast<CAudioVizCollector*>(instance.plugin->getNamedChild(CString("viz-collector")));
    ASSERT_NE(collector, nullptr);
    // The time the collector writes in row 40: bytes 00 00 00 00 00 00 F8 3F, read back as
    // "1.500000".
    instance.env->runningTime = 1.5; // 0x3FF8000000000000
    CHalfChange half;
    const CAudioPreset preset = onePreset();
    const std::string change = HalfChangeHex;
    // Counts the records through the callback without looking into them. time starts at -1 so that
    // a time that was never read cannot pass for a real one; row 40 expects "1.500000 0", a time
    // and no records.
    auto readList = [](CInputStream& in) {
        double time = -1;
        int records = 0;
        const unsigned long error =
            readVizDataList(in, time, [&](const CString&, CPtrKeeper<CAudioVizData*>&) { ++records; });
        return error ? errorMessage(error) : std::to_string(time) + " " + std::to_string(records);
    };
    const std::vector<CBaseRow> rows = {
        {30,
         [](auto& out) {
             // After the type come the position 2, the name count 2, and each name as its length
             // and characters. The two equal words in the bytes are therefore different fields.
             CUpdateUndoHistory message;
             message.position = 2;
             message.names.add(CString("s"));
             message.names.add(CString("x"));
             writeMessage(out, message);
         },
         "1E 00 00 00 02 00 00 00 02 00 00 00 01 00 00 00 73 01 00 00 00 78", readAs<CUpdateUndoHistory>,
         "2 ['s','x']"},
        {31,
         [](auto& out) {
             // The record follows the message's fields directly, with no length in between. The
             // reader must take exactly the fields' bytes for the record to start in the right
             // place.
             writeMessage(out, CUpdateParamInfo{FirstId});
             // A default description is invalid and is stored as a single zero int32, the last
             // four bytes of the row.
             CAudioParamInfo invalid;
             logWriteError(invalid.store(out));
         },
         "1F 00 00 00 01 00 02 00 00 00 00 00",
         [](CInputStream& in) {
             CAudioParamInfo info;
             // Reads the fields before the description is loaded below, for the same reason as in
             // readThen: both advance one stream.
             const std::string head = readAs<CUpdateParamInfo>(in);
             return head + (isError(info.load(in)) ? " / unread" : info.valid ? " / valid" : " / invalid");
         },
         "131073 / invalid"},
        {32,
         [&](auto& out) {
             writeMessage(out, CUpdateParam{FirstId});
             logWriteError(half.change.store(out));
         },
         "20 00 00 00 01 00 02 00 " + change, [](CInputStream& in) { return readThen<CUpdateParam>(in, readChange); },
         "131073 / change 1 0.500000"},
        {33,
         [](auto& out) {
             // factoryList and currentIndex keep their defaults, false and 0. The bool takes a
             // full int32, so the bytes after the id are 0, length 2 with 69 64, index 0, then one
             // name.
             CUpdateRegistry message;
             message.listenerId = FirstId;
             message.list.registryId = CString("id");
             message.list.names.add(CString("p"));
             writeMessage(out, message);
         },
         "21 00 00 00 01 00 02 00 00 00 00 00 02 00 00 00 69 64 00 00 00 00 01 00 00 00 01 00 00 00 70",
         readAs<CUpdateRegistry>, "131073 false 'id' 0 ['p']"},
        {34, [](auto& out) { writeMessage(out, CClearClient{}); }, "22 00 00 00", readAs<CClearClient>, ""},
        {35, [](auto& out) { writeMessage(out, CUpdateInternalChannelCount{8}); }, "23 00 00 00 08 00 00 00",
         readAs<CUpdateInternalChannelCount>, "8"},
        {36, [](auto& out) { writeMessage(out, CUpdateGroupCount{8}); }, "24 00 00 00 08 00 00 00",
         readAs<CUpdateGroupCount>, "8"},
        {37, [](auto& out) { writeMessage(out, CUpdateIOChannelCounts{1, 2, 0}); },
         "25 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00", readAs<CUpdateIOChannelCounts>, "1 2 0"},
        // 44100 = 0x40E5888000000000.
        {38, [](auto& out) { writeMessage(out, CUpdateSampleRate{44100.0}); },
         "26 00 00 00 00 00 00 00 80 88 E5 40", readAs<CUpdateSampleRate>, "44100"},
        {39,
         [&](auto& out) {
             // The last argument says what follows: true for a preset, false for a bank. The tag 9
             // is the number that comes back to the listener with the data.
             writeMessage(out, CRegistryData{FirstId, 9, true});
             logWriteError(preset.exportData(out));
         },
         std::string("27 00 00 00 01 00 02 00 09 00 00 00 01 00 00 00 ") + OnePresetHex,
         [](CInputStream& in) { return readThen<CRegistryData>(in, readPreset); }, "131073 9 true / preset 'p' 1"},
        {40,
         [&](auto& out) {
             // CVizData has no fields, so only the type is written here and the rest of the
             // message is the collector's: the time as a double, then a record count of 0.
             writeMessage(out, CVizData{});
             EXPECT_EQ(errorMessage(collector->requestVizData(out)), "");
         },
         "28 00 00 00 00 00 00 00 00 00 F8 3F 00 00 00 00",
         [&](CInputStream& in) {
             // The message has no fields, so head stays empty unless reading the type failed; in
             // that case its text spoils the comparison.
             std::string head = readAs<CVizData>(in);
             return head + readList(in);
         }, "1.500000 0"},
        {41,
         [&](auto& out) {
             writeMessage(out, CExportSlotNames{});
             EXPECT_EQ(errorMessage(collector->requestExportSlotNames(out)), "");
         },
         "29 00 00 00 00 00 00 00",
         [](CInputStream& in) {
             // Filled by readExportSlotNames. The record is just a count of 0 here, so the map
             // stays empty and the row expects "0 names".
             CMap<int, CString> names;
             const std::string head = readAs<CExportSlotNames>(in);
             const unsigned long error = CAudioVizSlotManager::readExportSlotNames(in, names);
             return head + (error ? errorMessage(error) : std::to_string(names.getCount()) + " names");
         },
         "0 names"},
    };
    // Types 30 to 41, which continue the numbering of the client's 0 to 29.
    ASSERT_EQ(rows.size(), 12u);
    for (const CBaseRow& row : rows) {
        SCOPED_TRACE(row.type);
        CMemoryWriteBuffer out(MessageBlockSize);
        row.write(out);
        CBuffer<unsigned char> bytes;
        out.assignToBuffer(bytes, false);
        // Sent to client 2 alone; the message then waits in that client's queue, from which the
        // next line takes it.
        base.connector->sendDataToClient(2, bytes);
        const auto queued = transport.takeQueue(2);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(hex(queued[0]), row.bytes);
        CMemoryReader reader(queued[0].data(), int(queued[0].size()));
        EXPECT_EQ(row.read(reader), row.fields);
    }
}

TEST_F(CAudioInterfaceLinkTest, TransportCopiesMinusOneToEveryClientAndDropsUnknownIds)
{
    CBuffer<unsigned char> clear;
    // Type 34, CClearClient, little-endian. It has no fields, so these four bytes are a complete
    // message.
    const uint8_t type[] = {0x22, 0, 0, 0};
    clear.assign(type, 4);
    base.connector->sendDataToClient(-1, clear);
    // Filled again so that the second send has a whole message, whatever the first one left in the
    // buffer.
    clear.assign(type, 4);
    base.connector->sendDataToClient(7, clear);
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(transport.queued(id), 1u) << id;
    // An unknown id gets no queue of its own, and the single message per client above shows that
    // nothing went to the others instead.
    EXPECT_EQ(transport.queued(7), 0u);
}

TEST_F(CAudioInterfaceLinkTest, ClientStartsWithItsRequestsThenItsGroupNamesListener)
{
    // The fourth editor on this transport, so client id 3. The path names the parameter its client
    // listens to for group names, and that registration is the last message expected.
    CLoopbackEditor editor(&transport, "plugin.modMain.io-params.group-names");
    ASSERT_EQ(errorMessage(editor.init()), "");
    std::vector<std::string> sent;
    for (const auto& message : received())
        sent.push_back(hex(message.bytes));
    // Client 3: its id is 03 00 00 00; its first parameter listener 01 00 03 00.
    const std::vector<std::string> expected = {
        "19 00 00 00 03 00 00 00", "1A 00 00 00 03 00 00 00", "1B 00 00 00 03 00 00 00", "1C 00 00 00 03 00 00 00",
        "03 00 00 00 03 00 00 00",
        "05 00 00 00 24 00 00 00 " + hex(CBytesVector(std::begin("plugin.modMain.io-params.group-names"),
                                                      std::end("plugin.modMain.io-params.group-names") - 1))
            + " 01 00 03 00"};
    // Compares the whole list, so an extra, missing or reordered message fails. The length word 24
    // 00 00 00 is 36, the number of characters in the path.
    EXPECT_EQ(sent, expected);
    // Before any reply the client mirrors the defaults.
    const CAudioInterfaceClient& c = *editor.client;
    // All values are compared as one vector of doubles, so a failure prints the six side by side.
    // The order is internal channels, groups, inputs, outputs, side chain, sample rate.
    EXPECT_EQ(std::vector<double>({double(c.internalChannelCount), double(c.groupCount), double(c.inputChannelCount),
                                   double(c.outputChannelCount), double(c.sideChainChannelCount), c.sampleRate}),
              std::vector<double>({2, 2, 2, 2, 0, 44100}));
    // The group-names parameter never gets a valid description here.
    EXPECT_EQ(toStdString(c.getGroupName(0)), "1");
    // Without names a group is called by its index plus one. That also holds for index 7, though
    // the mirrored group count is only 2.
    EXPECT_EQ(toStdString(c.getGroupName(7)), "8");
}

TEST_F(CAudioInterfaceLinkTest, ReleaseUnregistersEachKindInAscendingIdOrder)
{
    // The listeners are declared in the test and the editor is destroyed before they are, so the
    // client does not outlive the objects it was given.
    CNoParamListener paramListener;
    CNoRegistryListener registryListener;
    int registryIds[2] = {};
    // Interleaved, so that only the release's own order sorts them.
    client().listenViz(-1, CString("v1"));
    // Ids are counted per kind, so the first parameter, registry and visualization listeners all
    // have the id 0x00020001. The message type is what tells them apart at the base.
    client().listenRegistry(CString("r1"), &registryListener, registryIds[0]);
    client().listenParam(CString("p1"), &paramListener);
    client().listenViz(3, CString("v2"));
    client().listenParam(CString("p2"), &paramListener);
    client().listenRegistry(CString("r2"), &registryListener, registryIds[1]);
    client().unlistenParam(0x12345); // never returned: sends nothing
    // Discards the six registrations, leaving only what the release sends for the comparison.
    received();
    // Destroying the editor destroys its client, and that sends one unregister message per
    // listener still held. client() is no longer usable from here on.
    editors[2].reset();
    std::vector<std::string> sent;
    for (const auto& message : received())
        sent.push_back(hex(message.bytes));
    // Parameters first (06), then registries (0A), then visualizations (16), with ids ascending
    // within each kind.
    EXPECT_EQ(sent, (std::vector<std::string>{"06 00 00 00 01 00 02 00", "06 00 00 00 02 00 02 00",
                                              "0A 00 00 00 01 00 02 00", "0A 00 00 00 02 00 02 00",
                                              "16 00 00 00 01 00 02 00", "16 00 00 00 02 00 02 00"}));
}

TEST(CAudioInterfaceIds, ClientInTheHighHalfCounterInTheLowAndNothingThatSpills)
{
    struct CCase {
        int client;
        int counter;
        int id;
    };
    // The cases sit on both sides of each limit. An id is client * 0x10000 + counter, with the
    // counter from 1 to 0xFFFF and the client from 0 to 0x7FFF; anything else gives -1. The
    // largest client still fits a positive int: 0x7FFF with counter 1 is 0x7FFF0001.
    const CCase cases[] = {
        {0, 1, 1},
        {2, 1, 0x00020001},
        {2, 0xFFFF, 0x0002FFFF},
        {2, 0x10000, -1}, // would be client 3's first id
        {2, 0, -1},
        {-1, 1, -1}, // would address every client
        {0x7FFF, 1, 0x7FFF0001},
        {0x8000, 1, -1}, // overflows 32 bits
    };
    for (const CCase& c : cases)
        EXPECT_EQ(makeId(c.client, c.counter), c.id) << c.client << " " << c.counter;
    // The way back: even with the counter at its maximum the high half is still 2.
    EXPECT_EQ(clientOfId(0x0002FFFF), 2);
}

TEST(CAudioInterfaceNoId, ClientWithoutAnIdRegistersNothing)
{
    // A connector without transport never gets an id.
    CLoopbackEditor editor(nullptr);
    // A missing transport is not an init error; the client exists and works, only without an id.
    ASSERT_EQ(errorMessage(editor.init()), "");
    EXPECT_EQ(editor.connector->getClientId(), -1);
    CNoParamListener listener;
    // Starts at 0, so the -1 expected below must have been written by listenRegistry.
    int registryId = 0;
    CNoRegistryListener registryListener;
    EXPECT_EQ(editor.client->listenParam(CString("p"), &listener), -1);
    editor.client->listenRegistry(CString("r"), &registryListener, registryId);
    EXPECT_EQ(registryId, -1);
    EXPECT_EQ(editor.client->listenViz(-1, CString("v")), -1);
    EXPECT_EQ(editor.client->createUndoData(CString("u"), false, 0), -1);
    // The refused calls leave nothing in the client's maps either, so there is no entry with id -1
    // that would share a key with the next refused one.
    EXPECT_TRUE(editor.client->getParamListeners().isEmpty());
    EXPECT_TRUE(editor.client->getRegistryListeners().isEmpty());
    EXPECT_TRUE(editor.client->getVizListeners().isEmpty());
}

// Base messages through the drain into the client.
class CAudioInterfaceDrainTest : public CAudioInterfaceLinkTest {
protected:
    // Writes the message and, if given, the record directly behind it, then sends both as one
    // buffer. The default record is an empty std::function, which must be tested before the call
    // because calling it would throw.
    template <class M>
    void sendToClient(const M& message, const std::function<void(COutputStream&)>& record = {})
    {
        CMemoryWriteBuffer out(MessageBlockSize);
        writeMessage(out, message);
        if (record)
            record(out);
        sendBytes(out);
    }
    // Sends bytes exactly as given. The tests need this for cut or contradictory messages, which
    // writeMessage would not produce.
    void sendRaw(const CBytes& bytes)
    {
        CBuffer<unsigned char> data;
        data.assign(bytes.bytes.data(), int(bytes.bytes.size()));
        base.connector->sendDataToClient(2, data);
    }
    void sendBytes(CMemoryWriteBuffer& out)
    {
        CBuffer<unsigned char> data;
        out.assignToBuffer(data, false);
        base.connector->sendDataToClient(2, data);
    }
    // Drains what the transport has queued for the third editor into its client. Until then the
    // messages sent above have no effect.
    void tick() { editors[2]->tick(); }
};

TEST_F(CAudioInterfaceDrainTest, RepliesUpdateTheMirroredValuesAndTheListeners)
{
    CNoParamListener paramListener;
    CNoRegistryListener registryListener;
    // Both listeners get the value 0x00020001, so this also shows that an id is looked up among
    // the listeners of the message's own kind.
    const int paramId = client().listenParam(CString("p"), &paramListener);
    int registryId = 0;
    client().listenRegistry(CString("r"), &registryListener, registryId);
    CHalfChange half;
    sendToClient(CUpdateInternalChannelCount{6});
    sendToClient(CUpdateGroupCount{3});
    sendToClient(CUpdateIOChannelCounts{1, 4, 2});
    sendToClient(CUpdateSampleRate{96000.0});
    // The fields are set one by one since names is filled through add; position and both names
    // must arrive together.
    CUpdateUndoHistory history;
    history.position = 1;
    history.names.add(CString("start"));
    history.names.add(CString("edit"));
    sendToClient(history);
    // An invalid description is still passed to the listener, which records "invalid"; the client
    // does not filter it out.
    sendToClient(CUpdateParamInfo{paramId}, [](COutputStream& out) { logWriteError(CAudioParamInfo().store(out)); });
    sendToClient(CUpdateParam{paramId}, [&](COutputStream& out) { logWriteError(half.change.store(out)); });
    // Sent without a change record and ahead of the registry messages. These still arrive, so an
    // unknown listener does not end the delivery.
    sendToClient(CUpdateParam{paramId + 5}); // a listener the client does not hold
    CUpdateRegistry registry;
    registry.listenerId = registryId;
    registry.list.factoryList = true;
    registry.list.registryId = CString("main");
    // Neither this nor factoryList above is left at its default, so both must really be carried
    // over to the callback.
    registry.list.currentIndex = -1;
    registry.list.names.add(CString("A"));
    sendToClient(registry);
    CAudioPresetBank bank;
    bank.name = CString("b");
    bank.presets.add(onePreset());
    sendToClient(CRegistryData{registryId, 4, true}, [](COutputStream& out) { logWriteError(onePreset().exportData(out)); });
    sendToClient(CRegistryData{registryId, 5, false}, [&](COutputStream& out) { logWriteError(bank.exportData(out)); });
    // Announces a preset, but the name's length is -1, so the import fails. It comes last, after
    // the two deliveries that must succeed.
    sendToClient(CRegistryData{registryId, 6, true}, [](COutputStream& out) { logWriteError(out.writeInt32(-1)); });
    EXPECT_EQ(client().internalChannelCount, 2); // nothing until the editor's tick
    tick();
    const CAudioInterfaceClient& c = client();
    EXPECT_EQ(std::vector<double>({double(c.internalChannelCount), double(c.groupCount), double(c.inputChannelCount),
                                   double(c.outputChannelCount), double(c.sideChainChannelCount), c.sampleRate}),
              std::vector<double>({6, 3, 1, 4, 2, 96000}));
    CFieldText historyText;
    historyText(c.undoHistory);
    EXPECT_EQ(historyText.text, "['start','edit']");
    EXPECT_EQ(c.undoHistoryPosition, 1);
    EXPECT_EQ(paramListener.infos, std::vector<std::string>{"invalid"});
    // One entry only: the change addressed to paramId + 5 was not handed to this listener.
    EXPECT_EQ(paramListener.changes, std::vector<double>{0.5});
    EXPECT_EQ(registryListener.changes, std::vector<std::string>{"true 'main' ['A'] -1"});
    // The preset that does not import (6) reaches no listener.
    EXPECT_EQ(registryListener.data, (std::vector<std::string>{"4 preset 'p' 1", "5 bank 'b' preset 'p' 1"}));
}

TEST_F(CAudioInterfaceDrainTest, HistoryCutShortKeepsWhatWasReadClosedByAnEmptyName)
{
    struct CCase {
        CBytes bytes;
        const char* names;
    };
    // Type 30, then position 3, the name count and the names. In the fourth case the list ends up
    // with two entries, not the count's 0x7FFFFFFF: reading stops at the first name the bytes
    // cannot supply.
    const CCase cases[] = {
        {CBytes().i32(30).i32(3), "['']"},                                    // before the count
        {CBytes().i32(30).i32(3).i32(2).str("a"), "['a','']"},                // inside the second name
        {CBytes().i32(30).i32(3).i32(-1), "['']"},                            // a negative count reads nothing
        {CBytes().i32(30).i32(3).i32(0x7FFFFFFF).str("a"), "['a','']"},      // a count the bytes cannot back
        {CBytes().i32(30).i32(3).i32(0), "[]"},                               // empty and whole
    };
    for (const CCase& c : cases) {
        // One message per tick, so a case that ends its delivery early takes no later case with
        // it.
        sendRaw(c.bytes);
        tick();
        CFieldText text;
        text(client().undoHistory);
        // The client is the same for all cases, so this also shows that each history replaces the
        // last one and does not add to it.
        EXPECT_EQ(text.text, c.names);
        // The position 3 is taken over only from the whole message, even though its list is empty.
        // In the other cases the client ends up at 0, not at the 3 that was sent.
        EXPECT_EQ(client().undoHistoryPosition, std::string(c.names) == "[]" ? 3 : 0);
    }
}

TEST_F(CAudioInterfaceDrainTest, UnknownTypesAreSkippedAndAShortMessageEndsItsDelivery)
{
    // One batch: messages queued from another thread, drained at one pump.
    auto deliverBatch = [&](std::vector<CBytes> batch) {
        // Calls the connector directly, past the transport. Off the main thread processBaseData
        // only queues the bytes, which lets several messages gather for one drain.
        std::thread worker([&] {
            for (const CBytes& bytes : batch) {
                CBuffer<unsigned char> data;
                data.assign(bytes.bytes.data(), int(bytes.bytes.size()));
                editors[2]->connector->processBaseData(data);
            }
        });
        // Joining first makes sure the whole batch is queued before the pump; otherwise the pump
        // could run between two messages and split the batch.
        worker.join();
        CEventQueue::getMainQueue().pump();
    };
    // Type 99 is unknown, and the rows end at 41. It is skipped as a whole, and the channel count
    // 5 behind it still arrives.
    deliverBatch({CBytes().i32(99), CBytes().i32(35).i32(5)});
    EXPECT_EQ(client().internalChannelCount, 5);
    deliverBatch({CBytes().i32(31), CBytes().i32(35).i32(7)}); // cut short after the type
    // Still 5: the short message ended the delivery, so the 7 queued behind it was dropped and
    // does not turn up later.
    EXPECT_EQ(client().internalChannelCount, 5);
    deliverBatch({CBytes().i32(35).i32(8)}); // a later delivery is handled again
    EXPECT_EQ(client().internalChannelCount, 8);
    // Without a visualization processor 40 is skipped; 34 changes no
    // mirrored value.
    deliverBatch({CBytes().i32(40).i32(0), CBytes().i32(34), CBytes().i32(36).i32(4)});
    EXPECT_EQ(client().internalChannelCount, 8);
    // The 4 was last in its batch, so it shows that neither 40 nor 34 ended the delivery.
    EXPECT_EQ(client().groupCount, 4);
}

TEST_F(CAudioInterfaceDrainTest, BaseDataFromAWorkerThreadWaitsForTheMainThreadsPump)
{
    CLoopbackClientConnector& connector = *editors[2]->connector;
    // Written only by the worker and read only after join, so it needs no lock.
    std::vector<size_t> sizesAfter;
    std::thread worker([&] {
        for (int count : {3, 5}) {
            const CBytes bytes = CBytes().i32(35).i32(count);
            CBuffer<unsigned char> data;
            data.assign(bytes.bytes.data(), int(bytes.bytes.size()));
            connector.processBaseData(data);
            // The size after the call: 0 means processBaseData took the bytes out of the caller's
            // buffer. The caller therefore fills a new buffer for each message.
            sizesAfter.push_back(size_t(data.getSize()));
        }
    });
    worker.join();
    EXPECT_EQ(sizesAfter, (std::vector<size_t>{0, 0}));
    // Still the default 2 although both messages have been handed over: the worker's calls did not
    // touch the client, which changes only in the pump on this thread.
    EXPECT_EQ(client().internalChannelCount, 2);
    CEventQueue::getMainQueue().pump();
    // Both in arrival order: the later count stays.
    EXPECT_EQ(client().internalChannelCount, 5);
}

} // namespace
} // namespace tul::test
