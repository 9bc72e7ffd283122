/*
 * Queues audio blocks on the way from one process to the next. A port holds a list of
 * configurations, each with one ring of blocks per channel; new ones are appended at the back
 * while currentRing reads the oldest, which is dropped to reach the next. Rings hold block
 * references, so the paths here that discard a block give it back to the context. The current
 * pointers need at least one configuration in the list.
 */
#include "Audio/Graph/CAudioProcessPort.h"

#include "Core/CConsole.h"

namespace tul {

namespace {

constexpr char RingFullMessage[] = "channel ring full: block of channel %d dropped";
constexpr char TooManyChannelsMessage[] = "configuration full: channel %d refused";

} // namespace

// Rings.

CChannelRing::CChannelRing() : readPos(entries), writePos(entries)
{
    for (int i = 0; i < EntryCount; ++i)
        entries[i].next = &entries[(i + 1) % EntryCount];
}

void CChannelRing::setUp(const CAudioChannelDesc& desc)
{
    for (CAudioChannelDesc& entry : entries) {
        entry.channel = desc.channel;
        entry.group = desc.group;
        entry.latency = desc.latency;
    }
}

bool CChannelRing::refuseFull(CDCDAWContext& context, CDCDAWHandle block)
{
    echoMessage(CString::EmptyString, RingFullMessage, int(writePos->channel));
    context.releaseBlock(block);
    return false;
}

CAudioChannelDesc* CChannelRing::entryBefore(CAudioChannelDesc* entry)
{
    // Adding EntryCount before the modulo keeps index 0 from going negative: (0 + 16 - 1) % 16
    // gives entry 15.
    const long index = entry - entries;
    return &entries[(index + EntryCount - 1) % EntryCount];
}

int CChannelRing::queuedLength() const
{
    int total = 0;
    for (const CAudioChannelDesc* entry = readPos; entry != writePos; entry = entry->next)
        total += entry->length;
    return total;
}

void CChannelRing::releaseQueued(CDCDAWContext& context)
{
    for (; readPos != writePos; readPos = readPos->next) {
        context.releaseBlock(readPos->block);
        readPos->block = NoBlock;
        readPos->length = 0;
    }
    // The loop stops at writePos without touching it; availability reads this entry's length even
    // when the ring is empty, so it has to be 0.
    readPos->length = 0;
}

// Configurations.

CAudioConfig::CAudioConfig(CDCDAWContext* context, double sampleRate) : sampleRate(sampleRate), dcdawContext(context)
{
    rings[0] = &firstRing;
}

CAudioConfig::~CAudioConfig()
{
    firstRing.releaseQueued(*dcdawContext);
    for (int i = 1; i < ringCount; ++i) {
        rings[i]->releaseQueued(*dcdawContext);
        delete rings[i];
    }
}

bool CAudioConfig::isDrained() const
{
    if (ringCount == 0)
        return true;
    for (int i = 0; i < ringCount; ++i)
        if (rings[i]->isEmpty())
            return true;
    return false;
}

bool CAudioConfig::addChannel(const CAudioChannelDesc& desc)
{
    const int code = desc.channel;
    if (ringCount == MaxRings || code < 0 || code >= MaxRings) {
        echoMessage(CString::EmptyString, TooManyChannelsMessage, code);
        return false;
    }
    CChannelRing* ring = ringCount == 0 ? &firstRing : new CChannelRing;
    if (ringCount > 0)
        rings[ringCount - 1]->nextRing = ring;
    ring->setUp(desc);
    rings[ringCount++] = ring;
    // Slots skipped over become null so that ringFor finds no ring there: with 2 slots and code 5,
    // slots 2 to 4 are nulled and the count becomes 6.
    for (int slot = channelSlotCount; slot < code; ++slot)
        ringsByChannel[slot] = nullptr;
    ringsByChannel[code] = ring;
    if (channelSlotCount < code + 1)
        channelSlotCount = code + 1;
    return true;
}

// Ports.

CAudioProcessPort::CAudioProcessPort(CDCDAWContext* context) : dcdawContext(context)
{
    // It has no channel and so counts as drained, which lets the first initConfig replace it.
    configs.add(new CAudioConfig(context, 44100.0));
    pointAtFirstConfig();
}

CAudioProcessPort::~CAudioProcessPort()
{
    for (CAudioConfig* config : configs)
        delete config;
}

void CAudioProcessPort::pointAtFirstConfig()
{
    currentRingCount = &configs[0]->ringCount;
    currentRing = configs[0]->rings[0];
    ++currentGeneration;
}

CAudioConfig* CAudioProcessPort::initConfig(double sampleRate)
{
    auto* config = new CAudioConfig(dcdawContext, sampleRate);
    // Goes back from the newest and stops at one that still holds data, so queued blocks keep
    // their order.
    while (configs.getCount() > 0 && configs.last()->isDrained()) {
        delete configs.last();
        configs.setItemCount(configs.getCount() - 1);
    }
    configs.add(config);
    // A count of 1 means the configuration being consumed was among those deleted, so the current
    // pointers must move to the new one.
    if (configs.getCount() == 1) {
        reportAsNew();
        pointAtFirstConfig();
    }
    return config;
}

CAudioConfig* CAudioProcessPort::setUpConfig(double sampleRate, const CAudioChannelDesc* channels, int count)
{
    CAudioConfig* config = initConfig(sampleRate);
    for (int i = 0; i < count; ++i)
        config->addChannel(channels[i]);
    return config;
}

void CAudioProcessPort::dropFirstConfig()
{
    // A second configuration must stand behind this one, since pointAtFirstConfig reads configs[0]
    // afterwards.
    delete configs[0];
    for (int i = 1; i < configs.getCount(); ++i)
        configs[i - 1] = configs[i];
    configs.setItemCount(configs.getCount() - 1);
    reportAsNew();
    pointAtFirstConfig();
}

void CAudioProcessPort::keepNewestOnly()
{
    if (configs.getCount() <= 1)
        return;
    while (configs.getCount() > 1)
        dropFirstConfig();
}

} // namespace tul
