#pragma once

// Shared by the parameter-model tests: converters of the product's shared
// tree, descriptions with given limits, a small tree for objects made by
// tag, and byte streams written and read by hand. The binary's environment
// has run the start-up with the product's shared description
// (AudioTestEnvironment.cpp, or UITestEnvironment.h for the editor's tests).

#include "../Core/BytesTestSupport.h"
#include "../Core/CObjectTestSupport.h"
#include "../Startup/StartupTestSupport.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstring>
#include <vector>

namespace tul::test {

// A one-component float description with the converter of that name
// ("time", "/audio.pcvt.enum") and the limits as given, in value units.
inline void setUpInfo(CAudioParamInfo& info, const char* converter, double minimum, double maximum)
{
    info.elementSize = 1;
    info.dataType = AudioParamDataType::Float;
    info.converterNames.clear();
    info.converterNames.add(CString(converter));
    info.converters.clear();
    ASSERT_EQ(errorMessage(info.parseConverterNames()), "") << converter;
    info.minValues.clear();
    info.maxValues.clear();
    info.minValues.add(minimum);
    info.maxValues.add(maximum);
}

// A root of its own (not the shared one) for objects made by tag; released
// with the fixture.
struct CTestTree {
    CTestTree()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(nullptr);
    }
    ~CTestTree() { root->release(); }
    CTestTree(const CTestTree&) = delete;
    CTestTree& operator=(const CTestTree&) = delete;

    // A child of that tag with the attributes (name, value pairs) set as a
    // description would set them, not yet initialised.
    CObject* add(const char* tag, const std::vector<std::pair<const char*, const char*>>& attributes,
                 const char* name = "object")
    {
        CObject* child = nullptr;
        EXPECT_EQ(errorMessage(root->addChild(child, CString(tag), CString(name), false)), "");
        for (const auto& [attribute, value] : attributes)
            EXPECT_EQ(errorMessage(child->setAttribute(CString(attribute), CString(value), false)), "");
        return child;
    }

    CObject* root;
};

// Everything a store operation writes.
template <class Store>
std::vector<uint8_t> storedBytes(Store store)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(errorMessage(store(buffer)), "");
    CBuffer<unsigned char> content;
    buffer.assignToBuffer(content, true);
    return std::vector<uint8_t>(content.begin(), content.end());
}

inline CMemoryReader readerOf(const std::vector<uint8_t>& bytes)
{
    return CMemoryReader(bytes.data(), int(bytes.size()));
}

} // namespace tul::test
