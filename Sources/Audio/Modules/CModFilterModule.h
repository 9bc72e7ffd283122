#pragma once

#include "Audio/Modules/CAudioModule.h"
#include "Audio/Modules/CModFilterChain.h"
#include "Core/CArray.h"

namespace tul {

class CAudioFilterGenArray;

// The filters of one channel of a filter terminal ("audio:modFilter"): a
// chain of filters, each designed by a generator of the definition's
// "gen-array", run by a CModFilterChain.
//
// Module parameters: 0 the filter count (at the module's element, default
// 1), 1 each filter's generator index (filter i at the module's element
// plus i, default 0), 2 and up the values handed to the generators, bound
// at the first configuration in ascending index order (one changed flag for
// all). Indexes from 32 on have no changed-flag pointer: they are logged
// and not bound.
//
// The first configuration reads the definition; every later one makes the
// next update design all filters from silence. With no active filter the
// input block passes as it is.
class CModFilterModule : public CAudioModule, private CModFilterChain::CParams {
public:
    enum Param { Count, Index, FirstExtra };

    using CFilter = CModFilterChain::CFilter;
    using CFilterStage = CModFilterChain::CFilterStage;

    CModFilterModule() = default;
    ~CModFilterModule() override = default;

    void regParam0() override;
    // The configuration step.
    void init();
    // The update step: reset when asked, then the parameters.
    void update();
    // Re-reads the parameters and redesigns what changed.
    void updateParams();
    void calcFilter(CFilter& filter) { chain.calcFilter(filter, getSampleRate()); }
    void clearParallelInputs(CFilter& filter) { chain.clearParallelInputs(filter); }
    void process();
    // Silences every active filter.
    void clear() { chain.reset(); }

    const CModFilterChain& getChain() const { return chain; }
    int getFilterCount() const { return filterCount; }
    const CAudioFilterGenArray* getGeneratorArray() const { return generators; }
    int getExtraCount() const override { return extraStorages.getCount(); }

private:
    bool areExtrasDescribed() const override;
    double getIndex(int filter) const override;
    double getExtra(int extra, int filter) const override;
    const CAudioFilterGen* getGenerator(int index) const override;
    void bindExtraParams();

    CAudioParamStorageP* countStorage = nullptr;
    bool countChanged = false;
    CAudioParamStorageP* indexStorage = nullptr;
    bool indexChanged = false;
    bool firstConfigPending = true;
    const CAudioFilterGenArray* generators = nullptr;
    CArray<CAudioParamStorageP*> extraStorages;
    bool extraChanged = false;
    int32_t filterCount = 1;
    CModFilterChain chain;
};

} // namespace tul
