#include "Core/CApplicationDataBridge.h"
#include "Core/CBridge.h"
#include "Core/CBridgeBase.h"
#include "Core/CString.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace tul;

namespace {

const void* keyArgument(uintptr_t key)
{
    return reinterpret_cast<const void*>(key);
}

// What the recording bridges saw, in the order of the calls: the bridge's
// index and the record's key (-1 for a null record), and what a test wants
// to happen during a call.
struct CCallLog {
    std::vector<std::pair<int, intptr_t>> calls;
    std::function<void(int index)> react = [](int) {};
};

class CRecordingBridge : public CBridge {
public:
    CRecordingBridge(CCallLog& log, int index) : index(index), log(log) {}
    void onEvent(const CBridgeEventData* data) override
    {
        log.calls.emplace_back(index, data ? intptr_t(data->filter) : -1);
        // The reaction may destroy this bridge: nothing of it is used after.
        log.react(index);
    }

    int index;

private:
    CCallLog& log;
};

// A base with recording bridges numbered in ascending address order, which
// is the order of delivery.
struct CBridgeSetup {
    explicit CBridgeSetup(int count)
    {
        for (int i = 0; i < count; ++i)
            bridges.emplace_back(new CRecordingBridge(log, 0));
        std::sort(bridges.begin(), bridges.end(),
                  [](auto& a, auto& b) { return uintptr_t(a.get()) < uintptr_t(b.get()); });
        for (int i = 0; i < count; ++i)
            bridges[i]->index = i;
    }

    void attach(int index, uintptr_t key) { bridges[index]->setBridgeBase(&base, keyArgument(key)); }
    void send(uintptr_t key)
    {
        CBridgeEventData data{nullptr, key};
        base.sendBridgeEvent(&data);
    }
    std::vector<int> sendAndList(uintptr_t key)
    {
        log.calls.clear();
        send(key);
        std::vector<int> called;
        for (auto& [index, filter] : log.calls)
            called.push_back(index);
        return called;
    }

    CCallLog log;
    CBridgeBase base;
    std::vector<std::unique_ptr<CRecordingBridge>> bridges;
};

} // namespace

TEST(CBridge, CallsTheBridgesOfTheEventKeyInAscendingAddressOrder)
{
    CBridgeSetup setup(3);
    ASSERT_LT(uintptr_t(setup.bridges[0].get()), uintptr_t(setup.bridges[1].get()));
    // Attached against address order, to show that delivery does not follow
    // the order of attachment.
    setup.attach(1, 5);
    setup.attach(0, 5);
    setup.attach(2, 6);

    EXPECT_EQ(setup.sendAndList(5), (std::vector<int>{0, 1}));
    EXPECT_EQ(setup.sendAndList(6), (std::vector<int>{2}));
    EXPECT_TRUE(setup.sendAndList(7).empty());
}

TEST(CBridge, EventWithoutRecordReachesTheBridgesWithoutKey)
{
    CBridgeSetup setup(2);
    setup.bridges[0]->setBridgeBase(&setup.base, nullptr);
    setup.attach(1, 1);

    setup.base.sendBridgeEvent(nullptr);

    EXPECT_EQ(setup.log.calls, (std::vector<std::pair<int, intptr_t>>{{0, -1}}));
}

TEST(CBridge, AttachingAgainUnderTheSameKeyLeavesOneAttachment)
{
    CBridgeSetup setup(1);
    setup.attach(0, 3);
    setup.attach(0, 3);
    EXPECT_EQ(setup.sendAndList(3), (std::vector<int>{0}));
}

TEST(CBridge, ReattachingMovesTheBridgeToTheNewKeyOrBase)
{
    CBridgeSetup setup(1);
    CBridgeBase other;
    setup.attach(0, 3);

    setup.attach(0, 4);
    EXPECT_TRUE(setup.sendAndList(3).empty());
    EXPECT_EQ(setup.sendAndList(4), (std::vector<int>{0}));

    setup.bridges[0]->setBridgeBase(&other, keyArgument(4));
    EXPECT_TRUE(setup.sendAndList(4).empty());
    CBridgeEventData data{nullptr, 4};
    other.sendBridgeEvent(&data);
    EXPECT_EQ(setup.log.calls.size(), 1u);
}

TEST(CBridge, DetachedBridgeIsNotCalledUntilAttachedAgain)
{
    CBridgeSetup setup(1);
    setup.attach(0, 2);
    setup.bridges[0]->setBridgeBase(nullptr, nullptr);
    EXPECT_TRUE(setup.sendAndList(2).empty());

    setup.attach(0, 2);
    EXPECT_EQ(setup.sendAndList(2), (std::vector<int>{0}));
}

