#pragma once

#include "Audio/Kernels/CModUtilDelay.h"
#include "Audio/Modules/CAudioModule.h"
#include "Core/CPtrKeeper.h"

#include <cstdint>

namespace tul {

class CAudioParamStorageP;

// The delay of one channel ("audio:modDelay", one module per channel): the
// channel's CModUtilDelay set to an amount from "time" (seconds, or metres
// or feet by "time-mode") plus "samples", capped at 3 seconds. When the
// definition declares a "latency" L the line is L minus the amount (plus,
// with "is-latency-positive"), never below 0, and the module declares L
// whatever the amount, so that a graph compensating L makes the signal come
// out earlier by the amount. A new amount glides over "trans-time";
// "trans-time", "block-size" and "steady-value" take effect at the next
// reset (configuration).
class CModDelayModule : public CAudioModule {
public:
    enum Param { Time, Samples, TransTime, BlockSize, SteadyValue, TimeMode, ParamCount };

    static constexpr char LatencyAttr[] = "latency";
    static constexpr char IsLatencySecondsAttr[] = "is-latency-seconds";
    static constexpr char IsLatencyPositiveAttr[] = "is-latency-positive";
    static constexpr double MaxAmountSeconds = 3.0;
    static constexpr int MinBlockSize = 64;
    static constexpr double MinTransTime = 0.0001; // seconds
    // Milliseconds per metre and per foot at 340.29 m/s: the "time"
    // parameter then holds metres or feet in its thousandths.
    static constexpr double MetreFactor = 1000.0 / 340.29;
    static constexpr double FootFactor = 1000.0 / 1116.437;

    CModDelayModule() = default;
    ~CModDelayModule() override = default;

    void regParam0() override;
    // Reads the definition's latency attributes.
    void init();
    // Rebuilds the line after a reset, then applies a changed amount.
    void update();
    // One step of stepLength samples: input slot 0 into output 0.
    void process();
    // Forgets the signal (the terminal's clear).
    void clear();

    // The amount in samples the parameters ask for, and the line it gives.
    int computeAmount() const;
    int computeTarget(int amount) const;
    int getDeclaredLatency() const { return declaredLatency; }
    const CModUtilDelay* getLine() const { return line.get(); }

private:
    struct CSlot {
        CAudioParamStorageP* storage = nullptr;
        bool changed = false;
    };

    double readParam(Param param) const;
    void rebuildLine();

    CSlot params[ParamCount];
    int32_t latencySamples = 0;
    double latencySeconds = 0.0;
    bool isLatencySeconds = false;
    bool isLatencyPositive = false;
    int32_t declaredLatency = 0;
    CPtrKeeper<CModUtilDelay*> line;
};

} // namespace tul
