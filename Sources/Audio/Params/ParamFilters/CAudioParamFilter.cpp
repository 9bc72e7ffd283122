/*
 * Connects source parameters to destination parameters and forwards float changes to the first
 * destination, with convertValue applied on the way. init resolves the names and must run before
 * attach, which registers the filter with each source; the destructor undoes that registration.
 */
#include "Audio/Params/ParamFilters/CAudioParamFilter.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <vector>

namespace tul {

CAudioParamFilter::~CAudioParamFilter()
{
    if (!attached)
        return;
    // The regions of all sources are held before the first detach, so no source can call into the
    // filter while others are still being detached.
    for (int i = 0; i < sources.getCount(); ++i)
        sources[i]->getSyncObject().lock();
    for (int i = 0; i < sources.getCount(); ++i)
        sources[i]->detachParamFilter(this);
    for (int i = sources.getCount(); i-- > 0;)
        sources[i]->getSyncObject().unlock();
}

unsigned long CAudioParamFilter::init(const CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                      const CStructArray<CString>& sourceNames,
                                      const CStructArray<CString>& destinationNames)
{
    definition = def;
    collector = paramCollector;
    // The lists keep the order of the names, which matters because onSourceChange writes only
    // destinations[0].
    for (int i = 0; i < sourceNames.getCount(); ++i)
        sources.add(collector->getParamRemapped(sourceNames[i]));
    for (int i = 0; i < destinationNames.getCount(); ++i)
        destinations.add(collector->getParamRemapped(destinationNames[i]));
    return 0;
}

void CAudioParamFilter::attach(double time)
{
    for (int i = 0; i < sources.getCount(); ++i)
        sources[i]->getSyncObject().lock();
    // Attaching feeds current values through onSourceChange, which writes a destination, so these
    // regions are taken beforehand and after those of the sources.
    for (int i = 0; i < destinations.getCount(); ++i)
        destinations[i]->getSyncObject().lock();
    for (int i = 0; i < sources.getCount(); ++i)
        sources[i]->attachParamFilter(this, time);
    attached = true;
    for (int i = destinations.getCount(); i-- > 0;)
        destinations[i]->getSyncObject().unlock();
    for (int i = sources.getCount(); i-- > 0;)
        sources[i]->getSyncObject().unlock();
}

void CAudioParamFilter::onSourceChange(CAudioParam*, const CAudioParamChangeData& change, const CAudioParamDist& dist)
{
    // The element size serves below as an unsigned factor and stride, so values under 1 are turned
    // away.
    if (change.dataType != AudioParamDataType::Float || destinations.isEmpty() || change.elementSize < 1)
        return;
    // Only the first component of each element is converted; the others
    // pass unchanged.
    const size_t valueCount = change.values && change.count > 0 ? size_t(change.count) * size_t(change.elementSize) : 0;
    // Conversion works on a copy, which leaves the source's array as it was. Two elements of size
    // 3 make 6 values, of which indices 0 and 3 are converted.
    std::vector<double> values(change.values, change.values + valueCount);
    for (size_t i = 0; i < valueCount; i += size_t(change.elementSize))
        values[i] = convertValue(values[i]);
    CAudioParamChangeData converted = change;
    converted.dataType = AudioParamDataType::Float;
    converted.values = values.empty() ? nullptr : values.data();
    // No undo record is passed on; the event list, direct flag and time are those of the source's
    // change.
    destinations[0]->setElements(converted, nullptr, {nullptr, dist.eventList, dist.isDirect, dist.time});
}

} // namespace tul
