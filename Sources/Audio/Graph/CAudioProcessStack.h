#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CPtrKeeper.h"

namespace tul {

// The stacked process: runs its own definition as a stack of identical
// sub-processes, level 0 taking the input, each further level the output of
// the level below, the top level's outputs being its own. It keeps one group
// stack per channel group of its main input port (with "is-whole" one for
// every group), each of one column per channel (with "is-grouped" or
// "is-whole" one column for all), and as many levels as its stack-size
// parameter asks (one without "stack-param"; clamped to 0..MaxLevels).
//
// The stack is built by the first update that sees a configuration and
// rebuilt incrementally on every configuration change or due stack-size
// change: sub-processes that stay keep their state. A step hands the input
// blocks to level 0 through the prepared portSeq and runs processSeq; it
// searches and allocates nothing.
//
// Channel groups above 7 and channel numbers above 31 are outside the
// tables: such channels are skipped with a log line.
//
// Threads: built on the thread that creates the graph; stepped, rebuilt,
// cleared and updated on the thread that drives it; no lock.
class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr int MaxGroups = 8;
    static constexpr int MaxLevels = 64;

    // One port record of the stacked process as a group stack sees it.
    struct CGroupPort {
        int32_t portIndex = 0;
        bool seen = false;
        int32_t channels[MaxChannels] = {};
        int32_t channelCount = 0;
    };

    struct CLevelItem : CCheckedObject {
        // Level 0: the sub-process's input port for each CGroupPort, or null.
        CArray<CAudioProcessPort*, 8 * sizeof(void*)> ports;
        uint32_t portInitFlags = 0;
        CPtrKeeper<CAudioProcessBase*> subProcess;
    };

    struct CLevel : CCheckedObject {
        ~CLevel();
        CArray<CLevelItem*, 8 * sizeof(void*)> items; // owned, by column
    };

    struct CGroupStack : CCheckedObject {
        ~CGroupStack();
        int32_t group = 0;
        CArray<CGroupPort, sizeof(CGroupPort)> ports;
        CArray<int32_t, 8 * sizeof(int32_t)> portMap;
        int32_t channelColumn[MaxChannels] = {};
        int32_t refTotal = 0;
        int32_t channelRefs[MaxChannels] = {};
        int32_t columnChannel[MaxChannels] = {};
        int32_t columnCount = 0;
        CArray<CLevel*, 8 * sizeof(void*)> levels; // owned, level 0 first
    };

    // One channel handed to level 0 each step.
    struct CPortSeqEntry {
        CAudioConfig* config;
        CChannelRing* ring;
        CAudioChannelDesc* const* slot;
    };

    CAudioProcessStack();
    ~CAudioProcessStack() override;

    // Binds the stack-size parameter; never fails.
    [[nodiscard]] unsigned long init() override;
    void clear() override;
    void update() override;
    void process() override;
    void disconnect() override;

    // Levels wanted for a group: 1 without a bound, initialised parameter;
    // else its value rounded, clamped to 0..MaxLevels.
    int getStackSize(int group) const;

    void updateGroupStacks();
    void updateGroupStackInput(CGroupStack& stack, const CInputPortData& record);
    void attachGroupStackChannel(CGroupStack& stack, int channel);
    void detachGroupStackChannel(CGroupStack& stack, int channel);
    void updateStackSize(CGroupStack& stack);
    void updatePortSeq();
    void createSubProcess(CPtrKeeper<CAudioProcessBase*>& out, int group, int level);

    CAudioParamStorageP stackParam;
    bool hasStackParam = false;
    CArray<CGroupStack*, 8 * sizeof(void*)> groupStacks; // owned
    int32_t groupStackIndex[MaxGroups] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CArray<CAudioProcessBase*, 8 * sizeof(void*)> processSeq;
    CArray<CPortSeqEntry, 4 * sizeof(CPortSeqEntry)> portSeq;

private:
    bool isGroupedStack() const;
    bool isWholeStack() const;
    // Closes the connection of a level-0 item's port for record r.
    void closeItemPort(CLevelItem& item, const CGroupPort& record, int r);
    void destroyLevel(CGroupStack& stack);
};

} // namespace tul
