/*
 * Implements reference-counted strings, data blocks, numbers, arrays and dictionaries behind
 * opaque handles. A create function checks its input and returns an object whose single reference
 * belongs to the caller. The readers and container functions pass their handle through as(), which
 * turns a handle of another type into null, so that they answer zero, false or nothing. Containers
 * hold and let go of their contents through CFRetain and CFRelease, so freeing one container can
 * free a whole tree. CFEqual walks the same structures and also decides how retained dictionary
 * keys are found.
 */
#include "Platform/AudioUnit/CFTypes.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Every object is a TulCFObject: its type, its reference count and, for the
// containers, whether they retain what they hold. The count of a constant
// string is never changed.
struct TulCFObject {
    // CFGetTypeID hands these numbers out unchanged and answers 0 for null, so no type may take
    // the value 0.
    enum EType : CFTypeID { String = 7, Data = 20, Number = 22, Array = 19, Dictionary = 18 };

    explicit TulCFObject(EType type) : type(type) {}
    // CFRelease deletes through a pointer to this base, so the destructor must be virtual for the
    // containers to release their contents.
    virtual ~TulCFObject() = default;

    const EType type;
    std::atomic<CFIndex> refCount{1};
    // Set before the object is handed out and not changed afterwards, so threads may read it
    // without a lock.
    bool isConstant = false;
};

struct TulCFString : TulCFObject {
    explicit TulCFString(std::string text) : TulCFObject(String), text(std::move(text)) {}
    std::string text; // UTF-8
};

struct TulCFData : TulCFObject {
    TulCFData(const UInt8* bytes, CFIndex length) : TulCFObject(Data), bytes(bytes, bytes + length) {}
    std::vector<UInt8> bytes;
};

struct TulCFNumber : TulCFObject {
    TulCFNumber() : TulCFObject(Number) {}
    // Tells which of the two fields below holds the number; the other keeps its zero.
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0.0;
};

struct TulCFArray : TulCFObject {
    explicit TulCFArray(bool retains) : TulCFObject(Array), retainsValues(retains) {}
    // A value that is itself a container may be freed here and release its own contents in turn.
    // An array that retains itself, directly or through another container, does not get here,
    // because its own reference keeps the count above zero.
    ~TulCFArray() override
    {
        if (retainsValues)
            for (const void* value : values)
                CFRelease(value);
    }
    const bool retainsValues;
    std::vector<const void*> values;
};

struct TulCFDictionary : TulCFObject {
    TulCFDictionary(bool keys, bool values) : TulCFObject(Dictionary), retainsKeys(keys), retainsValues(values) {}
    ~TulCFDictionary() override
    {
        for (auto& [key, value] : entries)
            releaseEntry(key, value);
    }
    void releaseEntry(const void* key, const void* value) const
    {
        if (retainsKeys)
            CFRelease(key);
        if (retainsValues)
            CFRelease(value);
    }
    // The entry of key, compared by contents when keys are objects.
    std::vector<std::pair<const void*, const void*>>::iterator find(const void* key)
    {
        // A linear search, so a lookup costs more with each entry. The address is tried first;
        // CFEqual is kept for retained keys, because it reads its arguments as objects and a plain
        // pointer need not be one.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first == key || (retainsKeys && CFEqual(it->first, key)))
                return it;
        return entries.end();
    }
    const bool retainsKeys;
    const bool retainsValues;
    std::vector<std::pair<const void*, const void*>> entries;
};

// Containers copy the flag when they are created and keep no pointer to the callback record.
const CFArrayCallBacks kCFTypeArrayCallBacks{true};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{true};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{true};

