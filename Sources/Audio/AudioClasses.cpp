/*
 * Fills the class list that turns a tag into an audio object. Each row pairs a tag with the static
 * factory of a class and the procedure that registers its handlers; only their addresses are
 * stored, so no audio object is made here. The function keeps no state of its own and appends to
 * the list it is given, so calling it twice on one list would add the rows twice. The rows run
 * from parameters and environment through the editor link, converters and filter generators to the
 * graph's processes and modules.
 */
#include "Audio/AudioClasses.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Wrapper/CDCDAWContextObject.h"
#include "Audio/Params/Converters/CAudioParamConverterBW.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"
#include "Audio/Params/Converters/CAudioParamConverterReal.h"
#include "Audio/Params/Converters/CAudioParamConverterText.h"
#include "Audio/Params/Converters/CAudioParamConverterTime.h"
#include "Audio/Kernels/Filters/CAudioFilterGenArray.h"
#include "Audio/Kernels/Filters/CAudioFilterHBFGen.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModMute.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Modules/CModDecimatorDef.h"
#include "Audio/Modules/CModInterpolatorDef.h"

namespace tul {

// One row per tag, in the order the audio classes are built; a class's tag
// is the name its descriptions use ("audio:param").
void registerAudioClasses(CObjectClassList& classes)
{
    // The handler procedure is a plain function pointer, not a virtual call. A class whose row
    // names CObject::registerHandlers gets exactly that one, so a procedure added to the class
    // later has no effect until its row names it.
    classes.add("audio:param", &CAudioParamDef::create, &CObject::registerHandlers);
    classes.add("audio:param-alloc", &CAudioParamAllocDef::create, &CObject::registerHandlers);
    classes.add("audio:param-remap", &CAudioParamRemapDef::create, &CObject::registerHandlers);
    classes.add("audio:audio-env", &CAudioEnv::create, &CObject::registerHandlers);
    classes.add("audio:param-collector", &CAudioParamCollector::create, &CObject::registerHandlers);
    classes.add("audio:viz-collector", &CAudioVizCollector::create, &CObject::registerHandlers);
    classes.add("audio:param-registry", &CAudioParamRegistry::create, &CObject::registerHandlers);
    classes.add("audio:cctable", &CAudioCCTable::create, &CObject::registerHandlers);
    // A single external parameter and the list of them are separate classes with separate tags,
    // though one header declares both.
    classes.add("audio:ext-param", &CAudioExtParam::create, &CObject::registerHandlers);
    classes.add("audio:ext-param-list", &CAudioExtParamList::create, &CObject::registerHandlers);
    // The client end of the editor link registers handlers of its own, unlike the interface base
    // further down, which uses CObject's.
    classes.add("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::registerHandlers);
    classes.add("audio:param-filter-digit", &CAudioParamFilterDigitDef::create, &CObject::registerHandlers);
    // The converters share the "audio:cvt-" prefix, but each tag leads to its own class. A new
    // converter needs its own row here, since nothing derives a class from the prefix.
    classes.add("audio:cvt-real", &CAudioParamConverterReal::create, &CObject::registerHandlers);
    classes.add("audio:cvt-percent", &CAudioParamConverterPercent::create, &CObject::registerHandlers);
    classes.add("audio:cvt-gain", &CAudioParamConverterGain::create, &CObject::registerHandlers);
    classes.add("audio:cvt-time", &CAudioParamConverterTime::create, &CObject::registerHandlers);
    classes.add("audio:cvt-freq", &CAudioParamConverterFreq::create, &CObject::registerHandlers);
    classes.add("audio:cvt-bw", &CAudioParamConverterBW::create, &CObject::registerHandlers);
    classes.add("audio:cvt-ratio", &CAudioParamConverterRatio::create, &CObject::registerHandlers);
    // The one converter with its own handler procedure; putting CObject's here would leave that
    // procedure uncalled by this row.
    classes.add("audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::registerHandlers);
    classes.add("audio:cvt-text", &CAudioParamConverterText::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-hbf", &CAudioFilterHBFGen::create, &CObject::registerHandlers);
    // The array and its items each have a row, so that either can be created by its own tag.
    classes.add("audio:fltgen-array", &CAudioFilterGenArray::create, &CObject::registerHandlers);
    classes.add("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create, &CObject::registerHandlers);
    classes.add("audio:process-def", &CAudioProcessDef::create, &CObject::registerHandlers);
    classes.add("audio:process-link", &CAudioProcessLinkDef::create, &CObject::registerHandlers);
    classes.add("audio:interface-base", &CAudioInterfaceBase::create, &CObject::registerHandlers);
    // The module tags are written in camel case, unlike the hyphenated ones above. Descriptions
    // refer to classes by these strings, so changing the spelling means changing the descriptions
    // too. The rows create the Def classes of the modules.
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
