/*
 * Checks on which thread, and when, events, bridged handler calls and bridged releases take
 * effect. Tests put listeners under the bridge holder "editor", send from source or call a bridged
 * method, and pump the main queue to run what was held back. Handlers fill eventCalls and releases
 * fill probeJournal; both keep their entries until cleared. pump() also counts queue entries that
 * end up calling no handler.
 */
#include "CObjectEventsTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

using CObjectEvents = CEventTreeTest;

// Joins before returning, so the send is complete and the captured references stay valid while the
// thread runs.
void sendFromWorker(CObject* sender, const char* event)
{
    std::thread worker([&] { EXPECT_EQ(sender->sendEvent(CString(event), false), 0u); });
    worker.join();
}

} // namespace

TEST_F(CObjectEvents, EventFromAnotherThreadRunsOnTheHoldersThreadAtThePump)
{
    CListener* knob = addEditorListener("knob");

    // On the holder's own thread the handler has run when sendEvent returns.
    ASSERT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"ping:editor.knob"}));
    eventCalls().clear();

    sendFromWorker(source, "change");
    // The worker has ended, so an empty list means the call was queued and did not run on the
    // worker's thread.
    EXPECT_TRUE(eventCalls().empty());
    EXPECT_EQ(pump(), 1);
    ASSERT_EQ(callNames(), (std::vector<std::string>{"ping:editor.knob"}));
    EXPECT_EQ(eventCalls()[0].thread, std::this_thread::get_id());
    const std::map<std::string, std::string> delivered = {
        {"event-name", "change"},
        {"listener", "editor.knob"},
        {"listener-id", std::to_string(knob->getNotifyId())},
        {"listener-proc", "on-ping"},
        {"sender", "source"},
    };
    EXPECT_EQ(eventCalls()[0].params, delivered);
}

TEST_F(CObjectEvents, ListenerReleasedOrReplacedBeforeThePumpGetsNothing)
{
    struct Case {
        const char* name;
        bool replace;
    };
    for (const Case c : {Case{"released", false}, Case{"replaced", true}}) {
        CListener* knob = addEditorListener("knob");
        sendFromWorker(source, "change");
        knob->release();
        CListener* newer = c.replace ? addEditorListener("knob") : nullptr;
        if (newer) {
            // The newer listener has taken over the exact full name, so a delivery that went by
            // name alone would reach it.
            ASSERT_EQ(toStdString(newer->getFullName()), "editor.knob");
        }

        CLogCapture log;
        EXPECT_EQ(pump(), 1) << c.name;
        EXPECT_TRUE(eventCalls().empty()) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name;
        if (newer)
            newer->release();
    }
}

TEST_F(CObjectEvents, AlwaysBridgedDeliveryWaitsForThePumpOnTheHoldersThread)
{
    addEditorListener("knob");
    // With false this would run at once, since the sender is already on the holder's thread; true
    // queues it regardless.
    ASSERT_EQ(source->sendEvent(CString("change"), true), 0u);
    EXPECT_TRUE(eventCalls().empty());
    pump();
    EXPECT_EQ(callNames(), (std::vector<std::string>{"ping:editor.knob"}));
}

TEST_F(CObjectEvents, RunEventBridgedRunsTheNamedHandlerLater)
{
    CListener* knob = addListener(editor, "knob");
    CObject::CAttributeMap params;
    knob->runEventBridged(CString(""), CString("on-pong"), params);
    CObject::CAttributeMap unknown;
    knob->runEventBridged(CString(""), CString("on-missing"), unknown);
    EXPECT_TRUE(eventCalls().empty());

    CLogCapture log;
    // Both calls are counted, but the one for the unregistered "on-missing" ends without a handler
    // call or a log line.
    EXPECT_EQ(pump(), 2);
    ASSERT_EQ(callNames(), (std::vector<std::string>{"pong:editor.knob"}));
    // There is no "event-name", as no event was sent, and "sender" is the empty name passed in.
    const std::map<std::string, std::string> delivered = {
        {"listener", "editor.knob"},
        {"listener-id", std::to_string(knob->getNotifyId())},
        {"listener-proc", "on-pong"},
        {"sender", ""},
    };
    EXPECT_EQ(eventCalls()[0].params, delivered);
    EXPECT_TRUE(log.lines.empty());

    // Outside any holder nothing is queued.
    CListener* outside = addListener(root, "outside");
    CObject::CAttributeMap more;
    outside->runEventBridged(CString(""), CString("on-pong"), more);
    EXPECT_EQ(pump(), 0);
}