TEST(CBridge, DefaultKeyIsTheAddressOfTheFilterArgument)
{
    // A base whose bridges follow single objects (one key per parameter)
    // needs no getFilter of its own.
    CBridgeSetup setup(2);
    int paramA = 0;
    int paramB = 0;
    setup.bridges[0]->setBridgeBase(&setup.base, &paramA);
    setup.bridges[1]->setBridgeBase(&setup.base, &paramB);

    EXPECT_EQ(setup.sendAndList(reinterpret_cast<uintptr_t>(&paramB)), (std::vector<int>{1}));
}

namespace {

// A store of named items in the manner of the application data: bridges
// attach with a pointer to an item name, which getFilter turns into the
// item's id; a write sends one event for that id.
class CItemStore : public CBridgeBase {
public:
    uintptr_t getFilter(const void* arg) override { return itemId(*static_cast<const CString*>(arg)); }

    void write(const CString& name, void* sender)
    {
        CBridgeEventData data{sender, itemId(name)};
        sendBridgeEvent(&data);
    }

private:
    static uintptr_t itemId(const CString& name)
    {
        const CString names[] = {"ui-scale", "oversampling-level", "force-2ch"};
        for (uintptr_t id = 0; id < std::size(names); ++id)
            if (names[id] == name)
                return id + 1;
        return 0;
    }
};

// A setting bound to an item: it reloads whenever the item is written by
// anyone but itself.
class CBoundSetting {
public:
    CBoundSetting(CItemStore& store, const CString& item) : store(store), item(item)
    {
        bridge.owner = this;
        bridge.setBridgeBase(&store, &this->item);
    }

    void write() { store.write(item, this); }

    std::vector<void*> senders;
    int reloads = 0;

private:
    class CItemBridge : public CApplicationDataBridge<CBoundSetting> {
    public:
        void onEvent(const CBridgeEventData* data) override
        {
            owner->senders.push_back(data->sender);
            if (data->sender != owner)
                ++owner->reloads;
        }
    };

    CItemStore& store;
    const CString item;
    CItemBridge bridge;
};

} // namespace

TEST(CBridge, SendersEchoReachesEveryBridgeOfTheItemWithTheSenderSet)
{
    CItemStore store;
    CBoundSetting first(store, "ui-scale");
    CBoundSetting second(store, "ui-scale");
    CBoundSetting third(store, "ui-scale");
    CBoundSetting unrelated(store, "force-2ch");

    second.write();

    for (CBoundSetting* setting : {&first, &second, &third})
        EXPECT_EQ(setting->senders, std::vector<void*>{&second});
    EXPECT_EQ(first.reloads, 1);
    EXPECT_EQ(second.reloads, 0); // its own echo
    EXPECT_EQ(third.reloads, 1);
    EXPECT_TRUE(unrelated.senders.empty());
}

TEST(CBridge, HandlerMaySendAgainOnTheSameBaseAndTheEventIsDeliveredAtOnce)
{
    CBridgeSetup setup(3);
    setup.attach(0, 1);
    setup.attach(1, 1);
    setup.attach(2, 2);
    setup.log.react = [&](int index) {
        if (index == 0)
            setup.send(2);
    };

    setup.send(1);

    EXPECT_EQ(setup.log.calls, (std::vector<std::pair<int, intptr_t>>{{0, 1}, {2, 2}, {1, 1}}));
}

