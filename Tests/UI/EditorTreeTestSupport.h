#pragma once

// An editor tree for the tests of the editor library: a root with its own
// dispatcher and, below it, the event bridge object "ui" made on this
// thread (the one that pumps the main queue), plus a listener class that
// records the events it receives.

#include "../Core/CObjectEventsTestSupport.h"
#include "Core/CConsole.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Platform/Events/CEventQueue.h"
#include "UI/Windows/CStdEventBridge.h"
#include "UITestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tul::test {

// One received event: the listener's full name, the thread and the
// parameters as text.
struct CReceived {
    std::string listener;
    std::thread::id thread;
    std::map<std::string, std::string> params;
};

// Records every "on-event" it receives in `received`.
class CRecordingListener : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString("on-event"), &_onEvent);
    }
    [[nodiscard]] unsigned long onEvent(CAttributeMap& params)
    {
        received().push_back({toStdString(getFullName()), std::this_thread::get_id(), paramsAsText(params)});
        return 0;
    }
    TUL_EVENT_PARAMS_THUNK(CRecordingListener, Event)

    static std::vector<CReceived>& received()
    {
        static std::vector<CReceived> events;
        return events;
    }
};

inline constexpr char RecordingListenerTag[] = "test:recording-listener";

inline void registerEditorTestClasses()
{
    // Kept to the end of the process: the start-up's release frees the pool
    // that the tables live in, so they must never be destroyed.
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(RecordingListenerTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({RecordingListenerTag, &CObject::createBound<CRecordingListener>,
                                        &CRecordingListener::registerHandlers},
                                       *tables),
              0u);
}

// Whether a line captured by the log holds the text.
inline bool logged(const CLogCapture& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class CEditorTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerEditorTestClasses();
        CRecordingListener::received().clear();
        pump();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ui = dynamic_cast<CStdEventBridge*>(add(root, "ui", "ui:ui-event-bridge"));
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override
    {
        if (root)
            root->release();
        pump();
    }

    CObject* add(CObject* parent, const char* name, const char* tag = "core:object")
    {
        CObject* child = nullptr;
        const unsigned long error = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(error, 0u) << errorMessage(error);
        return child;
    }
    // A recording listener under "ui" that listens to the sender's event.
    CRecordingListener* addListener(const char* name, CObject* sender, const char* event)
    {
        auto* listener = dynamic_cast<CRecordingListener*>(add(ui, name, RecordingListenerTag));
        listener->listenObject(sender->getFullName(), CString(event), CString("on-event"));
        return listener;
    }
    static int pump() { return CEventQueue::getMainQueue().pump(); }
    static std::vector<CReceived>& received() { return CRecordingListener::received(); }

    CObject* root = nullptr;
    CStdEventBridge* ui = nullptr;
};

} // namespace tul::test
