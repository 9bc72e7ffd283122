#pragma once

#include "Core/CString.h"

#include <cstdint>

namespace tul {

// A value of one of five types (bool, double, integer, string, pointer) that
// can be read in any of these forms. Every form is converted on demand from
// the native value and cached until the next assignment; the mask tells which
// slots hold the current value. The bit of the native type is always set.
//
// Reading converts and caches, so a read changes the attribute (the slots are
// mutable): an attribute is used from one thread at a time.
class CAttribute {
public:
    enum Type : uint32_t { TypeBool = 0, TypeDouble = 1, TypeInt = 2, TypeString = 3, TypePointer = 4 };
    static constexpr int TypeCount = 5;
    static constexpr uint32_t bitOf(uint32_t type) { return 1u << type; }

    // A new attribute holds the empty text.
    CAttribute() : valid(bitOf(TypeString)), type(TypeString) {}
    // Copies the native value and its cached forms, except that a cached
    // text of a non-string value is dropped.
    CAttribute(const CAttribute& other) { copyFrom(other); }
    CAttribute& operator=(const CAttribute& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    // Assignment: the value becomes the native one and every cached form is
    // dropped.
    void setBool(bool value);
    void setDouble(double value);
    void setInt(int value);
    void setString(const CString& value);
    void setPointer(void* value);

    uint32_t getType() const { return type; }
    uint32_t getValidMask() const { return valid; }
    bool isValid(uint32_t form) const { return (valid & bitOf(form)) != 0; }

    // The form's slot, converted and cached on first use; null when the
    // value has no such form.
    const bool* getBool() const;
    const double* getDouble() const;
    const int* getInt() const;
    const CString* getString() const;
    void* const* getPointer() const;

    // The same with a default for a value without that form.
    bool getBool(bool def) const { return valueOr(getBool(), def); }
    double getDouble(double def) const { return valueOr(getDouble(), def); }
    int getInt(int def) const { return valueOr(getInt(), def); }
    void* getPointer(void* def) const { return valueOr(getPointer(), def); }

    // One conversion: writes the target slot of the wanted form and tells
    // whether the value has that form.
    using Converter = bool (CAttribute::*)(void* target) const;
    // Row: native type; column: wanted form. The diagonal is never used.
    static const Converter Converters[TypeCount][TypeCount];

private:
    template <typename T>
    static T valueOr(const T* slot, T def)
    {
        return slot ? *slot : def;
    }
    void copyFrom(const CAttribute& other);
    // The slot of a form, converting into it when it is not valid yet.
    const void* readForm(uint32_t form, void* slot) const;

    bool convertBoolToDouble(void* target) const;
    bool convertBoolToInt(void* target) const;
    bool convertBoolToString(void* target) const;
    bool convertBoolToPointer(void* target) const;
    bool convertDoubleToBool(void* target) const;
    bool convertDoubleToInt(void* target) const;
    bool convertDoubleToString(void* target) const;
    bool convertDoubleToPointer(void* target) const;
    bool convertIntToBool(void* target) const;
    bool convertIntToDouble(void* target) const;
    bool convertIntToString(void* target) const;
    bool convertIntToPointer(void* target) const;
    bool convertStringToBool(void* target) const;
    bool convertStringToDouble(void* target) const;
    bool convertStringToInt(void* target) const;
    bool convertStringToPointer(void* target) const;
    bool convertPointerToBool(void* target) const;
    bool convertPointerToDouble(void* target) const;
    bool convertPointerToInt(void* target) const;
    bool convertPointerToString(void* target) const;

    mutable uint32_t valid;
    uint32_t type;
    mutable bool boolValue = false;
    mutable double doubleValue = 0.0;
    mutable int32_t intValue = 0;
    mutable CString stringValue;
    mutable void* pointerValue = nullptr;
};

} // namespace tul