TEST(CBridge, DeliveryGoesOnWhenAHandlerChangesTheGroup)
{
    struct Case {
        const char* what;
        int actor;
        std::function<void(CBridgeSetup&)> action;
        std::vector<int> firstSend;
        std::vector<int> secondSend;
    };
    const Case cases[] = {
        {"detaches itself", 1, [](CBridgeSetup& s) { s.bridges[1]->setBridgeBase(nullptr, nullptr); }, {0, 1, 2}, {0, 2}},
        {"detaches a later bridge", 0, [](CBridgeSetup& s) { s.bridges[1]->setBridgeBase(nullptr, nullptr); }, {0, 2}, {0, 2}},
        {"detaches an earlier bridge", 2, [](CBridgeSetup& s) { s.bridges[0]->setBridgeBase(nullptr, nullptr); }, {0, 1, 2}, {1, 2}},
        {"destroys itself", 1, [](CBridgeSetup& s) { s.bridges[1].reset(); }, {0, 1, 2}, {0, 2}},
        {"attaches itself again", 1, [](CBridgeSetup& s) { s.attach(1, 1); }, {0, 1, 2}, {0, 1, 2}},
        {"detaches every bridge", 0,
         [](CBridgeSetup& s) {
             for (auto& bridge : s.bridges)
                 bridge->setBridgeBase(nullptr, nullptr);
         },
         {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBridgeSetup setup(3);
        for (int i = 0; i < 3; ++i)
            setup.attach(i, 1);
        setup.log.react = [&](int index) {
            if (index == c.actor)
                c.action(setup);
        };
        EXPECT_EQ(setup.sendAndList(1), c.firstSend);
        EXPECT_EQ(setup.sendAndList(1), c.secondSend);
    }
}

TEST(CBridge, BridgesOutliveTheirBaseAndLeaveItAlone)
{
    CCallLog log;
    CRecordingBridge detachedLater(log, 0);
    CRecordingBridge movedLater(log, 1);
    auto destroyedLater = std::make_unique<CRecordingBridge>(log, 2);
    {
        CBridgeBase base;
        for (CBridge* bridge : {(CBridge*)&detachedLater, (CBridge*)&movedLater, (CBridge*)destroyedLater.get()})
            bridge->setBridgeBase(&base, keyArgument(1));
    }
    // The block pool tends to hand the freed block to the next base, so the
    // new base probably sits at the dead one's address: the bridges that
    // remember the dead base must not take it for their own.
    CBridgeBase next;
    CCallLog nextLog;
    CRecordingBridge listener(nextLog, 3);
    listener.setBridgeBase(&next, keyArgument(1));

    detachedLater.setBridgeBase(nullptr, nullptr);
    destroyedLater.reset();
    movedLater.setBridgeBase(&next, keyArgument(1));
    CBridgeEventData data{nullptr, 1};
    next.sendBridgeEvent(&data);

    EXPECT_EQ(nextLog.calls, (std::vector<std::pair<int, intptr_t>>{{3, 1}}));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, intptr_t>>{{1, 1}}));
}

TEST(CBridge, BaseThatIsNotRegisteredAttachesNothing)
{
    CBridgeSetup setup(1);
    setup.attach(0, 1);
    CBridgeBase* gone = new CBridgeBase;
    delete gone;

    // Leaving for a destroyed base detaches from the live one and attaches
    // nowhere; the bridge can still come back.
    setup.bridges[0]->setBridgeBase(gone, keyArgument(2));
    EXPECT_TRUE(setup.sendAndList(1).empty());
    EXPECT_TRUE(setup.sendAndList(2).empty());

    setup.attach(0, 1);
    EXPECT_EQ(setup.sendAndList(1), (std::vector<int>{0}));
}

TEST(CBridgeBase, RegistryIsReleasedOnlyWhenNoBaseIsLeft)
{
    CCallLog log;
    CRecordingBridge bridge(log, 0);
    {
        CBridgeBase base;
        bridge.setBridgeBase(&base, keyArgument(1));
        EXPECT_FALSE(CBridgeBase::releaseRegistry());

        CBridgeEventData data{nullptr, 1};
        base.sendBridgeEvent(&data);
        EXPECT_EQ(log.calls.size(), 1u);
    }
    EXPECT_TRUE(CBridgeBase::releaseRegistry());

    // The first base made afterwards creates the registry again; the bridge
    // that still remembers the old base is unharmed.
    CBridgeBase base;
    bridge.setBridgeBase(&base, keyArgument(1));
    CBridgeEventData data{nullptr, 1};
    base.sendBridgeEvent(&data);
    EXPECT_EQ(log.calls.size(), 2u);
}

namespace {

// A bridge of the thread test: attached under one fixed key, it counts its
// calls and every record whose key is not its own.
class CKeyedBridge : public CBridge {
public:
    CKeyedBridge(uintptr_t key, std::atomic<int>& calls, std::atomic<int>& wrongKeys)
        : key(key), calls(calls), wrongKeys(wrongKeys)
    {
    }
    void onEvent(const CBridgeEventData* data) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        if (!data || data->filter != key)
            wrongKeys.fetch_add(1, std::memory_order_relaxed);
    }
    void attachTo(CBridgeBase* base)
    {
        setBridgeBase(base, keyArgument(key));
        attachedTo = base;
    }

    const uintptr_t key;
    // What the owning thread last attached the bridge to (null: detached).
    CBridgeBase* attachedTo = nullptr;

private:
    std::atomic<int>& calls;
    std::atomic<int>& wrongKeys;
};

} // namespace

