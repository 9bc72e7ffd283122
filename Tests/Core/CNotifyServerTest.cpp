/*
 * Checks how a notify server passes a named event from a sender to its listeners: which handlers
 * run, in what order, with which parameters, and when. The shared fixture supplies the tree with
 * its root, editor and source objects. Handlers leave their calls in eventCalls(), which a test
 * clears before it counts a further send. A send with false as its last argument has run its
 * handlers by the time it returns, while a send by id leaves them waiting for pump().
 */
#include "CObjectEventsTestSupport.h"

#include <algorithm>

using namespace tul;
using namespace tul::test;

namespace {

using CNotifyServerDispatch = CEventTreeTest;

// Looks the id up while holding IdSync. The comparison is finished before the keeper lets go, and
// only a bool leaves the function, so no node pointer is used outside the lock.
bool isRegistered(int serverId)
{
    CCriticalRegionKeeper keeper(*CNotifyServer::IdSync);
    return CNotifyServer::NotifyServers->findNode(serverId) != nullptr;
}

// Listeners of one sender are called in this order.
void sortByAddress(std::vector<CListener*>& listeners)
{
    std::sort(listeners.begin(), listeners.end(), [](CListener* x, CListener* y) {
        // Compares as integers because the language leaves the order of pointers to unrelated
        // objects unspecified.
        return reinterpret_cast<uintptr_t>(x) < reinterpret_cast<uintptr_t>(y);
    });
}

} // namespace

TEST_F(CNotifyServerDispatch, DispatcherLivesExactlyAsLongAsItsRoot)
{
    CObject* other = new CObject;
    other->initRoot();
    other->setNotifyServer(new CNotifyServer);
    // Kept as a number because the object itself is gone when the id is used again below.
    const int otherId = other->getNotifyServerId();
    EXPECT_GT(otherId, root->getNotifyServerId());
    EXPECT_TRUE(isRegistered(otherId));

    // Releasing an object below the root leaves the dispatcher alone.
    add(other, "child")->release();
    EXPECT_TRUE(isRegistered(otherId));
    // Dispatchers are still registered, so the registry stays, and the lookups that follow depend
    // on it.
    EXPECT_FALSE(CNotifyServer::releaseRegistry());

    other->release();
    EXPECT_FALSE(isRegistered(otherId));
    // A send to the gone tree by id reaches nothing.
    CObject::CAttributeMap params;
    // Neither sender nor event name is added to the map, which shows that the send stopped before
    // it prepared any parameters.
    CNotifyServer::sendEventById(otherId, CString("dialog"), CString("change"), params);
    EXPECT_TRUE(params.isEmpty());
}

TEST_F(CNotifyServerDispatch, ParamsGainSenderAndEventNameOnlyOnceTheEventHasListeners)
{
    addEditorListener("knob");
    struct Case {
        const char* sender;
        const char* event;
        std::map<std::string, std::string> params;
    };
    // The second case has a sender nobody listens to, yet its map is filled: what counts is that
    // "change" has a listener at all, here one for "source". The journal therefore stays empty in
    // both cases.
    const Case cases[] = {
        {"source", "never-listened", {}},
        {"editor", "change", {{"event-name", "change"}, {"sender", "editor"}}},
    };
    for (const Case& c : cases) {
        CObject::CAttributeMap params;
        EXPECT_EQ(root->getNotifyServer()->sendEvent(CString(c.sender), CString(c.event), params, false), 0u);
        EXPECT_EQ(paramsAsText(params), c.params) << c.event;
    }
    EXPECT_TRUE(eventCalls().empty());
}

