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

#include "Core/CObject.h"

#include "Core/ByteOrder.h"
#include "Core/CObjectMessages.h"
#include "Core/CResourceReader.h"
#include "Core/NumberFormat.h"

#include <climits>
#include <cstring>

namespace tul {

using namespace ObjectTexts;

// What one load shares between the nodes it reads: where the bytes end, the
// strings, whether template bodies may stay in place, and how deep the
// current node lies.
struct CObject::CDescriptionLoad {
    const unsigned char* end;
    CStringMap* strings;
    bool inPlace;
    int depth;
};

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

unsigned long requireBytes(const CString& context, const unsigned char* p, const unsigned char* end, long long count)
{
    if (count <= end - p)
        return 0;
    return TUL_OBJECT_NEW_ERROR(context, XmlTruncated, convertIntToString(count), convertIntToString(end - p));
}

// Checks the string index and gives its string.
unsigned long lookUpString(const CString& context, const CObject::CStringMap& strings, int index,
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
unsigned long decodeStrings(const CString& context, const CString& name, const unsigned char* data, long long size,
                            CObject::CStringMap& strings, const unsigned char*& p)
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

unsigned long CObject::loadXMLData(const CString& name, bool init)
{
    CResourceReader reader;
    if (const unsigned long error = reader.open(name))
        return TUL_OBJECT_PASS_ERROR(error, fullName);

    long long position = 0;
    long long size = 0;
    if (const unsigned long error = reader.getPosition(position))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = reader.getSize(size))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    const long long remaining = size - position;
    if (remaining < 0 || remaining > INT_MAX)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlTooLarge, name, convertIntToString(remaining));

    // An embedded resource is read in place and lives for the process, so
    // template bodies may point into it. A file is read into a buffer that
    // this call frees, so template bodies are copied out of it.
    const unsigned char* data = reader.getDataPtr();
    const bool inPlace = data != nullptr;
    CBuffer<unsigned char> fileBytes;
    if (!inPlace && remaining > 0) {
        fileBytes.realloc(int(remaining));
        if (const unsigned long error = reader.read(fileBytes.getData(), int(remaining)))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        data = fileBytes.getData();
    }

    CStringMap* strings = new CStringMap;
    strings->dataNotOwned = true;
    // The decoded strings are all that outlives this call; the source bytes
    // are kept only when they stay valid.
    strings->data = inPlace ? const_cast<unsigned char*>(data) : nullptr;
    const unsigned char* p = nullptr;
    unsigned long error = decodeStrings(fullName, name, data, remaining, *strings, p);
    if (!error)
        error = loadXMLDataInner(p, data + remaining, strings, inPlace, init, true, false, false);
    strings->release();
    if (error)
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::loadXMLDataInner(const unsigned char*& p, const unsigned char* end, CStringMap* strings,
                                        bool inPlace, bool doInit, bool skipPrefix, bool skipAttrs, bool skipChilds)
{
    CDescriptionLoad load{end, strings, inPlace, 0};
    return loadNode(load, p, doInit, skipPrefix, skipAttrs, skipChilds);
}

unsigned long CObject::loadNode(CDescriptionLoad& load, const unsigned char*& p, bool doInit, bool skipPrefix,
                                bool skipAttrs, bool skipChilds)
{
    if (load.depth > MaxNestingDepth)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlTooDeep, convertIntToString(MaxNestingDepth));
    const long long head = (skipPrefix ? PrefixBytes : 0) + 1;
    if (const unsigned long error = requireBytes(fullName, p, load.end, head))
        return error;
    if (skipPrefix)
        p += PrefixBytes;
    if (*p++ != 0)
        return loadTemplateNode(load, p);

    if (const unsigned long error = loadNodeAttributes(load, p, skipAttrs))
        return error;
    if (doInit) {
        if (const unsigned long error = init())
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        if (const unsigned long error = initAttrs())
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    }
    if (!skipChilds)
        if (const unsigned long error = loadNodeChildren(load, p))
            return error;
    if (doInit) {
        if (const unsigned long error = initChilds())
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        state = 4;
    }
    return 0;
}

