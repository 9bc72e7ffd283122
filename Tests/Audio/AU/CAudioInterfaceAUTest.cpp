// The editor link over custom properties: the base connector's ids, queues
// and property routing, and editors whose client connectors reach it only
// through the host calls.

#include "LinkComponentSupport.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

using namespace AudioInterfaceAU;

// Tests both ends of the link. The first tests play the client by hand on a bare CLinkBase:
// reading the attach property takes an id, reading the size property at base plus id tells the
// length of the next message, and reading the data property with that length as its element takes
// the message off the queue. Writes at the client range plus id carry requests the other way. The
// fixture tests then run whole CLinkEditor objects against the same base, with a virtual clock
// deciding when they poll.
std::vector<uint8_t> int32Bytes(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t value : values) {
        uint8_t field[4];
        storeUInt32LE(field, uint32_t(value));
        bytes.insert(bytes.end(), field, field + 4);
    }
    return bytes;
}

TEST(CAudioInterfaceBaseConnectorAU, PropertyInformationByRange)
{
    CLinkBase base;
    struct CCase {
        AudioUnitPropertyID id;
        AudioUnitElement element;
        UInt32 size;
        bool writable;
    };
    // For the two data ranges the element carries the byte count, so the size comes back as the
    // element: 12 gives 12, 7 gives 7. The attach, detach and size properties hold one 32-bit
    // integer and answer 4 whatever the element, as the row with element 9 shows.
    const CCase cases[] = {
        {AttachClientProperty, 0, 4, false}, {DetachClientProperty, 0, 4, true},
        {ClientDataProperty + 3, 12, 12, true}, {ClientDataProperty + 4999, 7, 7, true},
        {BaseDataProperty + 3, 12, 12, false}, {BaseDataSizeProperty + 3, 9, 4, false},
        {BaseDataSizeProperty + 9000, 0, 4, false},
    };
    for (const CCase& c : cases) {
        UInt32 size = 0;
        // Neither 0 nor 1, so a row that expects false fails if the call leaves the flag
        // untouched.
        Boolean writable = 2;
        ASSERT_EQ(base.connector->getLinkPropertyInfo(c.id, c.element, size, writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(bool(writable), c.writable) << c.id;
    }
    UInt32 size = 0;
    Boolean writable = false;
    EXPECT_EQ(base.connector->getLinkPropertyInfo(63999, 0, size, writable), kAudioUnitErr_InvalidProperty);
}

TEST(CAudioInterfaceBaseConnectorAU, IdsCountUpWrapSkippingAttachedOnesAndRunOut)
{
    CLinkBase base;
    base.open();
    // The read has a side effect: each one attaches a new client and answers its id.
    EXPECT_EQ(base.readInt(AttachClientProperty), 0);
    EXPECT_EQ(base.readInt(AttachClientProperty), 1);
    EXPECT_EQ(base.readInt(AttachClientProperty), 2);
    // Freeing 0 does not make it the next id. The count goes on at 3, and 0 returns only once the
    // ids up to ClientIdCount - 1 are used.
    EXPECT_EQ(base.write(DetachClientProperty, 0, int32Bytes({0})), noErr);
    for (int expected = 3; expected < ClientIdCount; ++expected)
        ASSERT_EQ(base.connector->attachClientConnector(), expected);
    EXPECT_EQ(base.readInt(AttachClientProperty), 0) << "the freed id, after the wrap";
    // Every id is attached now: one round, then a refusal.
    OSStatus status = noErr;
    EXPECT_EQ(base.readInt(AttachClientProperty, &status), -1);
    EXPECT_EQ(status, kAudioUnitErr_InvalidPropertyValue);
    // With 7 the only free id, the next attach has to pass over the attached ones to find it.
    base.connector->detachClientConnector(7);
    EXPECT_EQ(base.readInt(AttachClientProperty), 7);
    EXPECT_EQ(base.write(DetachClientProperty, 0, {7, 0, 0}), kAudioUnitErr_InvalidPropertyValue) << "3 bytes";
}

TEST(CAudioInterfaceBaseConnectorAU, BroadcastQueuesInIdOrderAndOnlyAttachedIdsGetQueues)
{
    CLinkBase base;
    base.open();
    const int first = base.readInt(AttachClientProperty);
    const int second = base.readInt(AttachClientProperty);
    // The broadcast makes one queue for each attached client. The message to the second joins the
    // queue it already has and the one to 7 is dropped, which leaves two queues.
    base.send(-1, "to all");
    base.send(second, "to the second");
    base.send(7, "to nobody");
    EXPECT_EQ(base.connector->getPendingQueueCount(), 2);
    // Reads for ids that no client holds answer nothing and make no queue.
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + 7), 0);
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + 4999), 0);
    // The room matches the requested 6 bytes, so the refusal comes from the id and not from the
    // size.
    std::vector<uint8_t> room(6);
    EXPECT_EQ(base.read(BaseDataProperty + 7, 6, room), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(base.connector->getPendingQueueCount(), 2);

    EXPECT_EQ(base.drain(first), std::vector<std::string>{"to all"});
    EXPECT_EQ(base.drain(second), (std::vector<std::string>{"to all", "to the second"}));
    // A client that never polls keeps everything until it detaches.
    base.send(-1, "kept");
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + first), 4);
    // Detaching drops the client's queue with the unread message in it; the one queue left is the
    // second client's, holding its own copy of "kept".
    base.connector->detachClientConnector(first);
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + first), 0);
    EXPECT_EQ(base.connector->getPendingQueueCount(), 1);
}