TEST_F(CNotifyServerDispatch, SynchronousListenersRunInAddressOrderWithTheCallersMap)
{
    std::vector<CListener*> listeners = {addEditorListener("a"), addEditorListener("b"), addEditorListener("c")};
    // The addresses differ from run to run, so the expected order is worked out from the sorted
    // list and not from the order of creation.
    sortByAddress(listeners);
    std::vector<std::string> expected;
    for (CListener* listener : listeners)
        expected.push_back("ping:" + toStdString(listener->getFullName()));
    // The call is already in the journal when the action runs, so back() is the first listener's
    // own entry. The extra key must show up neither in the second call nor in the caller's map.
    listeners[0]->action = [] { eventCalls().back().params["added"] = "x"; };

    CObject::CAttributeMap params;
    params.insertNode(CString("value"))->value.setInt(7);
    EXPECT_EQ(source->sendEvent(CString("change"), params, false), 0u);
    EXPECT_EQ(callNames(), expected);
    const std::map<std::string, std::string> seen = {{"event-name", "change"}, {"sender", "source"}, {"value", "7"}};
    EXPECT_EQ(eventCalls()[1].params, seen);
    EXPECT_EQ(paramsAsText(params), seen);
}

TEST_F(CNotifyServerDispatch, SecondListenKeepsFirstHandlerButRegisterListenerReplaces)
{
    CListener* knob = addEditorListener("knob", "on-ping");
    // Same listener, sender and event as before: this listen neither replaces on-ping nor adds a
    // second call.
    knob->listenObject(CString("source"), CString("change"), CString("on-pong"));
    ASSERT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"ping:editor.knob"}));

    CEventHandler pong;
    pong.paramHandler = &CListener::_onPong;
    pong.takesParams = true;
    // Goes to the dispatcher directly, so the handler is filled in by hand. The entry is replaced,
    // not added to, which is why the next send gives one pong and no ping.
    root->getNotifyServer()->registerListener(knob, pong, CString("on-pong"), CString("source"), CString("change"));
    eventCalls().clear();
    ASSERT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"pong:editor.knob"}));
}

TEST_F(CNotifyServerDispatch, UnknownHandlerNameIsLoggedAndDeclaresNothing)
{
    CListener* knob = addListener(editor, "knob");
    CLogCapture log;
    knob->listenObject(CString("source"), CString("change"), CString("on-missing"));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Event handler 'on-missing' not found in listenObject(). // editor.knob"}));
    // The name stays free for a listen with a real handler.
    knob->listenObject(CString("source"), CString("change"), CString("on-plain"));
    ASSERT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"plain:editor.knob"}));

    // Running an unknown handler by name is no error either; the one call in the journal is from
    // the send above.
    EXPECT_EQ(knob->runEvent(CString("on-missing")), 0u);
    EXPECT_EQ(eventCalls().size(), 1u);
}