// Empty and "false" values are stored directly: they need no substitution
// and their handlers are not marked.
unsigned long CObject::loadNodeAttributes(CDescriptionLoad& load, const unsigned char*& p, bool skip)
{
    if (const unsigned long error = requireBytes(fullName, p, load.end, 2))
        return error;
    const int count = readU16(p);
    if (4LL * count > load.end - p)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlInvalidAttributeCount, convertIntToString(count), convertIntToString(load.end - p));
    if (skip) {
        p += 4 * count;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const CString* name = nullptr;
        const CString* value = nullptr;
        if (const unsigned long error = lookUpString(fullName, *load.strings, readU16(p), name))
            return error;
        if (const unsigned long error = lookUpString(fullName, *load.strings, readU16(p), value))
            return error;
        if (value->isEmpty()) {
            attributes.insertNode(*name);
        } else if (isFalseText(*value)) {
            attributes.insertNode(*name)->value.setInt(0);
        } else if (const unsigned long error = setAttribute(*name, *value, false)) {
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        }
    }
    return 0;
}

unsigned long CObject::loadNodeChildren(CDescriptionLoad& load, const unsigned char*& p)
{
    if (const unsigned long error = requireBytes(fullName, p, load.end, 2))
        return error;
    const int count = readU16(p);
    if (1LL * MinRecordBytes * count > load.end - p)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlInvalidChildCount, convertIntToString(count), convertIntToString(load.end - p));
    for (int i = 0; i < count; ++i) {
        if (const unsigned long error = requireBytes(fullName, p, load.end, PrefixBytes))
            return error;
        const CString* tagText = nullptr;
        const CString* nameText = nullptr;
        if (const unsigned long error = lookUpString(fullName, *load.strings, readU16(p), tagText))
            return error;
        if (const unsigned long error = lookUpString(fullName, *load.strings, readU16(p), nameText))
            return error;

        CObject* child = nullptr;
        unsigned long error = addChild(child, *tagText, *nameText, false);
        if (!error) {
            ++load.depth;
            error = child->loadNode(load, p, true, false, false, false);
            --load.depth;
        }
        if (error) {
            if (child)
                child->release();
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        }
        if (child->templateData)
            templates.insertNode(child->getStringAttribute(CString(NameAttr)))->value = child;
    }
    return 0;
}

// The body is kept as bytes until an object is made from the template; a
// definition is initialised like any loaded object except that it gets no
// init.
unsigned long CObject::loadTemplateNode(CDescriptionLoad& load, const unsigned char*& p)
{
    if (const unsigned long error = requireBytes(fullName, p, load.end, 2 + 4))
        return error;
    const CString* rootTag = nullptr;
    if (const unsigned long error = lookUpString(fullName, *load.strings, readU16(p), rootTag))
        return error;
    const int32_t length = readI32(p);
    if (length < 0 || length > load.end - p)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlInvalidBodyLength, convertIntToString(length), convertIntToString(load.end - p));

    CTemplateData* data = new CTemplateData;
    data->stringTable = load.strings;
    ++load.strings->refCount;
    data->rootTag = *rootTag;
    data->bodyLength = length;
    data->inPlace = load.inPlace;
    if (load.inPlace) {
        data->bodyStart = p;
    } else {
        data->body.assign(p, length);
        data->bodyStart = data->body.getData();
    }
    templateData = data;
    p += length;

    if (const unsigned long error = initAttrs())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = initChilds())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    state = 4;
    return 0;
}

// The body must be an element record: a template node there would make the
// instance a template definition whose initialisation reads the same body
// again, without end.
unsigned long CObject::loadTemplateBody(bool attributes)
{
    const CTemplateData* data = templateSource->templateData.get();
    if (!data)
        return 0;
    if (data->bodyLength < MinRecordBytes || !data->bodyStart || data->bodyStart[PrefixBytes] != 0)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlInvalidTemplateBody, templateSource->fullName);
    const unsigned char* p = data->bodyStart;
    return loadXMLDataInner(p, p + data->bodyLength, data->stringTable, data->inPlace, false, true, !attributes,
                            attributes);
}

} // namespace tul