namespace {

const TulCFObject* object(CFTypeRef ref)
{
    return static_cast<const TulCFObject*>(ref);
}

TulCFObject* mutableObject(CFTypeRef ref)
{
    return const_cast<TulCFObject*>(object(ref));
}

// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits. The bytes E2 82 AC start as 0x2, become 0x82 and end as
// 0x20AC, which is in range for three bytes. An empty text is valid.
bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence, at i + extra, must lie inside the text. In a text of 6
        // bytes a three-byte lead at index 4 gives 4 + 2 = 6 and is refused before the loop below
        // can read past the end.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of continuation bytes. C0 80 decodes to 0, less than
        // the 0x80 that needs one continuation byte, and is refused as overlong.
        if (codePoint < smallest[extra] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

bool isAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Text is kept as UTF-8 whatever encoding was asked for. ASCII is a subset of UTF-8, so a check is
// enough in both directions and no bytes are ever converted.
bool isExpressible(const std::string& text, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingASCII:
        return isAscii(text);
    case kCFStringEncodingUTF8:
        return isValidUtf8(text);
    default:
        return false;
    }
}

// Checks the type tag before casting. The result is not const even for a const handle, so that one
// helper serves both kinds and find can be called; functions that take a const handle must only
// read through it.
template <typename Ref>
auto* as(Ref ref, TulCFObject::EType type)
{
    using Target = std::remove_const_t<std::remove_pointer_t<Ref>>;
    return ref && object(ref)->type == type ? const_cast<Target*>(static_cast<const Target*>(ref)) : nullptr;
}

} // namespace

CFTypeRef CFRetain(CFTypeRef ref)
{
    // Relaxed order is enough, since the caller already holds a reference that keeps the object
    // alive.
    if (ref && !object(ref)->isConstant)
        mutableObject(ref)->refCount.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    if (!ref || object(ref)->isConstant)
        return;
    // fetch_sub returns the count before the drop, so 1 means that this was the last reference.
    // The acquire and release order makes what other threads did before their own releases visible
    // before the object is deleted.
    if (mutableObject(ref)->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete mutableObject(ref);
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    if (!ref)
        return 0;
    if (object(ref)->isConstant)
        return std::numeric_limits<CFIndex>::max();
    return object(ref)->refCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef ref)
{
    return ref ? CFTypeID(object(ref)->type) : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Also makes two nulls equal, and a NaN number equal to itself, while two separate NaN objects
    // compare unequal below.
    if (a == b)
        return true;
    if (!a || !b || object(a)->type != object(b)->type)
        return false;
    switch (object(a)->type) {
    case TulCFObject::String:
        return static_cast<CFStringRef>(a)->text == static_cast<CFStringRef>(b)->text;
    case TulCFObject::Data:
        return static_cast<CFDataRef>(a)->bytes == static_cast<CFDataRef>(b)->bytes;
    case TulCFObject::Number: {
        const auto* x = static_cast<CFNumberRef>(a);
        const auto* y = static_cast<CFNumberRef>(b);
        // With a float on either side both are compared as doubles, so the integer 3 equals 3.0.
        // Two integers are compared exactly, because a double cannot tell 2^53 + 1 from 2^53.
        if (x->isFloat || y->isFloat)
            return (x->isFloat ? x->real : double(x->integer)) == (y->isFloat ? y->real : double(y->integer));
        return x->integer == y->integer;
    }
    case TulCFObject::Array: {
        const auto& x = static_cast<CFArrayRef>(a)->values;
        const auto& y = static_cast<CFArrayRef>(b)->values;
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!CFEqual(x[i], y[i]))
                return false;
        return true;
    }
    case TulCFObject::Dictionary: {
        auto* x = as(static_cast<CFDictionaryRef>(a), TulCFObject::Dictionary);
        auto* y = as(static_cast<CFDictionaryRef>(b), TulCFObject::Dictionary);
        if (x->entries.size() != y->entries.size())
            return false;
        // The sizes already match, so it is enough that each key of x is found in y with an equal
        // value; the order of insertion plays no part.
        for (auto& [key, value] : x->entries) {
            auto it = y->find(key);
            if (it == y->entries.end() || !CFEqual(value, it->second))
                return false;
        }
        return true;
    }
    }
    return false;
}