TEST(CAudioInterfaceBaseConnectorAU, NothingIsQueuedBeforeTheHostInstance)
{
    CLinkBase base;
    // Attached by a direct call, because the property calls need the instance that open() makes.
    // The id is valid from here on, so the missing instance is what drops the two early messages.
    const int client = base.connector->attachClientConnector();
    base.send(client, "early");
    base.send(-1, "early too");
    EXPECT_EQ(base.connector->getPendingQueueCount(), 0);
    base.open();
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + client), 0);
    base.send(client, "late");
    EXPECT_EQ(base.drain(client), std::vector<std::string>{"late"});
}

TEST(CAudioInterfaceBaseConnectorAU, AMessageReadWithTheWrongSizeFailsAndIsLost)
{
    CLinkBase base;
    base.open();
    const int client = base.readInt(AttachClientProperty);
    base.send(client, "abc");
    base.send(client, "defg");
    std::vector<uint8_t> room(3);
    // Too little room is refused before the read, which keeps the message.
    EXPECT_EQ(base.read(BaseDataProperty + client, 4, room), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + client), 3);
    // Now the room fits the requested 4 bytes, but the next message has 3. This read gets as far
    // as the queue, so "abc" is taken off and lost, and the drain below finds only "defg".
    room.assign(4, 0);
    EXPECT_EQ(base.read(BaseDataProperty + client, 4, room), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(base.drain(client), std::vector<std::string>{"defg"});
    EXPECT_EQ(base.read(BaseDataProperty + client, 4, room), kAudioUnitErr_InvalidPropertyValue) << "none left";
}

