#pragma once

#include "Core/CString.h"

namespace tul {

// Locale-free number texts: the decimal point is always ".", digits are
// ASCII, no grouping, no exponent. Every result is a narrow string.

// value in radix (2 to 36), digits "0"-"9" then "A"-"Z", "-" before the
// digits of a negative value, zeros in front of the digits up to minDigits
// (at most 32; the sign does not count).
CString itos(int value, int minDigits = 0, int radix = 10);
// value in decimal.
CString convertIntToString(long long value);
// value / 10^decimals with exactly decimals (1 or more) digits after the ".".
CString convertIntToStringDec(long long value, int decimals);
// value rounded to decimals (0 to 20) digits after the ".", halves away from
// zero; with 0 decimals the whole number without a point.
CString ftos(double value, int decimals);
// The longest text formatDouble makes, in characters: what a buffer of 128
// bytes holds.
inline constexpr int MaxFormattedLength = 127;
// Formats value with a printf format that holds exactly one conversion of a
// double ("%", flags "-+ #0", a width, "." and a precision, then one of
// "fFeEgGaA"; "%%" stands for "%" anywhere), cut to maxLength characters
// (at most MaxFormattedLength). Any other format (no conversion, two, "*", a length modifier,
// another conversion) gives false and the empty text: a format from a
// description must never read arguments that are not there. A wide format
// is narrowed first.
bool formatDouble(const CString& format, double value, CString& text, int maxLength = MaxFormattedLength);
// "true" or "false".
CString btos(bool value);
// The number of bits needed to write a non-negative value in base 2, at
// least 1.
int getBitOccupancy(int value);

} // namespace tul
