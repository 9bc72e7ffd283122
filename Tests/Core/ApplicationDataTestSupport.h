#pragma once

// Fixtures of the application-data tests: temporary user and all-users
// preferences folders in place of the real ones, and helpers that make and
// read item files.

#include "Core/CApplicationData.h"
#include "Core/CApplicationDataBridge.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CResourceReader.h"
#include "Platform/Files/CFileSystem.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tul::test {

using Bytes = std::vector<unsigned char>;
using ItemBuffer = CBuffer<unsigned char, 32, int>;

// Sets or unsets an environment variable for the life of the object.
class CEnvironmentOverride {
public:
    CEnvironmentOverride(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        set(value);
    }
    ~CEnvironmentOverride()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    void set(const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};


inline ItemBuffer toBuffer(const std::string& text)
{
    ItemBuffer buffer;
    buffer.assign(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    return buffer;
}

inline std::string toText(const ItemBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.getData()), size_t(buffer.getSize()));
}

// The content of a "dstr" item: one string record.
inline ItemBuffer stringRecord(const char* text)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(writer.writeString(CString(text)), 0u);
    ItemBuffer buffer;
    writer.assignToBuffer(buffer, true);
    return buffer;
}

// A whole item file: one compressed chunk of content.
inline Bytes chunkFile(const std::string& content, int chunkId)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(writer.writeCompressedData(toBuffer(content), chunkId), 0u);
    ItemBuffer buffer;
    writer.assignToBuffer(buffer, true);
    return Bytes(buffer.begin(), buffer.end());
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads an item file the way any reader of the format does: one compressed
// chunk with the identifier. Fails the test when the file is not such a chunk.
inline std::string readChunkFile(const std::string& path, int chunkId)
{
    CFileReader reader;
    EXPECT_EQ(reader.open(CString(path.c_str()), 0), 0u) << path;
    ItemBuffer data;
    const unsigned long error = reader.readCompressedData(data, chunkId);
    EXPECT_EQ(error, 0u) << path;
    isError(error);
    return toText(data);
}

// Files an embedded resource holding a chunk of content under name. The
// block lives as long as the process, as the program's own resources do.
inline void registerDefault(const char* name, const std::string& content, int chunkId)
{
    static std::list<Bytes> blocks;
    const Bytes chunk = chunkFile(content, chunkId);
    Bytes& block = blocks.emplace_back();
    const auto size = uint32_t(chunk.size());
    block = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    block.insert(block.end(), chunk.begin(), chunk.end());
    CResourceReader::registerResource(CString(name), block.data());
}

// Points the user's preferences folder ($XDG_CONFIG_HOME) and the all-users
// preferences folder at temporary folders while it lives.
struct CTemporaryPreferences {
    CTemporaryPreferences() : configHome("XDG_CONFIG_HOME", userPrefs.path.c_str())
    {
        CFileSystem::setAllUsersFolder(allUsersPrefs.path);
    }
    ~CTemporaryPreferences() { CFileSystem::setAllUsersFolder(""); }
    CTemporaryPreferences(const CTemporaryPreferences&) = delete;
    CTemporaryPreferences& operator=(const CTemporaryPreferences&) = delete;

    TemporaryFolder userPrefs;
    TemporaryFolder allUsersPrefs;
    CEnvironmentOverride configHome;
};

// The same folders for the life of a test.
class CPreferencesTest : public ::testing::Test, protected CTemporaryPreferences {};

// An owner of an application-data bridge attached under one item name: what
// its bridge received at each write of the item.
struct CSubscriber {
    struct CReceived {
        void* sender;
        uintptr_t filter;
        std::thread::id thread;
    };
    class CBridge : public CApplicationDataBridge<CSubscriber> {
    public:
        void onEvent(const CBridgeEventData* data) override
        {
            owner->received.push_back({data->sender, data->filter, std::this_thread::get_id()});
        }
    };

    CSubscriber(CApplicationData& store, const char* item) : itemName(item)
    {
        bridge.owner = this;
        bridge.setBridgeBase(&store, &itemName);
    }
    ~CSubscriber() { bridge.setBridgeBase(nullptr, nullptr); }
    CSubscriber(const CSubscriber&) = delete;
    CSubscriber& operator=(const CSubscriber&) = delete;

    CString itemName;
    CBridge bridge;
    std::vector<CReceived> received;
};

} // namespace tul::test
