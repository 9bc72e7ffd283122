#pragma once

// The plug-in control's and the quick preset lists' tests: editors over the
// loopback on the product's instance (master registry "747r" with the
// factory bank as its programs), the requests its base receives by type,
// and the local store in temporary preferences folders.

#include "PresetManagerTestSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPluginControl.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tul::test {

inline constexpr char MasterRegistry[] = "plugin.param-registry";

// A message's int32 field at byteOffset (the type is at 0, the listener id
// at 4).
inline int fieldAt(const CBytesVector& bytes, size_t byteOffset)
{
    int32_t value = 0;
    if (bytes.size() >= byteOffset + 4)
        std::memcpy(&value, bytes.data() + byteOffset, 4);
    return value;
}

// The bytes of a preset record, the content of the default-preset item.
inline CBuffer<unsigned char, 32, int> presetRecord(const CAudioPreset& source)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(source.exportData(writer), 0u);
    CBuffer<unsigned char, 32, int> bytes;
    writer.assignToBuffer(bytes, false);
    return bytes;
}

inline void storeDefaultPreset(const CBuffer<unsigned char, 32, int>& bytes)
{
    ASSERT_EQ(LocalData->setData(CString(CAudioParamRegistry::DefPresetItemName), bytes, nullptr,
                                 CAudioPreset::ChunkId),
              0u);
}

// Editors over the loopback on one instance of the product. The local
// store must outlive it: the editors' bridges are attached to it.
struct CLinkedEditors {
    // A new editor, its client initialised and its opening requests taken.
    CLoopbackEditor& addEditor()
    {
        editors.push_back(std::make_unique<CLoopbackEditor>(&instance.transport));
        EXPECT_EQ(errorMessage(editors.back()->init()), "");
        static_cast<void>(instance.connector->take());
        return *editors.back();
    }
    static CObject* holderOf(const CLoopbackEditor& editor) { return editor.root->getNamedChild(CString("editor")); }
    // An object of tag below the editor's holder, made and initialised as
    // the loader does, on the editor's client.
    template <class T>
    T* add(const CLoopbackEditor& editor, const char* tag, const char* name, CAttributePairs pairs)
    {
        pairs.insert(pairs.begin(), {"interface-client", "^interface-client"});
        return makeChild<T>(holderOf(editor), tag, name, pairs);
    }
    // The types of the requests the base received since the last call.
    std::vector<int> sent()
    {
        std::vector<int> types;
        for (const CLoopbackBaseConnector::CReceived& message : take())
            types.push_back(fieldAt(message.bytes, 0));
        return types;
    }
    // The same as (client id, type) pairs, sorted.
    std::vector<std::pair<int, int>> sentByWriter()
    {
        std::vector<std::pair<int, int>> sent;
        for (const CLoopbackBaseConnector::CReceived& message : take())
            sent.emplace_back(message.writer, fieldAt(message.bytes, 0));
        std::sort(sent.begin(), sent.end());
        return sent;
    }
    std::vector<CLoopbackBaseConnector::CReceived> take() { return instance.connector->take(); }
    // Every editor's timer tick and the main thread's events.
    void tick()
    {
        for (auto& editor : editors)
            editor->connector->tick();
        CEventQueue::getMainQueue().pump();
    }
    CAudioParamRegistry* registry() const
    {
        return dynamic_cast<CAudioParamRegistry*>(instance.plugin->getNamedChild(CString("param-registry")));
    }

    CBridgeInstance instance;
    std::vector<std::unique_ptr<CLoopbackEditor>> editors;
};

class CLinkedEditorsFixture : public ::testing::Test {
protected:
    CFreshStores stores;
    CLinkedEditors linked;
};

} // namespace tul::test
