/*
 * Connects a CModFilterChain to the audio module around it: parameters and generators go in,
 * filtered blocks and a latency come out. init binds the parameters and finds the generator array,
 * update redesigns the chain when a changed flag is set, and process runs each step. The module
 * passes itself to the chain as the source of parameter values, so the chain calls back into the
 * getters at the end while it designs.
 */
#include "Audio/Modules/CModFilterModule.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorageP.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/Filters/CAudioFilterGenArray.h"
#include "Audio/Modules/CAudioProcessTerminalBase.h"
#include "Core/CConsole.h"

namespace tul {

namespace {

constexpr char UseGainAlwaysAttr[] = "use-gain-always";
constexpr char GenArrayAttr[] = "gen-array";
constexpr char GenArrayNotFound[] = "The 'gen-array' '%s' not found in '%s'.";
constexpr char ParamIndexTooHigh[] = "filter parameter index %d beyond the %d changed flags: not bound";

} // namespace

// Binds the two fixed parameters, each with its own flag for update to test; the extra ones have
// to wait for init, which knows the definition.
void CModFilterModule::regParam0()
{
    bindParam(Count, countStorage, &countChanged);
    bindParam(Index, indexStorage, &indexChanged);
}

void CModFilterModule::init()
{
    // Binding and lookup happen on the first configuration only. Later ones just ask for a design
    // from silence, so the extra parameters are not bound a second time.
    if (!firstConfigPending) {
        chain.requestRebuild();
        return;
    }
    firstConfigPending = false;
    const CAudioProcessDefBase* def = getDef();
    chain.setContext(getContext());
    chain.setUseGainAlways(def->getBoolAttribute(CString(UseGainAlwaysAttr), false));

    const CString& path = def->getStringAttribute(CString(GenArrayAttr));
    if (!path.isEmpty())
        generators = dynamic_cast<const CAudioFilterGenArray*>(def->findObjectInternal(path));
    // Without an array getGenerator returns null, no filter becomes active and the signal passes
    // unchanged; the message tells why.
    if (!generators) {
        const CString narrowPath = path.convertToASCII();
        const CString narrowName = (getProcessName() ? *getProcessName() : CString::EmptyString).convertToASCII();
        echoMessage(CString::EmptyString, GenArrayNotFound, narrowPath.getChars(), narrowName.getChars());
    }

    bindExtraParams();
    chain.requestRebuild();
}

// Binds the definition's parameters from FirstExtra on, all sharing one changed flag since any of
// them can affect a design. getExtra addresses them by their position in extraStorages, not by
// parameter index.
void CModFilterModule::bindExtraParams()
{
    const CAudioProcessDefBase::CParamAllocMap& allocs = getDef()->getParamAllocs();
    for (auto* node = allocs.firstNode(); node; node = allocs.nextNode(node)) {
        const int index = node->key;
        if (index < FirstExtra)
            continue;
        // Skipped parameters get no storage entry, so the generators do not receive their values.
        if (index >= MaxParams) {
            echoMessage(CString::EmptyString, ParamIndexTooHigh, index, int(MaxParams));
            continue;
        }
        extraStorages.add(nullptr);
        bindParam(index, extraStorages.last(), &extraChanged);
    }
}

void CModFilterModule::update()
{
    if (isResetRequested())
        clear();
    if (countChanged) {
        // The rounded count is kept in a member, so a change of index or extra values alone can
        // reuse it.
        filterCount = CModFilterChain::roundParam(readModuleParam(countStorage, 1.0));
        extraChanged = true;
        updateParams();
    } else if (extraChanged || indexChanged) {
        updateParams();
    }
    // Cleared after the design, which has by then read the current values.
    countChanged = indexChanged = extraChanged = false;
}

// The output's latency is the input's plus the chain's: 64 samples at the input and one
// convolution stage without further stack latency make 64 + 128 = 192. It is set after the chain's
// update, which recomputes its part.
void CModFilterModule::updateParams()
{
    chain.updateParams(filterCount, *this, getSampleRate());
    if (getOutputCount() > 0)
        setOutputLatency(0, getInputLatency() + chain.getLatency());
}

// The module filters its first channel; further channels (a grouped or
// whole terminal) pass as they are.
void CModFilterModule::process()
{
    for (int i = 0; i < getOutputCount(); ++i) {
        const CAudioChannelDesc* input = getInput(i);
        const CDCDAWHandle block = input ? input->block : NoBlock;
        if (i == 0) {
            setOutputBlock(0, chain.process(block, getStepLength()));
            continue;
        }
        // setOutputBlock is given a reference to keep, as chain.process supplies one above;
        // passing the input through therefore needs an added one.
        getContext()->addBlockRef(block);
        setOutputBlock(i, block);
    }
}

// Parameters as the chain reads them.

bool CModFilterModule::areExtrasDescribed() const
{
    // A single bound parameter that is not yet initialised holds back the whole design, while an
    // empty slot does not.
    for (int i = 0; i < extraStorages.getCount(); ++i)
        if (extraStorages[i] && !extraStorages[i]->isInitialised())
            return false;
    return true;
}

// Returns the value unrounded; the chain rounds it and treats unusable values as no generator.
double CModFilterModule::getIndex(int filter) const
{
    return readModuleParam(indexStorage, 0.0, filter);
}

double CModFilterModule::getExtra(int extra, int filter) const
{
    return readModuleParam(extraStorages[extra], 0.0, filter);
}

const CAudioFilterGen* CModFilterModule::getGenerator(int index) const
{
    return generators ? generators->getFilterGenerator(index) : nullptr;
}

} // namespace tul
