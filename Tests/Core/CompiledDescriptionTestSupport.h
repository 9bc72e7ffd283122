#pragma once

// A compiled description embedded as a resource, decoded for inspection by
// the tests of the product's descriptions.

#include "Core/CResourceReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// One record of a compiled description, decoded for inspection: its tag and
// name, its attributes in order, its children; a template keeps its root
// tag and its body (tag and name empty) as its one child.
struct CRecord {
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<CRecord> children;
    bool isTemplate = false;
    std::string rootTag;

    const std::string* attribute(const std::string& key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == key)
                return &v;
        return nullptr;
    }
};

// Decodes the compiled description embedded under name (string table, then
// the top record; the layout the loader reads).
class CCompiledDescription {
public:
    explicit CCompiledDescription(const char* resource)
    {
        CResourceReader reader;
        EXPECT_EQ(reader.open(CString(resource)), 0u);
        long long size = 0;
        EXPECT_EQ(reader.getSize(size), 0u);
        data = reader.getDataPtr();
        end = data + size;
        const int count = int32(data);
        const int tableSize = int32(data + 4);
        for (int i = 0; i < count; ++i)
            strings.emplace_back(reinterpret_cast<const char*>(data + 8 + int32(data + 8 + 4 * i)));
        const unsigned char* p = data + 8 + tableSize;
        top = record(p);
        EXPECT_EQ(p, end);
    }

    CRecord top;

private:
    static int int32(const unsigned char* p)
    {
        int32_t value = 0;
        std::memcpy(&value, p, 4);
        return value;
    }
    const std::string& string(const unsigned char*& p)
    {
        const int index = p[0] | p[1] << 8;
        p += 2;
        return strings.at(size_t(index));
    }
    CRecord record(const unsigned char*& p)
    {
        CRecord r;
        r.tag = string(p);
        r.name = string(p);
        const int kind = *p++;
        if (kind != 0) {
            r.isTemplate = true;
            r.rootTag = string(p);
            const int length = int32(p);
            p += 4;
            const unsigned char* bodyEnd = p + length;
            r.children.push_back(record(p));
            EXPECT_EQ(p, bodyEnd);
            return r;
        }
        const int attributeCount = p[0] | p[1] << 8;
        p += 2;
        for (int i = 0; i < attributeCount; ++i) {
            const std::string& key = string(p);
            r.attributes.emplace_back(key, string(p));
        }
        const int childCount = p[0] | p[1] << 8;
        p += 2;
        for (int i = 0; i < childCount; ++i)
            r.children.push_back(record(p));
        return r;
    }

    const unsigned char* data = nullptr;
    const unsigned char* end = nullptr;
    std::vector<std::string> strings;
};

// Every record below top in document order: a template record, then its
// body (tagged with the root tag), then the body's children.
inline void walkRecords(const CRecord& top, const std::function<void(const CRecord&)>& visit)
{
    for (const CRecord& child : top.children) {
        visit(child);
        walkRecords(child, visit);
    }
}

} // namespace tul::test
