#include "Audio/AudioClasses.h"

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CDCDAWContextObject.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDelay.h"
#include "Audio/Processes/CModFilter.h"
#include "Audio/Processes/CModMute.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CModDecimatorDef.h"
#include "Audio/Processes/CModInterpolatorDef.h"

namespace tul {

// One row per tag, in the order the audio classes are built; a class's tag
// is the name its descriptions use ("audio:param").
void registerAudioClasses(CObjectClassList& classes)
{
    classes.add("audio:param", &CAudioParamDef::create, &CObject::registerHandlers);
    classes.add("audio:param-alloc", &CAudioParamAllocDef::create, &CObject::registerHandlers);
    classes.add("audio:param-remap", &CAudioParamRemapDef::create, &CObject::registerHandlers);
    classes.add("audio:audio-env", &CAudioEnv::create, &CObject::registerHandlers);
    classes.add("audio:param-collector", &CAudioParamCollector::create, &CObject::registerHandlers);
    classes.add("audio:viz-collector", &CAudioVizCollector::create, &CObject::registerHandlers);
    classes.add("audio:param-registry", &CAudioParamRegistry::create, &CObject::registerHandlers);
    classes.add("audio:cctable", &CAudioCCTable::create, &CObject::registerHandlers);
    classes.add("audio:ext-param", &CAudioExtParam::create, &CObject::registerHandlers);
    classes.add("audio:ext-param-list", &CAudioExtParamList::create, &CObject::registerHandlers);
    classes.add("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::registerHandlers);
    classes.add("audio:param-filter-digit", &CAudioParamFilterDigitDef::create, &CObject::registerHandlers);
    classes.add("audio:cvt-real", &CAudioParamConverterReal::create, &CObject::registerHandlers);
    classes.add("audio:cvt-percent", &CAudioParamConverterPercent::create, &CObject::registerHandlers);
    classes.add("audio:cvt-gain", &CAudioParamConverterGain::create, &CObject::registerHandlers);
    classes.add("audio:cvt-time", &CAudioParamConverterTime::create, &CObject::registerHandlers);
    classes.add("audio:cvt-freq", &CAudioParamConverterFreq::create, &CObject::registerHandlers);
    classes.add("audio:cvt-bw", &CAudioParamConverterBW::create, &CObject::registerHandlers);
    classes.add("audio:cvt-ratio", &CAudioParamConverterRatio::create, &CObject::registerHandlers);
    classes.add("audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::registerHandlers);
    classes.add("audio:cvt-text", &CAudioParamConverterText::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-hbf", &CAudioFilterHBFGen::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-array", &CAudioFilterGenArray::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create, &CObject::registerHandlers);
    classes.add("audio:process-def", &CAudioProcessDef::create, &CObject::registerHandlers);
    classes.add("audio:process-link", &CAudioProcessLinkDef::create, &CObject::registerHandlers);
    classes.add("audio:interface-base", &CAudioInterfaceBase::create, &CObject::registerHandlers);
    classes.add("audio:modNode", &CModNodeDef::create, &CObject::registerHandlers);
    classes.add("audio:modDelay", &CModDelayDef::create, &CObject::registerHandlers);
    classes.add("audio:modBypass", &CModBypassDef::create, &CObject::registerHandlers);
    classes.add("audio:modMute", &CModMuteDef::create, &CObject::registerHandlers);
    classes.add("audio:modOutput", &CModOutputDef::create, &CObject::registerHandlers);
    classes.add("audio:modDecimator", &CModDecimatorDef::create, &CObject::registerHandlers);
    classes.add("audio:modInterpolator", &CModInterpolatorDef::create, &CObject::registerHandlers);
    classes.add("audio:modFilter", &CModFilterDef::create, &CObject::registerHandlers);
    classes.add("audio:dcdaw-context", &CDCDAWContextObject::create, &CObject::registerHandlers);
}

} // namespace tul
