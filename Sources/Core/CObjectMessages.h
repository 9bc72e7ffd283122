#pragma once

// Texts of the object model (messages, log formats, attribute names and
// reserved tags), each in this one place, and the location macros of the
// CObject source files. Private to the CObject*.cpp files and to the
// description loader, whose errors are CObject's.

#include "Core/CErrorCodeInfo.h"
#include "Core/EventParams.h"

namespace tul::ObjectTexts {

using namespace ::tul::EventParams;

// Errors.
inline constexpr char AddChildReadOnly[] = "@tulstr_CObject_addChild_ReadOnly Error adding child to read-only object.";
inline constexpr char AddChildNegativeNumber[] =
    "@tulstr_CObject_addChild_NegativeNumber Child name '%1' has a negative number.";
inline constexpr char AddChildNumbersExhausted[] =
    "@tulstr_CObject_addChild_NumbersExhausted No free number for child name '%1'.";
inline constexpr char CreateChildNoTemplate[] =
    "@tulstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.";
inline constexpr char CreateChildInvalidClass[] = "@tulstr_CObject_createChild_InvalidObjectClass Object of invalid "
                                                  "class created (child tag '%1', child name '%2').";
inline constexpr char RegisterCreatorTwice[] =
    "@tulstr_CObject_registerCreator Creator for '%1' has already been registered.";
inline constexpr char FindCheckedFindError[] =
    "@tulstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')";
inline constexpr char FindCheckedCastError[] =
    "@tulstr_CView_findObjectChecked_CastError Incompatible type of object '%1' ('%2')";
inline constexpr char FindByAttrAttrEmpty[] =
    "@tulstr_CView_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty.";
inline constexpr char FindByAttrFindError[] =
    "@tulstr_CView_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent object '%2' ('%3')";
inline constexpr char FindByAttrCastError[] = "@tulstr_CView_findObjectByAttr_CastError Name attribute '%1' refers "
                                              "to object '%2' ('%3') of incompatible type.";
inline constexpr char SchemeReadOnly[] =
    "@tulstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is an error.";
inline constexpr char SchemeCircular[] =
    "@tulstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.";
// Malformed binary descriptions.
inline constexpr char XmlTooLarge[] =
    "@tulstr_CObject_loadXMLData_TooLarge Description '%1' is too large (%2 bytes).";
inline constexpr char XmlTooShort[] =
    "@tulstr_CObject_loadXMLData_TooShort Description '%1' is too short for its header (%2 bytes).";
inline constexpr char XmlInvalidHeader[] = "@tulstr_CObject_loadXMLData_InvalidHeader Description '%1' has an invalid "
                                           "header (%2 strings in %3 bytes of string table, %4 bytes in all).";
inline constexpr char XmlInvalidString[] = "@tulstr_CObject_loadXMLData_InvalidString String %1 of description '%2' "
                                           "does not lie within its string table.";
inline constexpr char XmlTruncated[] =
    "@tulstr_CObject_loadXMLDataInner_Truncated Description data ends inside a record (%1 bytes needed, %2 left).";
inline constexpr char XmlInvalidStringIndex[] =
    "@tulstr_CObject_loadXMLDataInner_InvalidStringIndex String index %1 is out of range (%2 strings).";
inline constexpr char XmlInvalidAttributeCount[] = "@tulstr_CObject_loadXMLDataInner_InvalidAttributeCount "
                                                   "Attribute count %1 exceeds the %2 bytes left.";
inline constexpr char XmlInvalidChildCount[] =
    "@tulstr_CObject_loadXMLDataInner_InvalidChildCount Child count %1 exceeds the %2 bytes left.";
inline constexpr char XmlInvalidBodyLength[] = "@tulstr_CObject_loadXMLDataInner_InvalidBodyLength Template body "
                                               "length %1 does not fit in the %2 bytes left.";
inline constexpr char XmlTooDeep[] =
    "@tulstr_CObject_loadXMLDataInner_TooDeep Description elements are nested deeper than %1 levels.";
inline constexpr char XmlInvalidTemplateBody[] = "@tulstr_CObject_loadTemplateBody_InvalidBody Body of run-time "
                                                 "template '%1' is not an element record.";

// Log formats (printf style; echoMessage appends " // " and the context).
#define TUL_LOG_CREATING_OBJECT "Creating CObject \"%s\" (tag \"%s\")"
#define TUL_LOG_ATTR_NOT_FOUND_STRING "attr not found: %s (string)"
#define TUL_LOG_ATTR_NOT_FOUND_INT "attr not found: %s (int)"
#define TUL_LOG_ATTR_NOT_FOUND_BOOL "attr not found: %s (bool)"
#define TUL_LOG_ATTR_NOT_FOUND_DOUBLE "attr not found: %s (double)"
#define TUL_LOG_ATTR_NOT_FOUND_POINTER "attr not found: %s (pointer)"
#define TUL_LOG_SUBSTITUTION_LIMIT "attr substitution stopped after %d replacements: %s"
#define TUL_LOG_EVENT_HANDLER_NOT_FOUND "Event handler '%s' not found in listenObject()."
#define TUL_LOG_SCHEME_LIMIT "scheme update stopped (followers nested %d deep or %d updates): %s"

// Attribute, parameter and event names.
inline constexpr char NameAttr[] = "name";
inline constexpr char FullNameAttr[] = "full-name";
inline constexpr char SchemeAttr[] = "scheme";
inline constexpr char ReleaseChildBridgedEvent[] = "release-child-bridged";

// Tags of description nodes that are plain objects by design: no log line
// when they have no class.
inline constexpr char TemplateTag[] = "template";
inline constexpr char ContentTag[] = "content";

// The attribute value that a description stores as the integer 0.
inline constexpr char FalseValue[] = "false";

// Path prefix of the shared tree.
inline constexpr char SharedPrefix[] = "shared::";
inline constexpr int SharedPrefixLength = sizeof(SharedPrefix) - 1;

// Location of every error raised or passed by CObject, whichever of its
// source files holds the code (CDescriptionLoader.cpp among them).
inline constexpr char SourceName[] = "Core/CObject";

} // namespace tul::ObjectTexts

#define TUL_OBJECT_NEW_ERROR(context, ...) TUL_NEW_ERROR_AT(::tul::ObjectTexts::SourceName, context, __VA_ARGS__)
#define TUL_OBJECT_PASS_ERROR(code, context) TUL_PASS_ERROR_AT(::tul::ObjectTexts::SourceName, code, context)