TEST_F(CNotifyServerDispatch, FailingHandlerEndsTheDispatchWithLocationLines)
{
    std::vector<CListener*> listeners = {addEditorListener("a", "on-fail"), addEditorListener("b", "on-fail"),
                                         addEditorListener("c", "on-fail")};
    sortByAddress(listeners);
    // After sorting, only the middle listener fails: the first runs, the second ends the dispatch
    // and the third is never reached.
    listeners[0]->failing = false;
    listeners[2]->failing = false;

    const unsigned long error = source->sendEvent(CString("change"), false);
    ASSERT_NE(error, 0u);
    const CErrorCodeInfo* info = errorInfo(error);
    // The lines are copied before isError() gets the code, so the checks below no longer touch
    // info.
    std::vector<std::string> lines;
    for (int i = 0; i < info->getLineCount(); ++i)
        lines.push_back(toStdString(info->getLine(i)));
    isError(error);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Handler failed.");
    // The dispatcher's line, then the sender's on top.
    EXPECT_EQ(lines[lines.size() - 2].rfind("Core/CNotifyServer(", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back().rfind("Core/CObject(", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("// source"), std::string::npos) << lines.back();
    // The failing call is counted too, as it was journaled before it returned its error.
    EXPECT_EQ(callNames().size(), 2u);

    // The event's state is clean afterwards.
    listeners[1]->failing = false;
    eventCalls().clear();
    EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames().size(), 3u);
}

TEST_F(CNotifyServerDispatch, ChangesDuringADispatchAffectOnlyCallsNotYetMade)
{
    std::vector<CListener*> listeners = {addEditorListener("a"), addEditorListener("b"), addEditorListener("c")};
    sortByAddress(listeners);
    CListener* first = listeners[0];
    const std::string firstCall = "ping:" + toStdString(first->getFullName());
    CListener* late = addListener(editor, "late");

    struct Case {
        const char* name;
        std::function<void()> inFirstHandler;
        std::vector<std::string> calledNow;
    };
    // The cases build on each other: the third listener is gone after the first case and the
    // second after the next. The names are read while the table is built, so no case touches a
    // released listener for its expected text.
    const Case cases[] = {
        {"unlisten the third",
         [&] { listeners[2]->unlistenObject(CString("source"), CString("change")); },
         {firstCall, "ping:" + toStdString(listeners[1]->getFullName())}},
        {"release the second", [&] { listeners[1]->release(); }, {firstCall}},
        {"listen a new one", [&] { late->listenObject(CString("source"), CString("change"), CString("on-ping")); },
         {firstCall}},
    };
    for (const Case& c : cases) {
        first->action = c.inFirstHandler;
        eventCalls().clear();
        EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
        EXPECT_EQ(callNames(), c.calledNow) << c.name;
    }
    // The new listen counts from the next dispatch on, in address order
    // with the first.
    first->action = nullptr;
    eventCalls().clear();
    EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
    std::vector<CListener*> stillListening = {first, late};
    sortByAddress(stillListening);
    std::vector<std::string> expected;
    for (const CListener* listener : stillListening)
        expected.push_back("ping:" + toStdString(listener->getFullName()));
    EXPECT_EQ(callNames(), expected);
}

TEST_F(CNotifyServerDispatch, NestedSendCompletesBeforeTheOuterDispatchGoesOn)
{
    std::vector<CListener*> listeners = {addEditorListener("a"), addEditorListener("b")};
    sortByAddress(listeners);
    int depth = 0;
    listeners[0]->action = [&] {
        // Only the outermost call sends again. The nested dispatch finds depth at 1 and runs both
        // listeners through, so the order is outer a, nested a, nested b, outer b.
        if (depth++ == 0) {
            EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
        }
    };
    const std::string a = "ping:" + toStdString(listeners[0]->getFullName());
    const std::string b = "ping:" + toStdString(listeners[1]->getFullName());

    EXPECT_EQ(source->sendEvent(CString("change"), false), 0u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{a, a, b, b}));
}

TEST_F(CNotifyServerDispatch, ListenerWithoutBridgeHolderIsNeverCalled)
{
    // Directly under the root: no holder above it, as in an instance's tree.
    CListener* outside = addListener(root, "outside");
    outside->listenObject(CString("source"), CString("change"), CString("on-ping"));
    // Tries both ways of sending, so that neither a direct call nor a queued one reaches the
    // listener.
    for (bool alwaysBridged : {false, true}) {
        EXPECT_EQ(source->sendEvent(CString("change"), alwaysBridged), 0u);
    }
    // Gives a queued call the chance to run; without it the empty journal would say nothing about
    // the bridged send.
    pump();
    EXPECT_TRUE(eventCalls().empty());
}

TEST_F(CNotifyServerDispatch, SendByIdGoesThroughTheBridgeEvenOnTheBridgeThread)
{
    addEditorListener("knob");
    CObject::CAttributeMap params;
    CNotifyServer::sendEventById(root->getNotifyServerId(), CString("source"), CString("change"), params);
    // The test pumps on this same thread, yet nothing has run so far. The caller's map already
    // names the handler, because that entry is added when the call is queued.
    EXPECT_TRUE(eventCalls().empty());
    EXPECT_EQ(paramsAsText(params)["listener-proc"], "on-ping");

    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"ping:editor.knob"}));
}
