/*
 * Checks how the event bridge takes an event to the main thread: it stores a copy of the
 * parameters under a number, posts that number to its window, and the pump finds and runs the
 * stored event. Delivery uses the number up, while a failed post or the release of the tree drops
 * the stored copy unrun. The fixture's ui node has a bridge of its own, and its recording
 * listeners note the parameters and the thread of each event.
 */
#include "../EditorTreeTestSupport.h"

#include "Core/CSystem.h"
#include "UI/Windows/CUIEventBridge.h"

#include <atomic>

using namespace tul;
using namespace tul::test;

namespace {

using CUIEventBridgeTest = CEditorTreeTest;

CObject::CAttributeMap oneParam(const char* key, const char* value)
{
    CObject::CAttributeMap params;
    params.insertNode(CString(key))->value.setString(CString(value));
    return params;
}

TEST_F(CUIEventBridgeTest, AnEventBridgedOnTheMainThreadRunsAtTheNextPumpWithTheMapAsItWasSent)
{
    CObject* source = add(root, "source");
    addListener("knob", source, "change");
    CObject::CAttributeMap params = oneParam("value", "first");
    // The last argument asks for the bridge even though the call is made on the main thread.
    ASSERT_EQ(source->sendEvent(CString("change"), params, true), 0u);
    EXPECT_TRUE(received().empty()) << "not inside the sending call";
    // One value is changed and one key added after sending; a bridge that kept a reference to the
    // map would deliver both.
    params.insertNode(CString("value"))->value.setString(CString("changed"));
    params.insertNode(CString("extra"))->value.setString(CString("x"));
    pump();
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].listener, "ui.knob");
    EXPECT_EQ(received()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(received()[0].params.at("value"), "first");
    EXPECT_FALSE(received()[0].params.contains("extra"));
    pump();
    EXPECT_EQ(received().size(), 1u) << "delivered once";
}

TEST_F(CUIEventBridgeTest, NumbersStartAtZeroAndADeliveredNumberPostedAgainDoesNothing)
{
    CObject* source = add(root, "source");
    addListener("knob", source, "change");
    CUIEventBridge& bridge = *ui->getBridge();
    ASSERT_EQ(source->sendEvent(CString("change"), true), 0u);
    pump();
    ASSERT_EQ(received().size(), 1u);
    // The first number was 0: announcing it again finds nothing.
    const EventTargetRef target = CWindowSystem::get().getWindowEventTarget(bridge.getWindow());
    // Announces the number through the window, as a post would; the next check hands it straight
    // to the handler. Both return 0, since an unknown number is no error.
    ASSERT_EQ(CSystem::sendEvent(target, CSystem::EventClass, CUIEventBridge::EventKind, CSystem::EventIndexParam, 0), 0u);
    EXPECT_EQ(bridge.handleEvent(0), 0u);
    pump();
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(bridge.getPendingCount(), 0);
}

TEST_F(CUIEventBridgeTest, AListenerReleasedOrReplacedBeforeDeliveryGetsNothing)
{
    CObject* source = add(root, "source");
    for (bool replace : {false, true}) {
        addListener("knob", source, "change")->release();
        ASSERT_EQ(source->sendEvent(CString("change"), true), 0u);
        CRecordingListener* newer = nullptr;
        if (replace) {
            // The newcomer stands under the full name of the released listener but was never
            // attached to the source, so it would get the event only if delivery went by name.
            newer = dynamic_cast<CRecordingListener*>(add(ui, "knob", RecordingListenerTag));
            ASSERT_EQ(toStdString(newer->getFullName()), "ui.knob");
        }
        pump();
        EXPECT_TRUE(received().empty()) << (replace ? "replaced" : "released");
        if (newer)
            newer->release();
    }
}

