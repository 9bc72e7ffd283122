#pragma once

// Fixtures of the event tests: a listener class that records its calls and
// can be given something to do inside a handler, a bridge holder on the main
// thread's event queue, and a tree with a holder ("editor") below the root.

#include "CObjectTestSupport.h"
#include "TextTestSupport.h"

#include "Core/CObjectEventBridgeHandler.h"
#include "UI/Windows/CUIEventBridge.h"
#include "Platform/Events/CEventQueue.h"

#include <functional>
#include <map>
#include <thread>

namespace tul::test {

// One handler call: "<handler>:<listener name>", the calling thread and the
// parameter map as text.
struct CEventCall {
    std::string what;
    std::thread::id thread;
    std::map<std::string, std::string> params;
};

inline std::vector<CEventCall>& eventCalls()
{
    static std::vector<CEventCall> calls;
    return calls;
}

inline std::vector<std::string> callNames()
{
    std::vector<std::string> names;
    for (const CEventCall& call : eventCalls())
        names.push_back(call.what);
    return names;
}

inline std::map<std::string, std::string> paramsAsText(const CObject::CAttributeMap& params)
{
    std::map<std::string, std::string> result;
    for (const auto* entry = params.firstNode(); entry; entry = params.nextNode(entry)) {
        const CString* value = entry->value.getString();
        result[toStdString(entry->key)] = value ? toStdString(*value) : std::string("?");
    }
    return result;
}

// Handlers "on-ping" and "on-pong" (with parameters) and "on-plain" (without)
// record their call and then run `action` when one is set; "on-fail" records
// and fails while `failing` is set. releaseBridges and the destructor are
// recorded in probeJournal as "bridges:<name>" and "~<name>".
class CListener : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString("on-ping"), &_onPing);
        handlers.regEvent(CString("on-pong"), &_onPong);
        handlers.regEvent(CString("on-plain"), &_onPlain);
        handlers.regEvent(CString("on-fail"), &_onFail);
    }
    ~CListener() override { probeJournal().push_back(joined("~", name())); }
    void releaseBridges() override
    {
        probeJournal().push_back("bridges:" + name());
        CObject::releaseBridges();
    }

    [[nodiscard]] unsigned long onPing(CAttributeMap& params) { return record("ping", &params); }
    [[nodiscard]] unsigned long onPong(CAttributeMap& params) { return record("pong", &params); }
    [[nodiscard]] unsigned long onPlain() { return record("plain", nullptr); }
    [[nodiscard]] unsigned long onFail(CAttributeMap& params)
    {
        record("fail", &params);
        return failing ? TUL_NEW_ERROR(getFullName(), "@tulstr_CListener_onFail_Failed Handler failed.") : 0;
    }
    TUL_EVENT_PARAMS_THUNK(CListener, Ping)
    TUL_EVENT_PARAMS_THUNK(CListener, Pong)
    TUL_EVENT_THUNK(CListener, Plain)
    TUL_EVENT_PARAMS_THUNK(CListener, Fail)

    std::function<void()> action;
    bool failing = true;

private:
    std::string name() const { return toStdString(getFullName()); }
    // Always 0, so that a handler can end with it.
    unsigned long record(const char* handler, const CAttributeMap* params)
    {
        eventCalls().push_back({std::string(handler) + ":" + name(), std::this_thread::get_id(),
                                params ? paramsAsText(*params) : std::map<std::string, std::string>()});
        if (action) {
            // The action may release this object; it runs last.
            const std::function<void()> run = action;
            run();
        }
        return 0;
    }
};

// A bridge holder whose bridge posts to the main thread's event queue; the
// thread that creates it is its bridge thread.
class CTestBridgeHolder : public CObjectEventBridgeHandler {
public:
    CTestBridgeHolder() { makeBridgeHolder(bridge = new CUIEventBridge(this)); }
    ~CTestBridgeHolder() override { delete bridge; }

private:
    CUIEventBridge* bridge;
};

inline constexpr char ListenerTag[] = "test:listener";
inline constexpr char HolderTag[] = "test:bridge-holder";

inline void registerEventTestClasses()
{
    registerTestClasses();
    static CObjectHandlersList tables;
    if (CObject::Creators->findNode(CString(ListenerTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({ListenerTag, &CObject::createBound<CListener>, &CListener::registerHandlers}, tables), 0u);
    ASSERT_EQ(CObject::registerCreator({HolderTag, &CObject::createBound<CTestBridgeHolder>, &CObject::registerHandlers}, tables),
              0u);
}

// The tree: root (with its dispatcher) > "editor" (the bridge holder, made on
// this thread, which pumps the main queue) and "source" (a sender outside
// the editor).
class CEventTreeTest : public CTreeTest {
protected:
    void SetUp() override
    {
        registerEventTestClasses();
        CTreeTest::SetUp();
        eventCalls().clear();
        editor = add(root, "editor", HolderTag);
        source = add(root, "source");
    }
    void TearDown() override
    {
        CTreeTest::TearDown();
        CEventQueue::getMainQueue().pump();
    }

    CListener* addListener(CObject* parent, const char* name)
    {
        return dynamic_cast<CListener*>(add(parent, name, ListenerTag));
    }
    // A listener under the editor that listens to source's "change" with
    // the handler given.
    CListener* addEditorListener(const char* name, const char* handler = "on-ping")
    {
        CListener* listener = addListener(editor, name);
        listener->listenObject(source->getFullName(), CString("change"), CString(handler));
        return listener;
    }
    static int pump() { return CEventQueue::getMainQueue().pump(); }

    CObject* editor = nullptr;
    CObject* source = nullptr;
};

} // namespace tul::test
