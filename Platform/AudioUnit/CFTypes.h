#pragma once

// Reference-counted value types of the platform's foundation layer as the
// plug-in and its hosts use them: strings, data, numbers, arrays and
// dictionaries. Every object starts with one reference held by its creator;
// CFRetain adds one, CFRelease drops one and frees the object at zero.
// Counts are atomic, so references may be passed between threads; an object
// itself is not locked, and a mutable one is changed by one thread at a time.
// Strings made by CFSTR live for the whole process and ignore retain and
// release.

#include <cstddef>
#include <cstdint>

using UInt8 = uint8_t;
using SInt8 = int8_t;
using UInt16 = uint16_t;
using SInt16 = int16_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using UInt64 = uint64_t;
using SInt64 = int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using OSStatus = int32_t;
using OSErr = int16_t;
using OSType = uint32_t; // four-character code, first character most significant

using CFIndex = long;
using CFTypeID = unsigned long;
using CFStringEncoding = UInt32;
using CFNumberType = CFIndex;

struct TulCFObject;
using CFTypeRef = const void*;
using CFPropertyListRef = CFTypeRef;
using CFStringRef = const struct TulCFString*;
using CFMutableStringRef = struct TulCFString*;
using CFDataRef = const struct TulCFData*;
using CFNumberRef = const struct TulCFNumber*;
using CFArrayRef = const struct TulCFArray*;
using CFMutableArrayRef = struct TulCFArray*;
using CFDictionaryRef = const struct TulCFDictionary*;
using CFMutableDictionaryRef = struct TulCFDictionary*;
using CFAllocatorRef = const struct TulCFAllocator*;

// The only allocator: the system heap.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

enum : CFStringEncoding {
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

enum : CFNumberType {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
};

// Whether a container retains what it holds: given one of the kCFType
// callbacks it retains on insertion and releases on removal and at its end;
// given null it keeps plain pointers (which need not be CF objects at all).
struct CFArrayCallBacks {
    bool retainsValues;
};
struct CFDictionaryKeyCallBacks {
    bool retainsKeys;
};
struct CFDictionaryValueCallBacks {
    bool retainsValues;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

// Any object. CFRelease of null is refused quietly (no effect).
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
// Same type and same contents (strings by bytes, numbers by value, data by
// bytes, arrays and dictionaries element by element).
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// Strings hold Unicode text, kept as UTF-8.
CFTypeID CFStringGetTypeID();
// Null when the bytes are not valid text in the encoding (ASCII: a byte of
// 128 or more; UTF-8: an invalid sequence).
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
// Writes the text and a terminating zero into buffer; false (buffer left
// holding an empty text when it has room for one) when the text does not fit
// in bufferSize bytes with its zero, or cannot be expressed in the encoding.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// Length in UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef string);
// A string that lives for the whole process, one per distinct text.
CFStringRef CFStringMakeConstantString(const char* text);
#define CFSTR(text) CFStringMakeConstantString(text)

// Immutable byte blocks.
CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);

// Numbers, kept as a 64-bit integer or a double depending on the type made.
CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
// Converts to the asked type; false when the conversion loses the value.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

// Ordered lists of values.
CFTypeID CFArrayGetTypeID();
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CFIndex CFArrayGetCount(CFArrayRef array);
// Null for an index outside the array.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Maps from key to value, keys compared with CFEqual (when the keys are
// retained) or by address, in insertion order.
CFTypeID CFDictionaryGetTypeID();
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
// Adds the key or replaces its value.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);
// Null when the key is absent.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// Fills keys and values (either may be null) with count entries each.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);
