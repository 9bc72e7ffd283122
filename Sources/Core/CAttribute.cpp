/*
 * Keeps one native value and derives its other forms on demand. The setters write one slot and
 * reset the mask to that slot's bit, which makes all other slots stale without clearing them. The
 * getters go through readForm, which returns a slot whose bit is set or runs the converter that
 * the table gives for the native type and the wanted form. Conversions start from the native
 * value, never from another cached form.
 */
#include "Core/CAttribute.h"

#include "Core/NumberFormat.h"

#include <climits>
#include <cmath>

namespace tul {

namespace {

// Decimals of the text form of a double.
constexpr int DoubleTextDecimals = 4;

} // namespace

// Rows and columns must follow the order of the Type enum, since readForm indexes with its values:
// an integer read as text takes row 2, column 3, convertIntToString. The null diagonal is not
// reached because the native type's bit is set in the mask.
const CAttribute::Converter CAttribute::Converters[TypeCount][TypeCount] = {
    {nullptr, &CAttribute::convertBoolToDouble, &CAttribute::convertBoolToInt, &CAttribute::convertBoolToString,
     &CAttribute::convertBoolToPointer},
    {&CAttribute::convertDoubleToBool, nullptr, &CAttribute::convertDoubleToInt, &CAttribute::convertDoubleToString,
     &CAttribute::convertDoubleToPointer},
    {&CAttribute::convertIntToBool, &CAttribute::convertIntToDouble, nullptr, &CAttribute::convertIntToString,
     &CAttribute::convertIntToPointer},
    {&CAttribute::convertStringToBool, &CAttribute::convertStringToDouble, &CAttribute::convertStringToInt, nullptr,
     &CAttribute::convertStringToPointer},
    {&CAttribute::convertPointerToBool, &CAttribute::convertPointerToDouble, &CAttribute::convertPointerToInt,
     &CAttribute::convertPointerToString, nullptr},
};

void CAttribute::copyFrom(const CAttribute& other)
{
    type = other.type;
    valid = other.valid;
    // Dropping the text bit makes the copy build its text again on the next getString. An integer
    // with cached text has mask 4 | 8 = 12, and its copy gets 4.
    if (type == TypeString)
        stringValue = other.stringValue;
    else
        valid &= ~bitOf(TypeString);
    // Slots whose bit is clear keep their old content here; the mask hides it until a conversion
    // overwrites it.
    if (valid & bitOf(TypeBool))
        boolValue = other.boolValue;
    if (valid & bitOf(TypeDouble))
        doubleValue = other.doubleValue;
    if (valid & bitOf(TypeInt))
        intValue = other.intValue;
    if (valid & bitOf(TypePointer))
        pointerValue = other.pointerValue;
}

void CAttribute::setBool(bool value)
{
    type = TypeBool;
    boolValue = value;
    valid = bitOf(TypeBool);
}

void CAttribute::setDouble(double value)
{
    type = TypeDouble;
    doubleValue = value;
    valid = bitOf(TypeDouble);
}

void CAttribute::setInt(int value)
{
    type = TypeInt;
    intValue = value;
    valid = bitOf(TypeInt);
}

void CAttribute::setString(const CString& value)
{
    type = TypeString;
    stringValue = value;
    valid = bitOf(TypeString);
}

void CAttribute::setPointer(void* value)
{
    type = TypePointer;
    pointerValue = value;
    valid = bitOf(TypePointer);
}

// The slot must be the member that belongs to the form, because the converter casts the untyped
// pointer to that form's type. The result points into the attribute, so later assignments and
// conversions can change what it shows.
const void* CAttribute::readForm(uint32_t form, void* slot) const
{
    if (valid & bitOf(form))
        return slot;
    const Converter convert = Converters[type][form];
    // A failing converter may already have written the slot, as the NaN case does. The bit stays
    // clear, so that content is not handed out, and the next read converts again.
    if (!(this->*convert)(slot))
        return nullptr;
    valid |= bitOf(form);
    return slot;
}

const bool* CAttribute::getBool() const { return static_cast<const bool*>(readForm(TypeBool, &boolValue)); }
const double* CAttribute::getDouble() const { return static_cast<const double*>(readForm(TypeDouble, &doubleValue)); }
const int* CAttribute::getInt() const { return static_cast<const int*>(readForm(TypeInt, &intValue)); }
const CString* CAttribute::getString() const
{
    return static_cast<const CString*>(readForm(TypeString, &stringValue));
}
// A stored null pointer still yields a non-null slot address, so getPointer(def) returns null for
// it, not the default.
void* const* CAttribute::getPointer() const { return static_cast<void* const*>(readForm(TypePointer, &pointerValue)); }

// From bool.

bool CAttribute::convertBoolToDouble(void*) const { return false; }

// A bool has an integer form but no double form. Caching the integer does not open a way to the
// double, as the table row depends on the native type alone.
bool CAttribute::convertBoolToInt(void* target) const
{
    *static_cast<int*>(target) = boolValue ? 1 : 0;
    return true;
}

bool CAttribute::convertBoolToString(void* target) const
{
    *static_cast<CString*>(target) = btos(boolValue);
    return true;
}

bool CAttribute::convertBoolToPointer(void*) const { return false; }

// From double.

bool CAttribute::convertDoubleToBool(void*) const { return false; }

// Nearest integer, halves away from zero. A NaN has no integer form; values
// beyond the 32-bit range saturate instead of wrapping to an arbitrary value.
bool CAttribute::convertDoubleToInt(void* target) const
{
    int& result = *static_cast<int*>(target);
    if (std::isnan(doubleValue)) {
        result = 0;
        return false;
    }
    // Rounding comes before the range checks, and those before the cast, because casting a double
    // outside the int range is undefined. So -2.5 gives -3, and 3e9 or infinity gives INT_MAX.
    const double rounded = std::round(doubleValue);
    if (rounded >= double(INT_MAX))
        result = INT_MAX;
    else if (rounded <= double(INT_MIN))
        result = INT_MIN;
    else
        result = int(rounded);
    return true;
}

// The limit on decimals touches only the text. The native type stays double, so getInt still works
// from the full value.
bool CAttribute::convertDoubleToString(void* target) const
{
    *static_cast<CString*>(target) = ftos(doubleValue, DoubleTextDecimals);
    return true;
}

bool CAttribute::convertDoubleToPointer(void*) const { return false; }

// From integer.

bool CAttribute::convertIntToBool(void* target) const
{
    *static_cast<bool*>(target) = intValue != 0;
    return true;
}

// Exact for every value, since a double holds any 32-bit integer without loss.
bool CAttribute::convertIntToDouble(void* target) const
{
    *static_cast<double*>(target) = double(intValue);
    return true;
}

bool CAttribute::convertIntToString(void* target) const
{
    *static_cast<CString*>(target) = itos(intValue, 0, 10);
    return true;
}

bool CAttribute::convertIntToPointer(void*) const { return false; }

// From string.

bool CAttribute::convertStringToBool(void* target) const
{
    bool& result = *static_cast<bool*>(target);
    // The slot alone cannot tell "0" from an unknown word, as both leave false in it. The return
    // value does: "0" is accepted, so getBool(true) gives false, while "maybe" is refused and
    // gives the default true.
    result = stringValue.isWord("true") || stringValue.isWord("1");
    return result || stringValue.isWord("false") || stringValue.isWord("0");
}

bool CAttribute::convertStringToDouble(void* target) const
{
    // The flag, not the number, decides whether the text has a double form, so a parsed zero stays
    // distinct from the 0.0 fallback.
    bool accepted = false;
    *static_cast<double*>(target) = stringValue.getDouble(0.0, &accepted);
    return accepted;
}

bool CAttribute::convertStringToInt(void* target) const
{
    bool accepted = false;
    *static_cast<int*>(target) = stringValue.getInt(0, &accepted);
    return accepted;
}

bool CAttribute::convertStringToPointer(void*) const { return false; }

// From pointer: a pointer has no other form.

bool CAttribute::convertPointerToBool(void*) const { return false; }
// Even a null pointer does not read as false or 0: getBool(def) and getInt(def) return their
// defaults for any pointer value.
bool CAttribute::convertPointerToDouble(void*) const { return false; }
bool CAttribute::convertPointerToInt(void*) const { return false; }
bool CAttribute::convertPointerToString(void*) const { return false; }

} // namespace tul
