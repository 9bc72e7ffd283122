/*
 * Splits the input into frequency bands, runs one copy of the definition's own process on each,
 * and attaches every band's output to the container's. With a high-pass definition the bands form
 * a chain, in which each band's high-pass feeds the next band; without one, the low-passes take
 * the input directly. update reads the parameter events, adjusts ports and band count, and finally
 * rebuilds processSeq. process walks that sequence once per input step. The bands own the
 * sub-processes, and processSeq only borrows them.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Params/CAudioEventList.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/CErrorCodeInfo.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr char NoFreqParam[] =
    "@tulstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute defined.";
constexpr char NoCountParam[] =
    "@tulstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute defined.";

// A process definition named by the attribute, or null (absent, not found
// or of another class).
const CAudioProcessDefBase* optionalDef(const CAudioProcessDefBase* def, const char* attribute)
{
    cptr<const CAudioProcessDefBase*> found;
    if (const unsigned long error = def->findObjectByAttr(found, CString(attribute), false)) {
        isError(error); // an unusable optional definition counts as none
        return nullptr;
    }
    return found.get();
}

// Pads with null up to count and never shortens, so a port number can index the list even when
// lower ports are unused.
template <typename Array>
void growTo(Array& array, int count)
{
    while (array.getCount() < count)
        array.add(nullptr);
}

} // namespace

// The band owns its process through mod and its filters through the raw pointers in the lists.
// Entries of removed ports are null, which delete ignores.
CAudioProcessMB::CBand::~CBand()
{
    mod.set(nullptr);
    for (auto* list : {&hp, &lp, &pre})
        for (int i = list->getCount() - 1; i >= 0; --i)
            delete (*list)[i];
}

CAudioProcessMB::CAudioProcessMB() : CAudioProcessBase(false) {}

CAudioProcessMB::~CAudioProcessMB()
{
    for (int i = bands.getCount() - 1; i >= 0; --i)
        delete bands[i];
    // These are the leftover pointers of the bands just deleted, and the same goes for processSeq,
    // which owns nothing.
    bands.clear();
    portUsed.clear();
    processSeq.clear();
}

// Both parameter names and the low-pass definition are mandatory, while the pre-process and
// high-pass are optional and decide which wiring addBandInputPort uses.
unsigned long CAudioProcessMB::init()
{
    const CAudioProcessDefBase* def = getDef();
    const CString& freqName = def->getMultibandFreqParam();
    if (freqName.getLength() == 0)
        return TUL_NEW_ERROR(CString::EmptyString, NoFreqParam);
    const CString& countName = def->getMultibandCountParam();
    if (countName.getLength() == 0)
        return TUL_NEW_ERROR(CString::EmptyString, NoCountParam);
    const CString& name = *getName();
    attachParamByName(def->expandParamName(freqName, name), freqParam, false, false);
    attachParamByName(def->expandParamName(countName, name), countParam, false, false);
    preDef = optionalDef(def, "multiband-pre");
    cptr<const CAudioProcessDefBase*> found;
    if (const unsigned long error = def->findObjectByAttr(found, CString("multiband-lp"), true))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    lpDef = found.get();
    hpDef = optionalDef(def, "multiband-hp");
    // The names are members because createProcess keeps only a pointer to the name it is given, so
    // they must outlive the sub-processes made with them. All bands share them and differ by
    // element index.
    lpName = name + ".lp";
    hpName = name + ".hp";
    preName = name + ".pre";
    modName = name + ".mod";
    // Until this is set, update consumes events but builds no bands.
    isReady = true;
    return 0;
}

// Band count.

int CAudioProcessMB::computeBandCount() const
{
    // A definition marked for group 0 takes its band layout from that group whatever group the
    // process runs in.
    const int group = getDef()->isGroup0() ? 0 : getGroupIndex();
    // The count comes from the group's first value, else from the first default element, else it
    // stays at one band.
    double requested = 1.0;
    if (countParam.isInitialised()) {
        if (countParam.getElementCount(group) > 0)
            requested = countParam.getGroupValues(group)[0];
        else if (countParam.getDefElementCount() > 0)
            requested = countParam.getDefElements()[0];
    }
    if (!freqParam.isInitialised())
        return 1;
    // Element size 0 counts as no frequencies.
    const int stride = freqParam.getInfo().elementSize;
    const double* frequencies = nullptr;
    int count = 0;
    if (stride > 0 && freqParam.getElementCount(group) > 0) {
        frequencies = freqParam.getGroupValues(group);
        count = freqParam.getElementCount(group);
    } else if (stride > 0) {
        frequencies = freqParam.getDefElements();
        count = freqParam.getDefElementCount();
    }
    // The threshold is 1.5, the lowest value that rounds to two bands. The comparison is negated
    // so that a NaN request also ends up as one band.
    if (count < 1 || !(requested >= 2.0 - 0.5))
        return 1;
    // Large requests are capped before rounding, so the result of lround stays in range.
    const long wanted = requested > 1e6 ? 1000000L : std::lround(requested);
    const double nyquist = getSampleRate() / 2;
    // Only the first value of each element is a frequency: with an element size of 2, the values
    // at 0, 2 and 4 are read.
    const auto frequency = [&](int i) { return frequencies[long(i) * stride]; };
    if (wanted < 2 || !(frequency(0) >= 0.0) || frequency(0) >= nyquist)
        return 1;
    // One usable frequency makes two bands, and each further one adds a band as long as it is
    // below Nyquist and not lower than the one before. At 48000 Hz with 200, 2000 and 30000 and
    // four bands wanted, counting stops at 30000 and gives three.
    int bandCount = 2;
    for (int i = 1; bandCount < wanted && i < count && frequency(i) < nyquist && frequency(i) >= frequency(i - 1); ++i)
        ++bandCount;
    return bandCount;
}

void CAudioProcessMB::update()
{
    bool applied = false;
    consumeDueEvents([&](const CAudioEvent& event) {
        if (event.getParam() == freqParam.param) {
            freqParam.setElements(event.getChange());
            applied = true;
        }
        // Tested separately from the frequency parameter, so a parameter attached as both would
        // update both.
        if (event.getParam() == countParam.param) {
            countParam.setElements(event.getChange());
            applied = true;
        }
    });
    if (!isReady || (!applied && !isConfigChangedInStep()))
        return;

    const int count = computeBandCount();
    // Indexed by port number with false for gaps: inputs on ports 0 and 2 give true, false, true.
    portUsed.clear();
    for (int i = 0; i < getInputPortCount(); ++i) {
        const int port = getInputPort(i).portIndex;
        while (portUsed.getCount() <= port)
            portUsed.add(false);
        portUsed[port] = true;
    }
    if (portUsed.isEmpty())
        portUsed.add(false);

    // Ports that go leave from the last band down (a band links to the one
    // before it), ports that come arrive from the first band up.
    for (int b = bands.getCount() - 1; b >= 0; --b) {
        CBand& band = *bands[b];
        // Ports that are both active in the band and still wanted, so this pass can only remove
        // and leaves additions to the next one.
        CArray<bool, 32> kept;
        for (int i = 0; i < portUsed.getCount(); ++i)
            kept.add(portUsed[i] && i < band.portActive.getCount() && band.portActive[i]);
        updateBandInputPorts(band, b == bands.getCount() - 1, kept);
    }
    for (int b = 0; b < bands.getCount(); ++b)
        updateBandInputPorts(*bands[b], b == bands.getCount() - 1, portUsed);
    // The ports are settled first because a new band is wired from portUsed as it stands.
    updateBandCount(count);
    // processSeq may still point to sub-processes deleted above, so it has to be rebuilt before
    // anything walks it again.
    updateProcessSeq();
}

// The last band of a chain has no filters of its own, so when it changes place it is torn down and
// made anew. Without a high-pass, that special wiring exists only for a single band, and other
// count changes just add or drop bands at the end.
void CAudioProcessMB::updateBandCount(int count)
{
    const int current = bands.getCount();
    if (count == current)
        return;
    if (count > current) {
        // Going from 3 to 5 bands in a chain removes band 2, then adds bands 2, 3 and 4, of which
        // only 4 is wired as last.
        if (current == 1 || (hpDef && current >= 1)) {
            removeBand(current - 1);
            destroyBand(bands.last());
        }
        while (bands.getCount() < count)
            addBand(bands.getCount() == count - 1);
        return;
    }
    // Going from 5 to 3 in a chain keeps bands 0 and 1 and rebuilds band 2 as the last. Without a
    // high-pass, bands 0 to 2 stay as they are.
    const int keep = hpDef || count == 1 ? count - 1 : count;
    // Unlinks from the top down, because each band has to detach from the high-pass of the band
    // before it while that still exists.
    for (int b = current - 1; b >= keep; --b)
        removeBand(b);
    while (bands.getCount() > keep)
        destroyBand(bands.last());
    if (hpDef || count == 1)
        addBand(true);
}

// Only takes the band off the list and frees it; removeBand has to run first to undo its links.
void CAudioProcessMB::destroyBand(CBand* band)
{
    for (int i = 0; i < bands.getCount(); ++i)
        if (bands[i] == band) {
            removeEntry(bands, i);
            break;
        }
    delete band;
}

void CAudioProcessMB::addBand(bool isLast)
{
    auto* band = new CBand;
    band->index = bands.getCount();
    bands.add(band);
    // The definition is the container's own; createSubProcess sets the flags that make it return a
    // plain process instead of another container. It must exist before the ports are wired, since
    // addBandInputPort connects to it.
    band->mod.set(createSubProcess(getDef(), modName, band->index));
    updateBandInputPorts(*band, isLast, portUsed);
    if (band->mod)
        attachChildOutput(band->mod.get());
}

void CAudioProcessMB::removeBand(int index)
{
    CBand& band = *bands[index];
    // An empty port list switches off every active port. The band stays in the list until
    // destroyBand.
    updateBandInputPorts(band, index == bands.getCount() - 1, CArray<bool, 32>());
    if (band.mod) {
        detachChildOutput(band.mod.get());
        band.mod->disconnect();
    }
}

// Compares the wanted ports with the active ones and wires or unwires only the differences, so
// unchanged ports keep their sub-processes and their state.
void CAudioProcessMB::updateBandInputPorts(CBand& band, bool isLast, const CArray<bool, 32>& ports)
{
    const int span = std::max(ports.getCount(), band.portActive.getCount());
    for (int i = 0; i < span; ++i) {
        if (i >= ports.getCount()) {
            if (band.portActive[i]) {
                band.portActive[i] = false;
                removeBandInputPort(band, i);
            }
        } else if (i < band.portActive.getCount()) {
            if (band.portActive[i] != ports[i]) {
                band.portActive[i] = ports[i];
                if (ports[i])
                    addBandInputPort(band, i, isLast);
                else
                    removeBandInputPort(band, i);
            }
        } else {
            band.portActive.add(ports[i]);
            if (ports[i])
                addBandInputPort(band, i, isLast);
        }
    }
    // Trailing inactive ports are cut, so the length is the highest active port plus one: true,
    // false, false shrinks to a single entry.
    while (!band.portActive.isEmpty() && !band.portActive.last())
        band.portActive.setItemCount(band.portActive.getCount() - 1);
    const int length = band.portActive.getCount();
    for (auto* list : {&band.pre, &band.lp, &band.hp}) {
        if (list->isEmpty() || list->getCount() == length)
            continue;
        for (int i = list->getCount() - 1; i >= length; --i)
            delete (*list)[i];
        if (list->getCount() > length)
            list->setItemCount(length);
        growTo(*list, length);
    }
}

CAudioProcessBase* CAudioProcessMB::previousHighPass(const CBand& band, int port) const
{
    // The first band has no predecessor and takes its source from the container's input.
    if (band.index == 0)
        return nullptr;
    const CBand& previous = *bands[band.index - 1];
    return port < previous.hp.getCount() ? previous.hp[port] : nullptr;
}

// Wires one port in one of three ways: low-pass only, low-pass with high-pass, or both behind a
// pre-process. Filters are made per port and receive at their port 0, while the band process
// serves all ports and receives at the real port number.
void CAudioProcessMB::addBandInputPort(CBand& band, int port, bool isLast)
{
    for (auto* list : {&band.pre, &band.lp, &band.hp})
        growTo(*list, port + 1);
    CAudioProcessBase* mod = band.mod.get();
    if (!mod)
        return;
    // Feeds x from the band's source: the input for band 0, else the
    // previous band's high-pass.
    CAudioProcessBase* previous = previousHighPass(band, port);
    const auto feed = [&](CAudioProcessBase* x, int targetPort) {
        if (band.index == 0)
            addInputRoute(port, x, targetPort);
        else if (previous)
            previous->attachProcessToOutput(x, targetPort, 0);
    };
    if (!hpDef) {
        // A single band needs no filtering, so the input goes straight to the band process.
        if (band.index == 0 && isLast) {
            addInputRoute(port, mod, port);
            return;
        }
        CAudioProcessBase* lp = band.lp[port] = createSubProcess(lpDef, lpName, band.index);
        addInputRoute(port, lp, 0);
        lp->attachProcessToOutput(mod, port, 0);
        return;
    }
    if (!preDef) {
        // The last band takes whatever the previous high-pass lets through, or the whole input if
        // it is also the first.
        if (isLast) {
            feed(mod, port);
            return;
        }
        CAudioProcessBase* lp = band.lp[port] = createSubProcess(lpDef, lpName, band.index);
        // Its output stays open here; the next band attaches itself through feed, which is why
        // ports are added from the first band up.
        CAudioProcessBase* hp = band.hp[port] = createSubProcess(hpDef, hpName, band.index);
        feed(lp, 0);
        feed(hp, 0);
        lp->attachProcessToOutput(mod, port, 0);
        return;
    }
    // The pre-process takes the band's source once and then feeds both filters, or the band
    // process itself in the last band.
    CAudioProcessBase* pre = band.pre[port] = createSubProcess(preDef, preName, band.index);
    feed(pre, 0);
    if (isLast) {
        pre->attachProcessToOutput(mod, port, 0);
        return;
    }
    CAudioProcessBase* lp = band.lp[port] = createSubProcess(lpDef, lpName, band.index);
    CAudioProcessBase* hp = band.hp[port] = createSubProcess(hpDef, hpName, band.index);
    pre->attachProcessToOutput(lp, 0, 0);
    pre->attachProcessToOutput(hp, 0, 0);
    lp->attachProcessToOutput(mod, port, 0);
}

// Mirrors addBandInputPort and must undo exactly the links made there, so a change to one wiring
// has to be made in both. It needs the previous band's high-pass to be alive.
void CAudioProcessMB::removeBandInputPort(CBand& band, int port)
{
    CAudioProcessBase* mod = band.mod.get();
    const auto at = [port](const auto& list) { return port < list.getCount() ? list[port] : nullptr; };
    CAudioProcessBase* pre = at(band.pre);
    CAudioProcessBase* lp = at(band.lp);
    CAudioProcessBase* hp = at(band.hp);
    CAudioProcessBase* previous = previousHighPass(band, port);
    const auto unfeed = [&](CAudioProcessBase* x, int targetPort) {
        if (band.index == 0)
            removeInputRoute(port, x, targetPort);
        else if (previous)
            previous->detachProcessFromOutput(x, targetPort, 0);
    };
    // What was made follows from what exists: a pre-process, a low-pass,
    // or neither (the band process fed directly).
    if (mod) {
        if (pre) {
            unfeed(pre, 0);
            // Without a low-pass this was the last band, where the pre-process feeds the band
            // process directly.
            pre->detachProcessFromOutput(lp ? lp : mod, lp ? 0 : port, 0);
            if (hp)
                pre->detachProcessFromOutput(hp, 0, 0);
            if (lp)
                lp->detachProcessFromOutput(mod, port, 0);
        } else if (lp) {
            // In a chain the filters came through feed; otherwise the low-pass was attached to the
            // input even in later bands.
            if (hpDef) {
                unfeed(lp, 0);
                if (hp)
                    unfeed(hp, 0);
            } else {
                removeInputRoute(port, lp, 0);
            }
            lp->detachProcessFromOutput(mod, port, 0);
        } else if (hpDef && band.index > 0) {
            unfeed(mod, port);
        } else {
            removeInputRoute(port, mod, port);
        }
    }
    for (auto* list : {&band.pre, &band.hp, &band.lp})
        if (port < list->getCount() && (*list)[port]) {
            CAudioProcessBase* sub = (*list)[port];
            (*list)[port] = nullptr;
            // Links are dropped before the object is deleted, and the slot is already null, so the
            // band's destructor won't delete it again.
            sub->disconnect();
            delete sub;
        }
}

// Lists producers before their consumers: pre-process, filters, then band process, with the bands
// ascending so that a high-pass runs before the band it feeds.
void CAudioProcessMB::updateProcessSeq()
{
    processSeq.clear();
    for (CBand* band : bands) {
        for (auto* list : {&band->pre, &band->lp, &band->hp})
            for (CAudioProcessBase* sub : *list)
                if (sub)
                    processSeq.add(sub);
        if (band->mod)
            processSeq.add(band->mod.get());
    }
}

// Both flags are passed as true, which yields a plain process and leaves out remaps and global
// parameters. The caller becomes the owner.
CAudioProcessBase* CAudioProcessMB::createSubProcess(const CAudioProcessDefBase* definition,
                                                     const CString& processName, int element)
{
    CPtrKeeper<CAudioProcessBase*> made;
    if (const unsigned long error = definition->createProcess(made, &processName, getEnv(), getProcessTime(),
                                                              getGroupIndex(), element, true, isGroupInstance(),
                                                              true)) {
        // The error is reported but not passed on; createProcess hands over the object before
        // initialising it, so there is still one to return and wire.
        errorInfo(error)->echoLines();
        isError(error); // the sub-process stays as made, as a failed child does
    }
    return made.release();
}

// Running.

void CAudioProcessMB::process()
{
    for (;;) {
        const bool fast = useFastRoute();
        if (!acquireInputStep(fast))
            return;
        advanceTime();
        // The result is held back until the sub-processes have run, so the final step is processed
        // as well.
        const bool drained = closeInputStep(fast);
        for (CAudioProcessBase* sub : processSeq)
            sub->process();
        if (drained)
            return;
    }
}

void CAudioProcessMB::clear()
{
    CAudioProcessBase::clear();
    for (CAudioProcessBase* sub : processSeq)
        sub->clear();
}

// The sub-processes let go of their connections before the container drops its own.
void CAudioProcessMB::disconnect()
{
    for (CAudioProcessBase* sub : processSeq)
        sub->disconnect();
    CAudioProcessBase::disconnect();
}

} // namespace tul
