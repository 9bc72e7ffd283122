#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CArray.h"

#include <cstdint>

namespace tul {

class CAudioModule;
class CAudioParamStorageP;

// The part of a module terminal (CAudioProcessTerminal<T>) that does not
// depend on the module class: the parameter slots, the definition's terminal
// attributes, the flag records of scheduleEvent, the crossfade length and
// the block lookup across input ports. Modules reach their terminal only
// through this class.
//
// Threads: init on the thread that builds the graph; everything else on the
// thread that steps it. No lock.
class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    static constexpr char XfadeLengthAttr[] = "xfade-length";
    static constexpr char IsTerminalWholeAttr[] = "is-terminal-whole";
    static constexpr char IsGroupedAttr[] = "is-grouped";
    static constexpr char IsSmoothUpdateAttr[] = "is-smooth-update";
    static constexpr char IsGroup0Attr[] = "is-group0";
    static constexpr double DefaultXfadeLength = 0.015; // seconds
    static constexpr double MinXfadeLength = 0.0001;    // seconds
    static constexpr int FlagChunkSize = 16;
    static constexpr int MaxFlagChunks = 16;

    // One "audio:param-alloc" child of the definition, bound.
    struct CParamSlot {
        int32_t index = 0;
        int32_t changedGroups = 0; // bit g: group g changed; every bit: all groups
        CAudioParamStorageP* storage = nullptr;
    };

    // An output channel of the process: output `index` of `module`.
    struct COutputChannel {
        CAudioModule* module;
        int32_t index;
    };

    // A flag that scheduleEvent will set on the process's time line.
    struct CFlagRecord {
        bool fired;
        bool* flag;          // null once withdrawn
        CAudioModule* key;   // marked for update when the flag is set
        CFlagRecord* next;
    };

    CAudioProcessTerminalBase() = default;
    ~CAudioProcessTerminalBase() override;

    // Binds the parameter slots and reads the terminal's attributes.
    [[nodiscard]] unsigned long init() override;

    // The storage of module parameter `index`; logs "regModuleParam error"
    // and leaves storage as it is when the definition allocates no such
    // index.
    virtual void regModuleParam(int index, CAudioParamStorageP*& storage);
    // Sets *flag and marks the module `key` for update once the process's
    // time reaches `time` (seconds). A newer request for the same flag
    // withdraws the older one.
    virtual void scheduleEvent(void* key, bool* flag, double time);
    // For each of the first `count` slots of `in` (slots of the main input
    // port), the slot of input port `port` carrying the same channel and
    // group, or null. With count 1 a channel of the same group stands in
    // (the last one of the port).
    virtual void findBlockPtrs(CAudioChannelDesc* const** out, CAudioChannelDesc* const* const* in, int count,
                               int port);

    // The channel record of the port record behind one of its slots; null
    // when no record holds the slot or it lies beyond the channels in use.
    const CAudioChannelDesc* channelOfSlot(CAudioChannelDesc* const* slot) const;

    // The definition's attributes: one module for all channels, one per
    // channel group (else one per channel), and crossfading updates.
    bool isTerminalWhole() const { return terminalWhole; }
    bool isGrouped() const { return grouped; }
    bool isSmoothUpdate() const { return smoothUpdate; }
    int getCrossfadeSamples() const { return crossfadeSamples; }
    double getCrossfadeLength() const { return crossfadeLength; }
    int getParamSlotCount() const { return paramSlots.getCount(); }
    const CParamSlot& getParamSlot(int i) const { return paramSlots[i]; }

protected:
    // Handles at most one fired flag record (the most recently scheduled);
    // true when it marked a module.
    bool handleFiredFlag();
    // Drops every flag record and moves to a new event generation, so that
    // events queued before are never delivered.
    void dropFlagRecords();
    // Marks a module's changed flag of every slot whose groups word concerns
    // it; true when anything was marked.
    bool markChangedParams(CAudioModule& module);
    // Publishes the channel, group and latency of the modules' outputs as
    // the process's output layout.
    void publishOutputs(const COutputChannel* channels, int count, double rate);
    // The crossfade length in samples at the current sample rate.
    void computeCrossfadeSamples();
    // A fade state for one output channel: three doubles set up by "xfadei"
    // for crossfadeSamples samples; NoBlock when the context has none left.
    CDCDAWHandle makeFadeState();

private:
    CFlagRecord* takeFlagRecord();

    CArray<CParamSlot> paramSlots;
    bool terminalWhole = false;
    bool grouped = false;
    bool smoothUpdate = false;
    bool group0 = false;
    double crossfadeLength = DefaultXfadeLength;
    int32_t crossfadeSamples = 1;

    CFlagRecord* flagChunks[MaxFlagChunks] = {};
    int32_t flagChunkCount = 0;
    CFlagRecord* freeFlags = nullptr;
    CFlagRecord* flags = nullptr; // newest first
};

} // namespace tul