// Four threads attach, detach, destroy and recreate bridges and send on a
// long-lived base and on a victim base. Each round a new victim is made;
// halfway through the round the senders stop using it and thread 0 destroys
// it while the others go on attaching their bridges to it, detaching them
// from it and destroying them still attached.
TEST(CBridgeThreads, FourThreadsAttachDetachAndSendWhileABaseIsDestroyed)
{
    constexpr int ThreadCount = 4;
    constexpr int Rounds = 40;
    constexpr int OpsPerPhase = 150;
    constexpr int BridgesPerThread = 8;
    constexpr uintptr_t KeyCount = 3;

    CBridgeBase survivor;
    CBridgeBase* victim = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> wrongKeys{0};
    std::barrier roundStart(ThreadCount, [&]() noexcept { victim = new CBridgeBase; });
    std::barrier victimEnd(ThreadCount);

    auto worker = [&](int threadIndex) {
        std::minstd_rand random(threadIndex + 1);
        auto pick = [&](int count) { return int(random() % unsigned(count)); };
        std::vector<std::unique_ptr<CKeyedBridge>> bridges;
        for (int i = 0; i < BridgesPerThread; ++i)
            bridges.emplace_back(new CKeyedBridge(1 + uintptr_t(i) % KeyCount, calls, wrongKeys));

        auto operate = [&](bool victimAlive) {
            for (int op = 0; op < OpsPerPhase; ++op) {
                CKeyedBridge& bridge = *bridges[pick(BridgesPerThread)];
                switch (pick(4)) {
                case 0:
                    bridge.attachTo(pick(2) ? &survivor : victim);
                    break;
                case 1:
                    bridge.attachTo(nullptr);
                    break;
                case 2: {
                    // A bridge that a sender may be calling is detached
                    // first; the others go with their destructor's detach.
                    auto& slot = bridges[pick(BridgesPerThread)];
                    if (slot->attachedTo == &survivor || (victimAlive && slot->attachedTo == victim))
                        slot->attachTo(nullptr);
                    slot.reset(new CKeyedBridge(slot->key, calls, wrongKeys));
                    break;
                }
                default: {
                    CBridgeEventData data{&bridge, 1 + uintptr_t(pick(int(KeyCount)))};
                    (victimAlive && pick(2) ? victim : &survivor)->sendBridgeEvent(&data);
                }
                }
            }
        };

        for (int round = 0; round < Rounds; ++round) {
            roundStart.arrive_and_wait();
            operate(true);
            victimEnd.arrive_and_wait();
            if (threadIndex == 0)
                delete victim;
            operate(false);
        }
        for (auto& bridge : bridges)
            bridge->attachTo(nullptr);
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount; ++i)
        threads.emplace_back(worker, i);
    for (auto& thread : threads)
        thread.join();

    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(wrongKeys.load(), 0);

    // Every bridge has gone with its thread: the survivor holds none of them
    // and still delivers to a new one.
    const int callsBefore = calls.load();
    CKeyedBridge fresh(1, calls, wrongKeys);
    fresh.attachTo(&survivor);
    CBridgeEventData data{nullptr, 1};
    survivor.sendBridgeEvent(&data);
    EXPECT_EQ(calls.load(), callsBefore + 1);
}

namespace {

// A bridge whose handler detaches it from the delivering base and attaches
// it again.
class CReattachingBridge : public CBridge {
public:
    explicit CReattachingBridge(CBridgeBase& base) : base(base) { setBridgeBase(&base, keyArgument(1)); }
    void onEvent(const CBridgeEventData*) override
    {
        setBridgeBase(nullptr, nullptr);
        setBridgeBase(&base, keyArgument(1));
        ++calls;
    }

    CBridgeBase& base;
    int calls = 0; // written by the sending thread only
};

class CCountingBridge : public CBridge {
public:
    void onEvent(const CBridgeEventData*) override {}
};

} // namespace

// The handler takes a bridge's region and the registry inside the base's
// region, the reverse of an attach; the attaching thread must not hold the
// registry while it waits for the delivering base.
TEST(CBridgeThreads, HandlerReattachingItselfWhileAnotherThreadAttaches)
{
    constexpr int Iterations = 3000;
    CBridgeBase base;
    CReattachingBridge reattaching(base);

    std::thread sender([&] {
        for (int i = 0; i < Iterations; ++i) {
            CBridgeEventData data{nullptr, 1};
            base.sendBridgeEvent(&data);
        }
    });
    std::thread attacher([&] {
        CCountingBridge bridge;
        for (int i = 0; i < Iterations; ++i) {
            bridge.setBridgeBase(&base, keyArgument(1 + uintptr_t(i % 2)));
            bridge.setBridgeBase(nullptr, nullptr);
        }
    });
    sender.join();
    attacher.join();

    EXPECT_EQ(reattaching.calls, Iterations);
}
