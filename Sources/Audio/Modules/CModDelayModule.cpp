/*
 * Delays one channel by a time that parameters can change while it runs. init reads the latency
 * attributes, update builds the line on a reset and turns time, mode and samples into a target
 * delay, and process runs the input through the line. The declared latency goes into both the
 * published output latency and the target, so the two have to use the same value.
 */
#include "Audio/Modules/CModDelayModule.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/KernelCalls.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

// What a parameter without values reads as, by index.
constexpr double ParamDefaults[CModDelayModule::ParamCount] = {0.0, 0.0, 0.01, 64.0, 0.0, 0.0};

} // namespace

void CModDelayModule::regParam0()
{
    for (int i = 0; i < ParamCount; ++i)
        bindParam(i, params[i].storage, &params[i].changed);
}

void CModDelayModule::init()
{
    const CAudioProcessDefBase* def = getDef();
    isLatencySeconds = def->getBoolAttribute(CString(IsLatencySecondsAttr), false);
    // Negative latencies count as 0. Seconds are kept as seconds here and turned into samples in
    // rebuildLine, at the sample rate of that moment.
    if (isLatencySeconds)
        latencySeconds = std::max(0.0, def->getDoubleAttribute(CString(LatencyAttr), 0.0));
    else
        latencySamples = std::max(0, def->getIntAttribute(CString(LatencyAttr), 0));
    isLatencyPositive = def->getBoolAttribute(CString(IsLatencyPositiveAttr), false);
}

double CModDelayModule::readParam(Param param) const
{
    return readModuleParam(params[param].storage, ParamDefaults[param]);
}

// Block size, transition time and steady value are read here alone, so a change to them takes
// effect at the next rebuild.
void CModDelayModule::rebuildLine()
{
    const double blockSize = std::max(double(MinBlockSize), readParam(BlockSize));
    const double transTime = std::max(MinTransTime, readParam(TransTime));
    line.set(new CModUtilDelay);
    // The line counts a transition below one sample as one: at rates below
    // 5 kHz the rounding gives 0, and such a glide would never advance.
    line->init(getContext(), int(std::lround(blockSize)), int(std::lround(transTime * getSampleRate())),
               readParam(SteadyValue), false);
    // A latency of 0.01 s at 48000 Hz is declared as 480 samples.
    declaredLatency = isLatencySeconds ? int(std::lround(latencySeconds * getSampleRate())) : latencySamples;
    setOutputLatency(0, declaredLatency + getInputLatency());
}

int CModDelayModule::computeAmount() const
{
    double time = readParam(Time);
    // Modes 1 and 2 scale the time by their factor; any other mode takes it as seconds.
    const long mode = std::lround(readParam(TimeMode));
    if (mode == 1)
        time *= MetreFactor;
    else if (mode == 2)
        time *= FootFactor;
    const double samples = std::round(readParam(Samples));
    const double sampleRate = getSampleRate();
    // A time of 0.01 s plus 32 samples at 48000 Hz gives 480 + 32 = 512. The cap applies to the
    // sum, in seconds, before the conversion to int.
    return int(std::lround(std::min(time + samples / sampleRate, MaxAmountSeconds) * sampleRate));
}

int CModDelayModule::computeTarget(int amount) const
{
    // With 480 samples declared, an amount of 100 gives 580 when the latency is positive and 380
    // otherwise. An amount of 600 would give -120 in the second case and is held at 0.
    int target = amount;
    if (declaredLatency > 0)
        target = isLatencyPositive ? declaredLatency + amount : declaredLatency - amount;
    return target < 0 ? 0 : target;
}

void CModDelayModule::update()
{
    // This comes before the early return because a reset needs a new line even when no parameter
    // changed, and setDelay below needs a line to act on.
    if (isResetRequested() || !line)
        rebuildLine();
    if (!params[Time].changed && !params[Samples].changed && !params[TimeMode].changed)
        return;
    line->setDelay(computeTarget(computeAmount()));
}

void CModDelayModule::process()
{
    CDCDAWContext& context = *getContext();
    const int stepLength = getStepLength();
    const CAudioChannelDesc* input = getInput(0);
    // A steady line hands out its ring's samples by reference when it can.
    if (input && input->block != NoBlock && line) {
        setOutputBlock(0, line->processToHandle(input->block, NoBlock, stepLength));
        return;
    }
    // Without input the output is a filled block of the step's length, and the line does not
    // advance.
    const CDCDAWHandle output = context.acquireBlock(stepLength * int(sizeof(double)));
    if (output != NoBlock)
        runKernel(context, context.kernelFill0, stepLength, 0.0, {output});
    setOutputBlock(0, output);
}

void CModDelayModule::clear()
{
    // There is no line until the first update has built one.
    if (line)
        line->clear();
}

} // namespace tul
