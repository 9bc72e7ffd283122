#pragma once

// Texts of the object model (messages, log formats, attribute names and
// reserved tags), each in this one place, and the location macros of the
// CObject source files. Private to the CObject*.cpp files.

#include "Core/CErrorCodeInfo.h"

namespace tul::ObjectTexts {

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

// Log formats (printf style; echoMessage appends " // " and the context).
#define TUL_LOG_CREATING_OBJECT "Creating CObject \"%s\" (tag \"%s\")"
#define TUL_LOG_ATTR_NOT_FOUND_STRING "attr not found: %s (string)"
#define TUL_LOG_ATTR_NOT_FOUND_INT "attr not found: %s (int)"
#define TUL_LOG_ATTR_NOT_FOUND_BOOL "attr not found: %s (bool)"
#define TUL_LOG_ATTR_NOT_FOUND_DOUBLE "attr not found: %s (double)"
#define TUL_LOG_ATTR_NOT_FOUND_POINTER "attr not found: %s (pointer)"
#define TUL_LOG_SUBSTITUTION_LIMIT "attr substitution stopped after %d replacements: %s"
#define TUL_LOG_SCHEME_LIMIT "scheme update stopped (followers nested %d deep or %d updates): %s"

// Attribute, parameter and event names.
inline constexpr char NameAttr[] = "name";
inline constexpr char FullNameAttr[] = "full-name";
inline constexpr char SchemeAttr[] = "scheme";
inline constexpr char SenderParam[] = "sender";
inline constexpr char ReleaseChildBridgedEvent[] = "release-child-bridged";

// Tags of description nodes that are plain objects by design: no log line
// when they have no class.
inline constexpr char TemplateTag[] = "template";
inline constexpr char ContentTag[] = "content";

// Path prefix of the shared tree.
inline constexpr char SharedPrefix[] = "shared::";
inline constexpr int SharedPrefixLength = sizeof(SharedPrefix) - 1;

// Location of every error raised or passed by CObject, whichever of its
// source files holds the code.
inline constexpr char SourceName[] = "Core/CObject";

} // namespace tul::ObjectTexts

#define TUL_OBJECT_NEW_ERROR(context, ...)                                                                             \
    ::tul::createErrorCode(0, ::tul::CString(::tul::ObjectTexts::SourceName), __LINE__, (context), __VA_ARGS__)
#define TUL_OBJECT_PASS_ERROR(code, context)                                                                           \
    ::tul::createErrorCode((code), ::tul::CString(::tul::ObjectTexts::SourceName), __LINE__, (context),               \
                           ::tul::CString::EmptyString)
