#pragma once

// Shared fixtures of the description tests: a class that records its
// initialisation steps, a writer of binary descriptions byte by byte, and a
// way to file such bytes as an embedded resource.

#include "CObjectTestSupport.h"

#include "Core/CResourceReader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tul {
// Generated from Tests/CMakeLists.txt: "Loader.xml" is compiled from
// Core/fixtures/Loader.xml.
extern const CResourceReader::CResourceEntry CoreTestResources[];
} // namespace tul

namespace tul::test {

inline constexpr char JournalTag[] = "test:journal";

// Appends "init:<name>", "initAttrs:<name>" and "initChilds:<name>" to the
// probe journal as its steps run.
class CJournal : public CObject {
public:
    [[nodiscard]] unsigned long init() override { return note("init", CObject::init()); }
    [[nodiscard]] unsigned long initAttrs() override { return note("initAttrs", CObject::initAttrs()); }
    [[nodiscard]] unsigned long initChilds() override { return note("initChilds", CObject::initChilds()); }

private:
    [[nodiscard]] unsigned long note(const char* step, unsigned long error)
    {
        probeJournal().push_back(std::string(step) + ":" + toStdString(getStringAttribute(CString("name"))));
        return error;
    }
};

// The probe and journal classes and the test resources, once per process.
inline void registerDescriptionTestClasses()
{
    registerTestClasses();
    static CObjectHandlersList tables;
    if (!CObject::Creators->findNode(CString(JournalTag))) {
        ASSERT_EQ(CObject::registerCreator({JournalTag, &CObject::createBound<CJournal>, &CObject::registerHandlers}, tables), 0u);
    }
    CResourceReader::registerResources(CoreTestResources);
}

using Bytes = std::vector<unsigned char>;

// Little-endian fields, appended in order.
struct ByteWriter {
    ByteWriter& u8(unsigned value)
    {
        bytes.push_back(uint8_t(value));
        return *this;
    }
    ByteWriter& u16(unsigned value) { return u8(value).u8(value >> 8); }
    ByteWriter& i32(int32_t value) { return u16(uint16_t(uint32_t(value))).u16(uint16_t(uint32_t(value) >> 16)); }
    ByteWriter& append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    Bytes bytes;
};

// A description: the header, the offsets and the strings in the order given
// (string i is strings[i]), then the top-level record as written.
inline Bytes description(const std::vector<std::string>& strings, const Bytes& record)
{
    std::string stringBytes;
    ByteWriter offsets;
    const int32_t offsetBytes = int32_t(4 * strings.size());
    for (const std::string& s : strings) {
        offsets.i32(offsetBytes + int32_t(stringBytes.size()));
        stringBytes += s;
        stringBytes += '\0';
    }
    ByteWriter out;
    out.i32(int32_t(strings.size())).i32(offsetBytes + int32_t(stringBytes.size())).append(offsets.bytes);
    out.bytes.insert(out.bytes.end(), stringBytes.begin(), stringBytes.end());
    return out.append(record).bytes;
}

// The content of a filed resource.
inline Bytes resourceBytes(const char* name)
{
    const auto* filed = CResourceReader::MemoryResList.findNode(CString(name));
    if (!filed)
        return Bytes();
    return Bytes(filed->value.data, filed->value.data + filed->value.size);
}

// Files bytes as an embedded resource under a name while it lives; template
// bodies loaded from it point into its block, so it must outlive the objects
// loaded from it.
class CFiledDescription {
public:
    explicit CFiledDescription(const char* resourceName) : name(resourceName) {}
    ~CFiledDescription() { CResourceReader::MemoryResList.deleteKey(name); }
    CFiledDescription(const CFiledDescription&) = delete;
    CFiledDescription& operator=(const CFiledDescription&) = delete;

    // Replaces the content; objects loaded from the previous one must be
    // released first.
    void file(const Bytes& content)
    {
        ByteWriter block;
        block.i32(int32_t(content.size())).append(content);
        storage = std::move(block.bytes);
        CResourceReader::registerResource(name, storage.data());
    }
    const CString& getName() const { return name; }

private:
    CString name;
    Bytes storage;
};

// Every (holder, template name) pair under object, depth first.
inline void collectTemplates(CObject* object, std::vector<std::pair<CObject*, CString>>& found)
{
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        if (child->getTemplateData())
            found.emplace_back(object, child->getStringAttribute(CString("name")));
        collectTemplates(child, found);
    }
}

// Instantiates every template defined under object once, next to its
// definition, whatever comes of it; returns how many instances initialised.
inline int instantiateTemplates(CObject* object)
{
    std::vector<std::pair<CObject*, CString>> found;
    collectTemplates(object, found);
    int made = 0;
    for (auto& [holder, name] : found) {
        CObject* instance = nullptr;
        const unsigned long error = holder->createChild(instance, name, CString("instance"), true, nullptr, nullptr);
        made += error ? 0 : 1;
        isError(error);
    }
    return made;
}

} // namespace tul::test
