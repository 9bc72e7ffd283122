#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace tul {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilterDef;
struct CAudioParamChangeData;
struct CAudioParamDist;

// A filter recomputes its destination when a source parameter changes. A
// process creates it from its definition, initialises it with the
// process's parameter names, attaches it and owns it; destruction detaches
// it. The base passes float changes through to the first destination.
//
// Locks: onSourceChange runs under the source's region and takes the
// destination's, so the order is source, then destination. attach holds
// every source's region, then every destination's, in list order.
class CAudioParamFilter : public CCheckedObject {
public:
    CAudioParamFilter() = default;
    virtual ~CAudioParamFilter();
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    // Resolves the names through the collector's remaps, in order.
    [[nodiscard]] virtual unsigned long init(const CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                             const CStructArray<CString>& sourceNames,
                                             const CStructArray<CString>& destinationNames);
    // Attaches to every source, each feeding its current groups at once;
    // time reaches those first calls as the dist's time.
    void attach(double time);
    // Called by a source after each change, under its region.
    virtual void onSourceChange(CAudioParam* source, const CAudioParamChangeData& change,
                                const CAudioParamDist& dist);
    virtual double convertValue(double value) { return value; }

    bool isAttached() const { return attached; }

protected:
    const CAudioParamFilterDef* definition = nullptr;
    CAudioParamCollector* collector = nullptr;
    CArray<CAudioParam*, 8 * sizeof(void*)> sources;
    CArray<CAudioParam*, 8 * sizeof(void*)> destinations;

private:
    bool attached = false;
};

} // namespace tul
