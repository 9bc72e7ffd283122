#pragma once

#include "Core/CArray.h"
#include "Core/CString.h"

namespace tul {

// The record behind a non-zero error code: the message of the failure where
// it happened, then one location line for the failing call and one for every
// caller that passed it upward. The code is the record's address; whoever
// holds a non-zero code owns the record. Records live on the system heap.
class CErrorCodeInfo {
public:
    // Writes every line, first to last, to the log. The record stays.
    void echoLines() const;

    int getLineCount() const { return lines.getCount(); }
    const CString& getLine(int index) const { return lines[index]; }

private:
    friend unsigned long createErrorCode(unsigned long, const CString&, int, const CString&, const CString&,
                                         const CString&, const CString&, const CString&, const CString&,
                                         const CString&);
    friend bool isError(unsigned long);

    CStructArray<CString> lines;
};

// Appends the message line (when message is not empty: its "@tulstr_..."
// identifier dropped and %1 to %5 replaced by a1 to a5) and a location line
// "file( line )" or "file( line ) // context" to the record of prev, or to a
// new record when prev is 0. Never returns 0. The record is freed when memory
// runs out on the way (std::bad_alloc passes on): prev is the call's either
// way.
[[nodiscard]] unsigned long createErrorCode(unsigned long prev, const CString& file, int line, const CString& context,
                              const CString& message, const CString& a1 = CString::EmptyString,
                              const CString& a2 = CString::EmptyString, const CString& a3 = CString::EmptyString,
                              const CString& a4 = CString::EmptyString, const CString& a5 = CString::EmptyString);

// TUL_PASS_ERROR's call: createErrorCode with the location line of
// sourceFile (a __FILE__), whose name is made here, so that a code passed on
// while memory runs out is freed rather than lost.
[[nodiscard]] unsigned long passErrorCode(unsigned long code, const char* sourceFile, int line,
                                          const CString& context);

// False for 0; otherwise frees the record and returns true.
bool isError(unsigned long code);

// The record of a non-zero code, to read its lines.
inline const CErrorCodeInfo* errorInfo(unsigned long code) { return reinterpret_cast<const CErrorCodeInfo*>(code); }

// The name of a source file as location lines show it: the path below
// "Sources/" without the extension ("Core/CObject"), or the bare file name for
// files outside that folder.
CString sourceName(const char* file);

} // namespace tul

// Raises a new error in the calling source file: TUL_NEW_ERROR(context,
// message, arguments...).
#define TUL_NEW_ERROR(context, ...) ::tul::createErrorCode(0, ::tul::sourceName(__FILE__), __LINE__, (context), __VA_ARGS__)

// Passes an error upward with one more location line. The one way to hand a
// failed step's error to the caller:
//     if (const unsigned long error = step())
//         return TUL_PASS_ERROR(error, context);
// with CString::EmptyString as the context where there is none; anything to
// undo goes between the test and the return. When something must happen
// between the call and the test, the code waits in a const local named
// error. Every function that returns a code (and every platform call that
// returns a status) is [[nodiscard]], so that a dropped one stops the build;
// a code deliberately let go is freed with isError, a platform status with
// static_cast<void>, each with its reason beside it.
#define TUL_PASS_ERROR(code, context) ::tul::passErrorCode((code), __FILE__, __LINE__, (context))

// The same two for a class whose code spreads over several source files:
// every location line names the class's file, given as text, whichever of
// the files raises or passes the error.
#define TUL_NEW_ERROR_AT(location, context, ...)                                                                       \
    ::tul::createErrorCode(0, ::tul::CString(location), __LINE__, (context), __VA_ARGS__)
#define TUL_PASS_ERROR_AT(location, code, context)                                                                     \
    ::tul::createErrorCode((code), ::tul::CString(location), __LINE__, (context), ::tul::CString::EmptyString)