TEST_F(CObjectEvents, ReleaseBridgedFromOwnHandlerReleasesOnALaterTurn)
{
    CListener* knob = addEditorListener("knob");
    // The handler is still running on this object when it asks for the release, so the object must
    // outlive the send.
    knob->action = [&] { knob->releaseBridged(); };
    ASSERT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(editor->getNamedChild(CString("knob")), knob);

    probeJournal().clear();
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(editor->getNamedChild(CString("knob")), nullptr);
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"bridges:editor.knob", "~editor.knob"}));
    // Its listen went with it.
    eventCalls().clear();
    EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_TRUE(eventCalls().empty());
}

TEST_F(CObjectEvents, DeferredReleaseLeavesANewerObjectOfTheSameName)
{
    CListener* knob = addListener(editor, "knob");
    // Leaves a release in the queue whose object is gone before the pump, while its name is in use
    // again.
    knob->releaseBridged();
    knob->release();
    CListener* newer = addListener(editor, "knob");
    ASSERT_EQ(newer->getFullName(), CString("editor.knob"));

    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(editor->getNamedChild(CString("knob")), newer);
}

// A root's full name is empty; a delivery to it still finds it.
TEST_F(CObjectEvents, ReleaseBridgedReachesAHolderThatIsTheRoot)
{
    // A second tree beside the fixture's, with the bridge holder itself as root. The test creates
    // it and so releases it at the end.
    CObject* top = CObject::createBound<CTestBridgeHolder>(&*CObject::DefHandlers);
    top->initRoot();
    top->setNotifyServer(new CNotifyServer);
    add(top, "window")->releaseBridged();
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(top->getChildCount(), 0);
    top->release();
}

TEST_F(CObjectEvents, ReleaseBridgedWithoutAHolderDoesNothing)
{
    CObject* plain = add(root, "plain");
    // With no holder above it the request is dropped: nothing is queued, and the object is not
    // released on the spot either.
    plain->releaseBridged();
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(root->getNamedChild(CString("plain")), plain);
}

TEST_F(CObjectEvents, ReleaseTakesBridgesFirstThenChildrenLastToFirst)
{
    CListener* parent = addListener(editor, "p");
    for (const char* name : {"a", "b", "c"})
        addListener(parent, name);
    probeJournal().clear();
    parent->release();
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"bridges:editor.p", "bridges:editor.p.c", "~editor.p.c",
                                                        "bridges:editor.p.b", "~editor.p.b", "bridges:editor.p.a",
                                                        "~editor.p.a", "~editor.p"}));
}

// Several threads send one event while the holder's thread adds and releases
// other listeners of it; every send reaches the stable listener once, and
// nothing reaches a listener released before the pump.
TEST_F(CObjectEvents, ConcurrentSendsAndListenChangesDeliverEverySendOnce)
{
    constexpr int Workers = 4;
    constexpr int SendsPerWorker = 50;
    addEditorListener("knob");

    std::vector<std::thread> workers;
    for (int w = 0; w < Workers; ++w)
        workers.emplace_back([this] {
            for (int i = 0; i < SendsPerWorker; ++i)
                EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
        });
    // Runs while the workers send, so some sends may queue an entry for a "passing" listener,
    // which is released before the pump below can run it.
    for (int i = 0; i < SendsPerWorker; ++i)
        addEditorListener("passing")->release();
    for (std::thread& worker : workers)
        worker.join();

    // The count is not checked, since entries for "passing" listeners depend on timing. Only the 4
    // * 50 = 200 calls to knob are fixed.
    pump();
    EXPECT_EQ(eventCalls().size(), size_t(Workers * SendsPerWorker));
    for (const CEventCall& call : eventCalls())
        ASSERT_EQ(call.what, "ping:editor.knob");
}
