#pragma once

#include "Audio/Kernels/CDCDAWContext.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

#include <cstdint>

namespace tul {

// One channel as the graph passes it along: in a ring entry a block of
// samples, in a port record's channel list the mixed block and the number of
// sources, as an output descriptor the layout a process announces.
struct CAudioChannelDesc {
    int32_t channel = -1; // sub-port * 16 + channel 0..15; -1 not in use
    int32_t group = 0;
    int32_t latency = 0; // samples
    CDCDAWHandle block = NoBlock;
    int32_t length = 0; // samples in the block; in a port record the source count
    CAudioChannelDesc* next = nullptr;
};

// The blocks of one channel queued on one connection, oldest at readPos: 16
// entries linked in a circle, so at most 15 blocks; empty when readPos equals
// writePos. Every entry carries the channel's code, group and latency.
struct CChannelRing : CCheckedObject {
    static constexpr int EntryCount = 16;

    CChannelRing();
    CChannelRing(const CChannelRing&) = delete;
    CChannelRing& operator=(const CChannelRing&) = delete;

    bool isEmpty() const { return readPos == writePos; }
    bool isFull() const { return writePos->next == readPos; }
    void setUp(const CAudioChannelDesc& desc);
    // Queues a block the ring now holds a reference of; a full ring refuses
    // it: the reference is released and a line logged.
    bool push(CDCDAWContext& context, CDCDAWHandle block, int length)
    {
        if (isFull())
            return refuseFull(context, block);
        writePos->block = block;
        writePos->length = length;
        writePos = writePos->next;
        return true;
    }
    // The entry before readPos, which insertion in front of the queue takes.
    CAudioChannelDesc* entryBefore(CAudioChannelDesc* entry);
    // Samples queued between readPos and writePos.
    int queuedLength() const;
    // Releases every queued block; the ring is empty, every length 0.
    void releaseQueued(CDCDAWContext& context);

    CAudioChannelDesc* readPos;
    CAudioChannelDesc* writePos;
    CAudioChannelDesc entries[EntryCount];
    CChannelRing* nextRing = nullptr;

private:
    bool refuseFull(CDCDAWContext& context, CDCDAWHandle block);
};

// One configuration of a connection: the sample rate and one ring per
// channel of the blocks that follow. The first ring exists from the start;
// ringCount 0 means no channel yet.
class CAudioConfig : public CCheckedObject {
public:
    static constexpr int MaxRings = 32;

    CAudioConfig(CDCDAWContext* context, double sampleRate);
    // Releases the blocks still queued and destroys the rings.
    ~CAudioConfig();
    CAudioConfig(const CAudioConfig&) = delete;
    CAudioConfig& operator=(const CAudioConfig&) = delete;

    // No ring, or an empty one: the rings are filled and consumed together.
    bool isDrained() const;
    // Sets up the ring of one more channel; a 33rd channel or a code outside
    // 0..31 is refused with a log line.
    bool addChannel(const CAudioChannelDesc& desc);
    CChannelRing* ringFor(int code) const { return code >= 0 && code < channelSlotCount ? ringsByChannel[code] : nullptr; }

    double sampleRate;
    CChannelRing* rings[MaxRings] = {};
    int32_t ringCount = 0;
    CDCDAWContext* dcdawContext;
    int32_t channelSlotCount = 0;
    CChannelRing* ringsByChannel[MaxRings] = {};

private:
    CChannelRing firstRing;
};

// The consumer end of one connection: its queue of configurations, oldest
// first; the oldest is the one being consumed. A new configuration that the
// consumer has not seen yet turns the availability of its first block
// negative (consumedBase 1, xorMask -1).
class CAudioProcessPort {
public:
    explicit CAudioProcessPort(CDCDAWContext* context);
    ~CAudioProcessPort();
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    // Appends a configuration and returns it: behind the others when the
    // newest still holds data, else in place of drained ones.
    CAudioConfig* initConfig(double sampleRate);
    // initConfig with one ring per descriptor, in order.
    CAudioConfig* setUpConfig(double sampleRate, const CAudioChannelDesc* channels, int count);
    // The availability of the first ring's read entry: its length, negated
    // while the configuration is unseen.
    int availability() const { return (currentRing->readPos->length - consumedBase) ^ xorMask; }
    // Destroys the oldest configuration; the next one is reported as new.
    void dropFirstConfig();
    // Keeps only the newest configuration, reported as new.
    void keepNewestOnly();
    void markSeen() { consumedBase = xorMask = 0; }
    int getConfigCount() const { return configs.getCount(); }
    CAudioConfig* getConfig(int index) const { return configs[index]; }

    CDCDAWContext* dcdawContext;
    int32_t* currentRingCount = nullptr;
    CChannelRing* currentRing = nullptr;
    int32_t consumedBase = 1;
    int32_t xorMask = -1;
    // Counts the times currentRing was pointed at a configuration, so that
    // a consumer knows whether the rings it last looked at are still the
    // current ones (a new configuration may take the old one's address).
    uint32_t currentGeneration = 0;

private:
    void pointAtFirstConfig();
    void reportAsNew() { consumedBase = 1, xorMask = -1; }

    CArray<CAudioConfig*> configs;
};

} // namespace tul