TEST(CAudioInterfaceBaseConnectorAU, WritesRunOnlyForAttachedIdsAndCarryTheWriterToTheSenderCheck)
{
    // The argument gives this base an interface base to run the requests; a later test shows the
    // refusal without one.
    CLinkBase base(true);
    base.open();
    const int first = base.readInt(AttachClientProperty);
    const int second = base.readInt(AttachClientProperty);
    // Eight bytes: the request code, then the id of the client that asks. The base compares that
    // id with the one in the property written to.
    const auto requestHistory = [](int client) { return int32Bytes({AudioInterface::RequestUndoHistory, client}); };
    const auto write = [&](AudioUnitPropertyID id, const std::vector<uint8_t>& bytes) {
        // The element must equal the byte count, so the helper derives it from the bytes.
        return base.write(id, UInt32(bytes.size()), bytes);
    };

    EXPECT_EQ(write(ClientDataProperty + second, requestHistory(second)), noErr);
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + first), 0);
    ASSERT_GT(base.readInt(BaseDataSizeProperty + second), 0) << "the reply to the writer";
    // Empties the reply queue, so that the zero sizes checked after each refused write show that
    // no reply was made.
    ASSERT_EQ(base.drain(second).size(), 1u);

    struct CCase {
        const char* what;
        AudioUnitPropertyID id;
        std::vector<uint8_t> bytes;
        AudioUnitElement element;
    };
    const std::vector<uint8_t> own = requestHistory(second);
    // Each row departs from the accepted write above in one respect. In the first, the second
    // client names the first one; a reply sent there would show in the first client's queue.
    const CCase refused[] = {
        {"naming another client", ClientDataProperty + second, requestHistory(first), 8},
        {"from an id no client holds", ClientDataProperty + 9, requestHistory(9), 8},
        {"from the message range", BaseDataProperty + second, own, 8},
        {"with the element not the size", ClientDataProperty + second, own, 9},
        {"cut short", ClientDataProperty + second, {3, 0, 0, 0}, 4},
    };
    for (const CCase& c : refused) {
        EXPECT_EQ(base.write(c.id, c.element, c.bytes), kAudioUnitErr_InvalidPropertyValue) << c.what;
        EXPECT_EQ(base.readInt(BaseDataSizeProperty + first), 0) << c.what;
        EXPECT_EQ(base.readInt(BaseDataSizeProperty + second), 0) << c.what;
    }
}

TEST(CAudioInterfaceBaseConnectorAU, WithoutAnInterfaceBaseEveryMessageIsRefused)
{
    CLinkBase base;
    base.open();
    const int client = base.readInt(AttachClientProperty);
    // The same form of request that is accepted when an interface base is present, so its absence
    // is the only reason for the refusal.
    const std::vector<uint8_t> bytes = int32Bytes({AudioInterface::RequestUndoHistory, client});
    EXPECT_EQ(base.write(ClientDataProperty + client, 8, bytes), kAudioUnitErr_InvalidPropertyValue);
}

// The member order matters: unit is initialised by base.open(), so base must be declared before
// it. Editors are locals of the test bodies and so are destroyed before the base and the clock.
class CAudioInterfaceClientConnectorAUTest : public ::testing::Test {
protected:
    CVirtualTicks ticks;
    CLinkBase base;
    AudioUnit unit = base.open();
};

TEST_F(CAudioInterfaceClientConnectorAUTest, EditorsAttachDrainAtEachTickAndDetachOnceAtRelease)
{
    CLinkEditor first(unit);
    CLinkEditor second(unit);
    ASSERT_EQ(errorMessage(first.init()), "");
    ASSERT_EQ(errorMessage(second.init()), "");
    EXPECT_EQ(first.connector->getClientId(), 0);
    EXPECT_EQ(second.connector->getClientId(), 1);
    EXPECT_NE(first.connector->getNamedChild(CString("timer")), nullptr);
    // Their first requests reached the base, which has no interface base
    // here and refused them.
    EXPECT_EQ(base.host.writes.front(), ClientDataProperty + 0);

    for (int i = 0; i < 3; ++i) {
        CBuffer<unsigned char> message = vizMessage(i, 0);
        base.connector->sendDataToClient(-1, message);
    }
    CBuffer<unsigned char> own = vizMessage(9, 1);
    base.connector->sendDataToClient(1, own);
    EXPECT_TRUE(first.recorder.received.empty()) << "nothing before the tick";
    // One tick empties the whole queue, not one message per tick: the first editor gets three
    // messages and the second four, its own last because it was sent last.
    ticks.tick();
    EXPECT_EQ(first.recorder.received, (std::vector<std::string>{"0.0", "1.0", "2.0"}));
    EXPECT_EQ(second.recorder.received, (std::vector<std::string>{"0.0", "1.0", "2.0", "9.1"}));
    EXPECT_EQ(base.readInt(BaseDataSizeProperty + 0), 0);

    // Forgets the writes made during init, so that the list compared next holds only what release
    // wrote.
    base.host.writes.clear();
    first.release();
    EXPECT_EQ(base.host.writes, std::vector<AudioUnitPropertyID>{DetachClientProperty});
    CBuffer<unsigned char> later = vizMessage(3, 0);
    base.connector->sendDataToClient(-1, later);
    EXPECT_EQ(base.connector->getPendingQueueCount(), 1) << "the first editor's id is gone";
    ticks.tick();
    EXPECT_EQ(second.recorder.received.back(), "3.0");
}

