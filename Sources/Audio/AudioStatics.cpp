#include "Audio/AudioStatics.h"

#include "Audio/AudioClasses.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CAudioVizSlotManager.h"
#include "Audio/Kernels/CConvolverLevel.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/CStaticInitialiser.h"

namespace tul {

namespace {

// The export-slot manager is made by the first collector that exports and
// lives until the unload.
void createVizSlotManagerSync()
{
    CAudioVizCollector::GlobalVizSlotManagerSync.get();
    CAudioVizCollector::GlobalVizSlotManager = nullptr;
}
void releaseVizSlotManager()
{
    delete CAudioVizCollector::GlobalVizSlotManager;
    CAudioVizCollector::GlobalVizSlotManager = nullptr;
    CAudioVizCollector::GlobalVizSlotManagerSync.destroy();
}

void createEmptyParamData() { CAudioParamData::EmptyRawData.get(); }
void releaseEmptyParamData() { CAudioParamData::EmptyRawData.destroy(); }

// The convolvers' load-balancing table: its lock and empty counters.
void createConvolverOffsetSync()
{
    CConvolverLevel::ProcessOffsetSync.get();
    for (auto& row : CConvolverLevel::ProcessOffsetUse)
        for (int32_t& use : row)
            use = 0;
}
void releaseConvolverOffsetSync() { CConvolverLevel::ProcessOffsetSync.destroy(); }

// The lock of the settings couplings' writes, shared by every instance.
void createCouplingWriteSync() { CAudioWrapper::CGlobalParam::WriteSync.get(); }
void releaseCouplingWriteSync() { CAudioWrapper::CGlobalParam::WriteSync.destroy(); }

} // namespace

void registerAudioStatics()
{
    CStaticInitialiser::addClasses(&registerAudioClasses);
    CStaticInitialiser::addRow(AudioRows::VisualizationRow, &createVizSlotManagerSync,
                               &releaseVizSlotManager);
    CStaticInitialiser::addRow(AudioRows::VisualizationRow, &createEmptyParamData, &releaseEmptyParamData);
    // The graph's random seed comes before the convolvers' lock.
    CStaticInitialiser::addAfterStartup(&CAudioEnv::setRandomSeed, nullptr);
    CStaticInitialiser::addAfterStartup(&createConvolverOffsetSync, &releaseConvolverOffsetSync);
    CStaticInitialiser::addAfterStartup(&createCouplingWriteSync, &releaseCouplingWriteSync);
}

} // namespace tul
