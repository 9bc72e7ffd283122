// The loader of binary descriptions and the instantiation of run-time
// templates. The layout (all integers little-endian):
//
//   int32 N, int32 T, N int32 string offsets counted from byte 8, the string
//   bytes (UTF-8, each ended by a zero byte; offsets and bytes take T bytes),
//   then the top-level record.
//   record:        uint16 tag, uint16 name, node
//   element node:  uint8 0, uint16 A, A (uint16 name, uint16 value) pairs,
//                  uint16 C, C records
//   template node: uint8 K != 0, uint16 root tag, int32 L, L bytes of body
//                  (one record with an element node)
//
// The bytes come from outside the program's control as far as the loader is
// concerned: every index is checked against N and every count and length
// against the bytes left, so malformed data fails with an error and never
// makes the loader read outside the description.

#include "Core/CDescriptionLoader.h"

#include "Core/ByteOrder.h"
#include "Core/CObject.h"
#include "Core/CObjectMessages.h"
#include "Core/NumberFormat.h"

#include <cstring>

namespace tul {

using namespace ObjectTexts;

// Template data.

void CDescriptionLoader::CStringMap::release()
{
    if (refCount > 1) {
        --refCount;
        return;
    }
    if (!dataNotOwned)
        freemem(data);
    delete this;
}

CDescriptionLoader::CTemplateData::~CTemplateData()
{
    if (stringTable)
        stringTable->release();
}

namespace {

constexpr int HeaderBytes = 8;
constexpr int PrefixBytes = 4;
// The smallest record: prefix, kind byte, attribute count, child count.
constexpr int MinRecordBytes = PrefixBytes + 1 + 2 + 2;
// Element nesting accepted below the node a load starts with. The product's
// descriptions nest about a dozen levels; the bound keeps malformed data from
// exhausting the stack through recursion.
constexpr int MaxNestingDepth = 128;

int readU16(const unsigned char*& p)
{
    const int value = loadUInt16LE(p);
    p += 2;
    return value;
}

int32_t readI32(const unsigned char*& p)
{
    const uint32_t value = loadUInt32LE(p);
    p += 4;
    return int32_t(value);
}

[[nodiscard]] unsigned long requireBytes(const CString& context, const unsigned char* p, const unsigned char* end, long long count)
{
    if (count <= end - p)
        return 0;
    return TUL_OBJECT_NEW_ERROR(context, XmlTruncated, convertIntToString(count), convertIntToString(end - p));
}

// Checks the string index and gives its string.
[[nodiscard]] unsigned long lookUpString(const CString& context, const CDescriptionLoader::CStringMap& strings, int index,
                           const CString*& text)
{
    if (index >= strings.strings.getCount())
        return TUL_OBJECT_NEW_ERROR(context, XmlInvalidStringIndex, convertIntToString(index),
                                    convertIntToString(strings.strings.getCount()));
    text = &strings.strings[index];
    return 0;
}

bool isFalseText(const CString& value)
{
    constexpr int length = sizeof(FalseValue) - 1;
    if (value.getLength() != length)
        return false;
    for (int i = 0; i < length; ++i)
        if (value.getCharAt(i) != static_cast<unsigned char>(FalseValue[i]))
            return false;
    return true;
}

// Reads the header and decodes the string table of the description in
// data[0, size) into strings; p receives the start of the top-level record.
[[nodiscard]] unsigned long decodeStrings(const CString& context, const CString& name, const unsigned char* data, long long size,
                            CDescriptionLoader::CStringMap& strings, const unsigned char*& p)
{
    if (size < HeaderBytes)
        return TUL_OBJECT_NEW_ERROR(context, XmlTooShort, name, convertIntToString(size));
    const unsigned char* cursor = data;
    const long long count = readI32(cursor);
    const long long tableBytes = readI32(cursor);
    if (count < 0 || tableBytes < 4 * count || HeaderBytes + tableBytes > size)
        return TUL_OBJECT_NEW_ERROR(context, XmlInvalidHeader, name, convertIntToString(count), convertIntToString(tableBytes),
                                    convertIntToString(size));
    const unsigned char* table = data + HeaderBytes;
    strings.strings.setItemCount(int(count));
    for (int i = 0; i < count; ++i) {
        const int32_t offset = readI32(cursor);
        const void* zero = offset >= 0 && offset < tableBytes
                               ? std::memchr(table + offset, 0, size_t(tableBytes - offset))
                               : nullptr;
        if (!zero)
            return TUL_OBJECT_NEW_ERROR(context, XmlInvalidString, convertIntToString(i), name);
        strings.strings[i].assignUTF8(table + offset, int(static_cast<const unsigned char*>(zero) - table - offset));
    }
    p = table + tableBytes;
    return 0;
}

} // namespace

// Entries.

unsigned long CDescriptionLoader::loadDescription(CObject& target, const CString& name, const unsigned char* data,
                                                  long long size, bool inPlace, bool init)
{
    CStringMap* strings = new CStringMap;
    strings->dataNotOwned = true;
    // The decoded strings are all that outlives the load; the source bytes
    // are kept only when they stay valid.
    strings->data = inPlace ? const_cast<unsigned char*>(data) : nullptr;
    const unsigned char* p = nullptr;
    unsigned long error = decodeStrings(target.getFullName(), name, data, size, *strings, p);
    if (!error)
        error = loadRecord(target, p, data + size, strings, inPlace, init, true, false, false);
    strings->release();
    return error;
}

unsigned long CDescriptionLoader::loadRecord(CObject& target, const unsigned char*& p, const unsigned char* end,
                                             CStringMap* strings, bool inPlace, bool doInit, bool skipPrefix,
                                             bool skipAttrs, bool skipChilds)
{
    CDescriptionLoader load(end, strings, inPlace);
    return load.loadNode(target, p, doInit, skipPrefix, skipAttrs, skipChilds);
}

// The body must be an element record: a template node there would make the
// instance a template definition whose initialisation reads the same body
// again, without end.
unsigned long CDescriptionLoader::loadTemplateBody(CObject& instance, bool attributes)
{
    const CObject* source = instance.getTemplateSource();
    const CTemplateData* data = source ? source->getTemplateData() : nullptr;
    if (!data)
        return 0;
    if (data->bodyLength < MinRecordBytes || !data->bodyStart || data->bodyStart[PrefixBytes] != 0)
        return TUL_OBJECT_NEW_ERROR(instance.getFullName(), XmlInvalidTemplateBody, source->getFullName());
    const unsigned char* p = data->bodyStart;
    return loadRecord(instance, p, p + data->bodyLength, data->stringTable, data->inPlace, false, true, !attributes,
                      attributes);
}

// Steps of one record.

unsigned long CDescriptionLoader::loadNode(CObject& object, const unsigned char*& p, bool doInit, bool skipPrefix,
                                           bool skipAttrs, bool skipChilds)
{
    const CString& context = object.getFullName();
    if (depth > MaxNestingDepth)
        return TUL_OBJECT_NEW_ERROR(context, XmlTooDeep, convertIntToString(MaxNestingDepth));
    const long long head = (skipPrefix ? PrefixBytes : 0) + 1;
    if (const unsigned long error = requireBytes(context, p, end, head))
        return error;
    if (skipPrefix)
        p += PrefixBytes;
    if (*p++ != 0)
        return loadTemplateNode(object, p);

    if (const unsigned long error = loadNodeAttributes(object, p, skipAttrs))
        return error;
    if (doInit) {
        if (const unsigned long error = object.init())
            return TUL_OBJECT_PASS_ERROR(error, context);
        if (const unsigned long error = object.initAttrs())
            return TUL_OBJECT_PASS_ERROR(error, context);
    }
    if (!skipChilds)
        if (const unsigned long error = loadNodeChildren(object, p))
            return error;
    if (doInit) {
        if (const unsigned long error = object.initChilds())
            return TUL_OBJECT_PASS_ERROR(error, context);
        object.setState(CObject::StateLoaded);
    }
    return 0;
}

// Empty and "false" values are stored directly: they need no substitution
// and their handlers are not marked.
unsigned long CDescriptionLoader::loadNodeAttributes(CObject& object, const unsigned char*& p, bool skip)
{
    const CString& context = object.getFullName();
    if (const unsigned long error = requireBytes(context, p, end, 2))
        return error;
    const int count = readU16(p);
    if (4LL * count > end - p)
        return TUL_OBJECT_NEW_ERROR(context, XmlInvalidAttributeCount, convertIntToString(count), convertIntToString(end - p));
    if (skip) {
        p += 4 * count;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const CString* name = nullptr;
        const CString* value = nullptr;
        if (const unsigned long error = lookUpString(context, *strings, readU16(p), name))
            return error;
        if (const unsigned long error = lookUpString(context, *strings, readU16(p), value))
            return error;
        if (value->isEmpty()) {
            object.attributes.insertNode(*name);
        } else if (isFalseText(*value)) {
            object.attributes.insertNode(*name)->value.setInt(0);
        } else if (const unsigned long error = object.setAttribute(*name, *value, false)) {
            return TUL_OBJECT_PASS_ERROR(error, context);
        }
    }
    return 0;
}

unsigned long CDescriptionLoader::loadNodeChildren(CObject& object, const unsigned char*& p)
{
    const CString& context = object.getFullName();
    if (const unsigned long error = requireBytes(context, p, end, 2))
        return error;
    const int count = readU16(p);
    if (1LL * MinRecordBytes * count > end - p)
        return TUL_OBJECT_NEW_ERROR(context, XmlInvalidChildCount, convertIntToString(count), convertIntToString(end - p));
    for (int i = 0; i < count; ++i) {
        if (const unsigned long error = requireBytes(context, p, end, PrefixBytes))
            return error;
        const CString* tagText = nullptr;
        const CString* nameText = nullptr;
        if (const unsigned long error = lookUpString(context, *strings, readU16(p), tagText))
            return error;
        if (const unsigned long error = lookUpString(context, *strings, readU16(p), nameText))
            return error;

        CObject* child = nullptr;
        unsigned long error = object.addChild(child, *tagText, *nameText, false);
        if (!error) {
            ++depth;
            error = loadNode(*child, p, true, false, false, false);
            --depth;
        }
        if (error) {
            if (child)
                child->release();
            return TUL_OBJECT_PASS_ERROR(error, context);
        }
        if (child->getTemplateData())
            object.fileTemplate(child);
    }
    return 0;
}

// The body is kept as bytes until an object is made from the template; a
// definition is initialised like any loaded object except that it gets no
// init.
unsigned long CDescriptionLoader::loadTemplateNode(CObject& object, const unsigned char*& p)
{
    const CString& context = object.getFullName();
    if (const unsigned long error = requireBytes(context, p, end, 2 + 4))
        return error;
    const CString* rootTag = nullptr;
    if (const unsigned long error = lookUpString(context, *strings, readU16(p), rootTag))
        return error;
    const int32_t length = readI32(p);
    if (length < 0 || length > end - p)
        return TUL_OBJECT_NEW_ERROR(context, XmlInvalidBodyLength, convertIntToString(length), convertIntToString(end - p));

    CTemplateData* data = new CTemplateData;
    data->stringTable = strings;
    ++strings->refCount;
    data->rootTag = *rootTag;
    data->bodyLength = length;
    data->inPlace = inPlace;
    if (inPlace) {
        data->bodyStart = p;
    } else {
        data->body.assign(p, length);
        data->bodyStart = data->body.getData();
    }
    object.setTemplateData(data);
    p += length;

    if (const unsigned long error = object.initAttrs())
        return TUL_OBJECT_PASS_ERROR(error, context);
    if (const unsigned long error = object.initChilds())
        return TUL_OBJECT_PASS_ERROR(error, context);
    object.setState(CObject::StateLoaded);
    return 0;
}

} // namespace tul