CFTypeID CFStringGetTypeID()
{
    return TulCFObject::String;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding)
{
    if (!text)
        return nullptr;
    std::string bytes(text);
    if (!isExpressible(bytes, encoding))
        return nullptr;
    return new TulCFString(std::move(bytes));
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    auto* self = as(string, TulCFObject::String);
    if (!buffer || bufferSize <= 0)
        return false;
    // Written ahead of the other checks, so that a failed call leaves a terminated text instead of
    // whatever the buffer held.
    buffer[0] = 0;
    // The text must be shorter than the buffer to leave room for its zero: "abc" has size 3 and
    // needs a bufferSize of at least 4.
    if (!self || !isExpressible(self->text, encoding) || CFIndex(self->text.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, self->text.c_str(), self->text.size() + 1);
    return true;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    auto* self = as(string, TulCFObject::String);
    if (!self)
        return 0;
    CFIndex units = 0;
    // Continuation bytes add nothing, so each sequence is counted once, at its lead byte.
    // Sequences of 1, 3 and 4 bytes in a row give 1 + 1 + 2 = 4 units for 8 bytes.
    for (char c : self->text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return units;
}

CFStringRef CFStringMakeConstantString(const char* text)
{
    static std::mutex lock;
    static auto* strings = new std::map<std::string, TulCFString*>; // never freed: lives with the process
    std::lock_guard<std::mutex> hold(lock);
    auto [it, added] = strings->try_emplace(text, nullptr);
    if (added) {
        it->second = new TulCFString(text);
        // Marked while the lock is still held, so no other thread can get the string from the map
        // and change its count first.
        it->second->isConstant = true;
    }
    return it->second;
}

CFTypeID CFDataGetTypeID()
{
    return TulCFObject::Data;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    // A null pointer is accepted only with length 0, which makes an empty block. The bytes are
    // copied, so the caller may free its own afterwards.
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    return new TulCFData(bytes, length);
}

CFIndex CFDataGetLength(CFDataRef data)
{
    auto* self = as(data, TulCFObject::Data);
    return self ? CFIndex(self->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    auto* self = as(data, TulCFObject::Data);
    return self ? self->bytes.data() : nullptr;
}

CFTypeID CFNumberGetTypeID()
{
    return TulCFObject::Number;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (!value)
        return nullptr;
    // Held by a unique_ptr so that the return for an unknown type frees it.
    auto number = std::make_unique<TulCFNumber>();
    switch (type) {
    case kCFNumberSInt32Type:
        number->integer = *static_cast<const int32_t*>(value);
        break;
    case kCFNumberSInt64Type:
        number->integer = *static_cast<const int64_t*>(value);
        break;
    case kCFNumberFloat32Type:
        number->isFloat = true;
        number->real = *static_cast<const float*>(value);
        break;
    case kCFNumberFloat64Type:
        number->isFloat = true;
        number->real = *static_cast<const double*>(value);
        break;
    default:
        return nullptr;
    }
    return number.release();
}

namespace {

template <typename Int>
bool integerOf(const TulCFNumber& number, void* value)
{
    if (number.isFloat) {
        const double real = number.real;
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as well. Out of range, value is left untouched.
        if (!(real >= double(std::numeric_limits<Int>::min()) && real <= double(std::numeric_limits<Int>::max())))
            return false;
        *static_cast<Int*>(value) = static_cast<Int>(real);
        // A fraction is cut off and still written, but reported as a loss: 3.5 asked for as an
        // integer stores 3 and returns false.
        return double(static_cast<Int>(real)) == real;
    }
    if (number.integer < std::numeric_limits<Int>::min() || number.integer > std::numeric_limits<Int>::max())
        return false;
    *static_cast<Int*>(value) = static_cast<Int>(number.integer);
    return true;
}

} // namespace

Boolean CFNumberGetValue(CFNumberRef ref, CFNumberType type, void* value)
{
    auto* self = as(ref, TulCFObject::Number);
    if (!self || !value)
        return false;
    const double real = self->isFloat ? self->real : double(self->integer);
    switch (type) {
    case kCFNumberSInt32Type:
        return integerOf<int32_t>(*self, value);
    case kCFNumberSInt64Type:
        return integerOf<int64_t>(*self, value);
    case kCFNumberFloat32Type:
        *static_cast<float*>(value) = static_cast<float>(real);
        // The nearest float has been stored even when this answers false: the integer 16777217
        // becomes 16777216 and counts as a loss. NaN needs its own test because it never equals
        // itself.
        return double(static_cast<float>(real)) == real || std::isnan(real);
    case kCFNumberFloat64Type:
        *static_cast<double*>(value) = real;
        // Converting back shows whether the double held the integer: 2^53 + 1 comes back as 2^53,
        // so the answer is false.
        return self->isFloat || int64_t(real) == self->integer;
    default:
        return false;
    }
}

CFTypeID CFArrayGetTypeID()
{
    return TulCFObject::Array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks)
{
    // An array whose room runs out of memory goes with the exception.
    auto array = std::make_unique<TulCFArray>(callBacks && callBacks->retainsValues);
    // The capacity only reserves room and sets no limit; zero or less is ignored.
    if (capacity > 0)
        array->values.reserve(size_t(capacity));
    return array.release();
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    auto* self = as(array, TulCFObject::Array);
    if (!self)
        return;
    if (self->retainsValues)
        CFRetain(value);
    self->values.push_back(value);
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    auto* self = as(array, TulCFObject::Array);
    return self ? CFIndex(self->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    auto* self = as(array, TulCFObject::Array);
    if (!self || index < 0 || index >= CFIndex(self->values.size()))
        return nullptr;
    // The caller gets no reference of its own, so it must retain an object that it wants to keep
    // after the array lets go of it.
    return self->values[size_t(index)];
}

CFTypeID CFDictionaryGetTypeID()
{
    return TulCFObject::Dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    auto dictionary = std::make_unique<TulCFDictionary>(keyCallBacks && keyCallBacks->retainsKeys,
                                                        valueCallBacks && valueCallBacks->retainsValues);
    if (capacity > 0)
        dictionary->entries.reserve(size_t(capacity));
    return dictionary.release();
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* self = as(dictionary, TulCFObject::Dictionary);
    if (!self)
        return;
    // Both are retained before the old entry is released. When a value whose only reference is the
    // dictionary's is set again under its key, its count goes from 1 to 2 and back to 1; the other
    // order would free it while it is being stored.
    if (self->retainsKeys)
        CFRetain(key);
    if (self->retainsValues)
        CFRetain(value);
    auto it = self->find(key);
    if (it == self->entries.end()) {
        self->entries.emplace_back(key, value);
        return;
    }
    // The new key replaces the old one along with the value, even when the two are only equal by
    // contents, so the references stay matched to the stored pointers. The entry keeps its place
    // in the order.
    self->releaseEntry(it->first, it->second);
    *it = {key, value};
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    auto* self = as(dictionary, TulCFObject::Dictionary);
    if (!self)
        return;
    auto it = self->find(key);
    if (it == self->entries.end())
        return;
    // Copied because erase invalidates the iterator. The entry leaves the list before its release,
    // so the dictionary never holds a pointer to a freed object, and key, which may be the stored
    // key itself, is not needed any more.
    const auto entry = *it;
    self->entries.erase(it);
    self->releaseEntry(entry.first, entry.second);
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    auto* self = as(dictionary, TulCFObject::Dictionary);
    if (!self)
        return nullptr;
    auto it = self->find(key);
    return it == self->entries.end() ? nullptr : it->second;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    auto* self = as(dictionary, TulCFObject::Dictionary);
    return self ? CFIndex(self->entries.size()) : 0;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    auto* self = as(dictionary, TulCFObject::Dictionary);
    if (!self)
        return;
    // Nothing limits the writing but the number of entries, so each array passed must have room
    // for CFDictionaryGetCount pointers. The pointers are not retained for the caller.
    for (size_t i = 0; i < self->entries.size(); ++i) {
        if (keys)
            keys[i] = self->entries[i].first;
        if (values)
            values[i] = self->entries[i].second;
    }
}