TEST_F(CAudioInterfaceClientConnectorAUTest, InitFailuresLeaveNoIdAndReleaseWritesNothing)
{
    struct CCase {
        const char* what;
        bool withVariable;
        bool nullUnit;
        UInt32 attachSize;
        int takenIds; // ids attached before, of 5000
        const char* message;
    };
    // Each row fails at a different point of init: finding the variable, calling the instance,
    // getting a free id, and reading a full 4-byte id. Codes print as signed 16-bit numbers:
    // 0x8001 is 32769, less 65536 is -32767.
    const CCase cases[] = {
        {"no variable", false, false, 4, 0, "'AudioUnitVarPtr' variable not defined!"},
        // A closed or null instance: badComponentInstance, whose low 16 bits are 0x8001.
        {"no instance", true, true, 4, 0, "Unable to request client id property (error -32767)."},
        {"ids all taken", true, false, 4, ClientIdCount, "Unable to request client id property (error -10851)."},
        {"a short id", true, false, 2, 0, "Unable to acquire a client id from the base connector!"},
    };
    for (const CCase& c : cases) {
        // A fresh base for each row, since the row that takes all the ids would make the attach of
        // a later row fail.
        CLinkBase other;
        AudioUnit otherUnit = other.open();
        for (int i = 0; i < c.takenIds; ++i)
            other.connector->attachClientConnector();
        other.host.attachSize = c.attachSize;
        CLogCapture log;
        CLinkEditor editor(c.nullUnit ? nullptr : otherUnit, c.withVariable);
        const std::vector<std::string> lines = takeErrorLines(editor.init());
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines[0], c.message) << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The first line is the message, the second the place it came from.
        EXPECT_EQ(lines[1].rfind("Audio/AU/CAudioInterfaceAU(", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("// editor.interface-client-connector"), std::string::npos) << lines[1];
        if (!c.withVariable) {
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(log.lines[0].rfind("attr not found: AudioUnitVarPtr (pointer)", 0), 0u) << log.lines[0];
        }
        EXPECT_EQ(editor.connector->getClientId(), -1) << c.what;
        // An editor that got no id must not write a detach at release, so the list has to be empty
        // beforehand for the check to mean anything.
        other.host.writes.clear();
        editor.release();
        EXPECT_TRUE(other.host.writes.empty()) << c.what;
    }
}

TEST_F(CAudioInterfaceClientConnectorAUTest, TickErrorsEndTheTickAndTheNextTickDrains)
{
    CLinkEditor editor(unit);
    ASSERT_EQ(errorMessage(editor.init()), "");
    CBuffer<unsigned char> message = vizMessage(1, 2);
    base.connector->sendDataToClient(-1, message);

    // The size is asked first, so this error ends the poll before the message is read and leaves
    // it queued.
    base.host.sizeReadStatus = kAudioUnitErr_InvalidProperty;
    std::vector<std::string> lines = takeErrorLines(editor.connector->onTimer());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to request data size property (error -10879).");
    base.host.sizeReadStatus = noErr;
    // 0xD5E5 is 54757, less 65536 is -10779; the bit above the low 16 does not show in the
    // message.
    base.host.dataReadStatus = static_cast<OSStatus>(0x00010000 | 0xD5E5); // only the low 16 bits count
    lines = takeErrorLines(editor.connector->onTimer());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to request data (error -10779).");

    // Through the timer the error is logged with one more location line,
    // and the timer goes on.
    base.host.dataReadStatus = kAudioUnitErr_InvalidPropertyValue;
    {
        CLogCapture log;
        ticks.tick();
        ASSERT_GE(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[0], "Unable to request data (error -10851).");
    }
    base.host.dataReadStatus = noErr;
    ticks.tick();
    // The message outlived the failed polls, because the host's error came back in place of the
    // read that would have taken it off the queue. It arrives once.
    EXPECT_EQ(editor.recorder.received, std::vector<std::string>{"1.2"});
}

} // namespace
} // namespace tul::test
