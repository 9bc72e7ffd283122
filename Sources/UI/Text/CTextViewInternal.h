#pragma once

// What the text view's source files share: the error location and the
// names both use.

#include "Core/CErrorCodeInfo.h"

namespace tul::TextViewInternal {

// Location of the errors raised or passed by the text view's input and
// edit-box code, which lives in a source file of its own.
inline constexpr char SourceName[] = "UI/CTextView";

inline constexpr char AttrTitle[] = "title";
inline constexpr char AttrTabGroup[] = "tab-group";
inline constexpr char AttrAcceptChars[] = "accept-chars";
inline constexpr char AttrTextAlignment[] = "text-alignment";
inline constexpr char EventCursorTimer[] = "cursor-timer";
inline constexpr char EventEditBoxTextChanged[] = "editbox-text-changed";
inline constexpr char EventEditBoxTimer[] = "editbox-timer";
inline constexpr char EventSelectedParagraphChanged[] = "selected-paragraph-changed";
inline constexpr char ParamX[] = "x";
inline constexpr char ParamY[] = "y";

} // namespace tul::TextViewInternal

#define TUL_TEXTVIEW_NEW_ERROR(context, ...) TUL_NEW_ERROR_AT(::tul::TextViewInternal::SourceName, context, __VA_ARGS__)
#define TUL_TEXTVIEW_PASS_ERROR(code, context) TUL_PASS_ERROR_AT(::tul::TextViewInternal::SourceName, code, context)
