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
// "true" or "false".
CString btos(bool value);
// The number of bits needed to write a non-negative value in base 2, at
// least 1.
int getBitOccupancy(int value);

} // namespace tul