TEST_F(CUIEventBridgeTest, ReleasingTheTreeFreesPendingEventsUnrun)
{
    CObject* source = add(root, "source");
    addListener("knob", source, "change");
    for (int i = 0; i < 3; ++i) {
        CObject::CAttributeMap params = oneParam("big", "a value that needs its own block");
        ASSERT_EQ(source->sendEvent(CString("change"), params, true), 0u);
    }
    // Nothing has been pumped yet, so all three copies are still stored when the tree is released.
    EXPECT_EQ(ui->getBridge()->getPendingCount(), 3);
    root->release(); // the sanitizer's leak check sees whether the copies were freed
    root = nullptr;
    // Announcements still in the queue have no bridge to reach any more and must run nothing.
    pump();
    EXPECT_TRUE(received().empty());
}

TEST_F(CUIEventBridgeTest, AFailedPostReturnsThePostMessageAndTheEventNeverRuns)
{
    CObject* source = add(root, "source");
    addListener("knob", source, "change");
    CEventQueue::getMainQueue().failNextPost(12);
    const unsigned long error = source->sendEvent(CString("change"), true);
    const std::string message = errorMessage(error);
    // The injected 12 has to come back in the text, which is compared by its beginning only.
    EXPECT_EQ(message.rfind("Unable to post event to the queue (error 12).", 0), 0u) << message;
    EXPECT_EQ(ui->getBridge()->getPendingCount(), 0) << "the stored copy is removed";
    pump();
    EXPECT_TRUE(received().empty());
}

TEST_F(CUIEventBridgeTest, ABridgeWithoutItsWindowSaysSoAtCreationAndRefusesToStore)
{
    CLogCapture log;
    // Set before the node is added, because the bridge makes its window while the node is created.
    CWindowSystem::get().failNext(CWindowSystem::EOperation::CreateWindow, -108);
    CObject* editor = add(root, "editor", "ui:ui-event-bridge");
    EXPECT_TRUE(logged(log, "Unable to create the event bridge's window (error -108).")) << log.lines.size();
    // The bridge object exists even without its window; window 0 is the sign of that state.
    CUIEventBridge& bridge = *dynamic_cast<CStdEventBridge*>(editor)->getBridge();
    EXPECT_EQ(bridge.getWindow(), 0u);
    // Without a window the number could not be announced, so the event is refused with an error
    // instead of waiting in the store.
    const std::string message = errorMessage(bridge.bridgeEvent(oneParam("value", "x")));
    EXPECT_EQ(message.rfind("Unable to bridge an event: the event bridge has no window.", 0), 0u) << message;
    EXPECT_EQ(bridge.getPendingCount(), 0);
}

TEST_F(CUIEventBridgeTest, FourThreadsBridgeWhileTheMainThreadPumpsAndEachEventRunsOnceOnTheMainThread)
{
    constexpr int Threads = 4;
    constexpr int EventsPerThread = 200;
    CObject* source = add(root, "source");
    addListener("knob", source, "change");
    std::atomic<int> finished = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < EventsPerThread; ++i) {
                // Thread and index make each tag unique, from "0:0" to "3:199", so a lost or
                // doubled event can be told from the others.
                const std::string tag = std::to_string(t) + ":" + std::to_string(i);
                CObject::CAttributeMap params = oneParam("tag", tag.c_str());
                // false is enough here: off the main thread the event is bridged without being
                // asked for, as the thread check below proves.
                EXPECT_EQ(source->sendEvent(CString("change"), params, false), 0u);
            }
            ++finished;
        });
    // Pumping while the senders run makes storing and delivering overlap.
    while (finished < Threads)
        pump();
    for (std::thread& sender : senders)
        sender.join();
    // Takes the events posted after the loop's last pump; with all senders joined, no more can
    // follow.
    pump();
    std::map<std::string, int> seen;
    for (const CReceived& event : received()) {
        EXPECT_EQ(event.thread, std::this_thread::get_id());
        ++seen[event.params.at("tag")];
    }
    // 4 x 200 = 800 different tags mean that none was lost; the counts of 1 below mean that none
    // ran twice.
    EXPECT_EQ(seen.size(), size_t(Threads * EventsPerThread));
    for (const auto& [tag, count] : seen)
        ASSERT_EQ(count, 1) << tag;
}

} // namespace
