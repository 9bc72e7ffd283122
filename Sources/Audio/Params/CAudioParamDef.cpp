/*
 * Turns the attributes of a parameter definition into a parameter description when init runs. The
 * shape comes first: element size and data type are read and checked against each other. Flags and
 * names follow, and last the converters, limits and defaults, which the description parses itself
 * and which depend on the values read before them. A failure ends init with an error that carries
 * the object's full name, and the later steps do not run.
 */
#include "Audio/Params/CAudioParamDef.h"

#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char InvalidElementSize[] =
    "@tulstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.";
constexpr char ElementSizeStr[] =
    "@tulstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data specified.";

constexpr char ElementSizeAttr[] = "element-size";
constexpr char DataTypeAttr[] = "data-type";
constexpr char IsPersistentAttr[] = "is-persistent";
constexpr char IsStorableAttr[] = "is-storable";
constexpr char IsGlobalAttr[] = "is-global";
constexpr char IsDiscreteAttr[] = "is-discrete";
constexpr char IsSingleGroupAttr[] = "is-single-group";
constexpr char VisualNameAttr[] = "visual-name";
constexpr char ParamRegistryAttr[] = "param-registry";
constexpr char ConverterAttr[] = "converter";
constexpr char MinValuesAttr[] = "min-values";
constexpr char MaxValuesAttr[] = "max-values";
constexpr char DefValuesAttr[] = "def-values";

// "string", "str" and "1" name strings, "raw" raw data, anything else
// floats; compared exactly.
int parseDataType(const CString& text)
{
    if (text == CString("string") || text == CString("str") || text == CString("1"))
        return AudioParamDataType::String;
    if (text == CString("raw"))
        return AudioParamDataType::Raw;
    return AudioParamDataType::Float;
}

} // namespace

CObject* CAudioParamDef::create(const CObjectHandlers* handlers) { return createBound<CAudioParamDef>(handlers); }

unsigned long CAudioParamDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());

    paramInfo.elementSize = getIntAttribute(CString(ElementSizeAttr), 1);
    if (paramInfo.elementSize < 1)
        return TUL_NEW_ERROR(getFullName(), InvalidElementSize, getStringAttribute(CString(ElementSizeAttr)));
    paramInfo.dataType = parseDataType(getStringAttribute(CString(DataTypeAttr)));
    // The default text of a string or raw parameter therefore has one component per element, which
    // lets parseDefValues keep spaces as part of a string.
    if (paramInfo.dataType != AudioParamDataType::Float && paramInfo.elementSize > 1)
        return TUL_NEW_ERROR(getFullName(), ElementSizeStr, convertIntToString(paramInfo.elementSize));

    readFlags();
    paramInfo.visualName = getStringAttribute(CString(VisualNameAttr));
    paramInfo.name = getFullName();
    paramInfo.registryName = getStringAttribute(CString(ParamRegistryAttr));
    getStringAttribute(CString(ConverterAttr)).split(paramInfo.converterNames, ' ', true);

    // The order is fixed: limits and float defaults are converted through the resolved converters,
    // and those receive the description itself, so the limits are in place before the defaults are
    // parsed.
    unsigned long error = paramInfo.parseConverterNames();
    if (!error)
        error = paramInfo.parseMinMaxValues(getStringAttribute(CString(MinValuesAttr)),
                                            getStringAttribute(CString(MaxValuesAttr)));
    if (!error)
        error = paramInfo.parseDefValues(getStringAttribute(CString(DefValuesAttr)));
    // The parse operations raise their errors with an empty name; the full name is supplied here.
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// A persistent parameter is never storable; a persistent or storable one is
// always global. Attributes that cannot change the result are not read.
void CAudioParamDef::readFlags()
{
    paramInfo.isPersistent = getBoolAttribute(CString(IsPersistentAttr), false);
    // isPersistent has to be set before this line. With "is-persistent" and "is-storable" both
    // true, the result is persistent, not storable and global, and neither "is-storable" nor
    // "is-global" is looked up.
    paramInfo.isStorable = !paramInfo.isPersistent && getBoolAttribute(CString(IsStorableAttr), false);
    paramInfo.isGlobal =
        paramInfo.isPersistent || paramInfo.isStorable || getBoolAttribute(CString(IsGlobalAttr), false);
    paramInfo.isDiscrete = getBoolAttribute(CString(IsDiscreteAttr), false);
    paramInfo.isSingleGroup = getBoolAttribute(CString(IsSingleGroupAttr), false);
}

} // namespace tul
