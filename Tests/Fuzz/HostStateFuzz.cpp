// libFuzzer target of the wrapper's host-state loader (loadPresetData) on a
// live instance: the product's description, the audio tests' instance
// template, the definitions its processes would assign, the registries
// enabled and the wrapper bound. The first byte picks how the rest becomes
// a block:
//   bits 0-1  0  the rest is the block as the host hands it back
//             1  the rest is a record, wrapped here in a well-formed chunk
//             2  the rest patches the instance's stored content (pairs of a
//                16-bit little-endian offset and a byte XORed in), which is
//                then wrapped in a chunk: deep inputs without seeds
//             3  the same as 2 without rewrapping the size field: the stated
//                size is the patched content's length plus the third byte
//                minus 128
//   bit 2     the bank form ("abnk") rather than the preset form
//   bit 3     with the 16-byte header (mode 0 only)
// The oracles: a load that fails leaves the stored state (preset and bank
// blocks) byte-identical; a load that succeeds leaves a state that saves
// back as itself: what is then stored, loaded again, succeeds and stores
// the same bytes (save, restore, save is a fixed point). Crashes, leaks,
// reads outside the input and allocations sized from bad counts are what
// the sanitizers report.
// An empty corpus will do.

#include "Audio/AudioClasses.h"
#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CoreClasses.h"
#include "FuzzInstance.h"
#include "FuzzProcess.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tul {
// Generated from Tests/Fuzz/CMakeLists.txt: the product's description, the
// factory bank and the audio tests' instance template.
extern const CResourceReader::CResourceEntry HostStateFuzzResources[];
} // namespace tul

namespace {

using namespace tul;
using Bytes = std::vector<unsigned char>;

// The instance template's base connector; nothing goes out.
class CSilentBaseConnector : public CAudioInterfaceBaseConnector {
public:
    void sendDataToClient(int, CBuffer<unsigned char>&) override {}
};

class CFuzzWrapper : public CAudioWrapper {
public:
    void setAutomationValue(int, double) override {}
    void updateProgramDisplay() override {}
    void performBeginParamEdit(int) override {}
    void performEndParamEdit(int) override {}
};

void registerFuzzClasses(CObjectClassList& classes)
{
    classes.add("test:interface-base-connector-loopback", &CObject::createBound<CSilentBaseConnector>,
                &CObject::registerHandlers);
}

// Rebuilt every so many inputs, so that what loads create (parameters of
// unknown names, undo records) stays bounded.
struct CLiveInstance : fuzz::CFuzzInstance<CFuzzWrapper> {
    Bytes store(bool isPreset)
    {
        CBuffer<unsigned char> block;
        if (isError(wrapper.storePresetData(block, isPreset, 0)))
            __builtin_trap();
        return Bytes(block.begin(), block.end());
    }
};

Bytes chunk(const Bytes& content, int id, int sizeAdjust)
{
    CBuffer<unsigned char> buffer;
    buffer.assign(content.data(), int(content.size()));
    CMemoryWriteBuffer writer;
    if (isError(writer.writeCompressedData(buffer, id)))
        __builtin_trap();
    CBuffer<unsigned char> written;
    writer.assignToBuffer(written, true);
    Bytes block(written.begin(), written.end());
    if (sizeAdjust != 0) {
        // A stated size that differs from the content, with a size check
        // that matches it.
        const uint32_t size = uint32_t(int64_t(content.size()) + sizeAdjust);
        for (int i = 0; i < 4; ++i)
            block[size_t(4 + i)] = uint8_t(size >> (8 * i));
        CMemoryWriteBuffer sizeField;
        if (isError(sizeField.writeInt32(int(size))))
            __builtin_trap();
        const unsigned long check = sizeField.calcAdler32();
        for (int i = 0; i < 4; ++i)
            block[size_t(8 + i)] = uint8_t(check >> (8 * i));
    }
    return block;
}

// The content of a block the instance stored.
Bytes contentOf(const Bytes& block, int id)
{
    CMemoryReader reader(block.data(), int(block.size()));
    CBuffer<unsigned char> content;
    if (isError(reader.readCompressedData(content, id)))
        __builtin_trap();
    return Bytes(content.begin(), content.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::CFuzzProcess process({&registerCoreClasses, &registerAudioClasses, &registerFuzzClasses});
    static bool loaded = [] {
        CResourceReader::registerResources(HostStateFuzzResources);
        return !isError(CObject::SharedObject->loadXMLData(CString("SharedData.xml"), true));
    }();
    static CLiveInstance* instance = nullptr;
    static int instanceUses = 0;
    if (!loaded)
        __builtin_trap();
    if (size < 1 || size > (1u << 20))
        return 0;
    if (!instance || ++instanceUses > 256) {
        delete instance;
        instance = new CLiveInstance;
        instanceUses = 0;
    }

    const int mode = data[0] & 3;
    const bool isPreset = (data[0] & 4) == 0;
    const bool hasHeader = mode == 0 && (data[0] & 8) != 0;
    const int id = isPreset ? CAudioPreset::ChunkId : CAudioPresetBank::ChunkId;
    const Bytes storedPreset = instance->store(true);
    const Bytes storedBank = instance->store(false);

    Bytes block;
    if (mode == 0) {
        block.assign(data + 1, data + size);
    } else if (mode == 1) {
        block = chunk(Bytes(data + 1, data + size), id, 0);
    } else {
        Bytes content = contentOf(isPreset ? storedPreset : storedBank, id);
        size_t at = 1;
        int sizeAdjust = 0;
        if (mode == 3 && size > 1) {
            sizeAdjust = int(data[1]) - 128;
            at = 2;
        }
        for (; at + 3 <= size && !content.empty(); at += 3) {
            const size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % content.size();
            content[offset] ^= data[at + 2];
        }
        block = chunk(content, id, sizeAdjust);
    }

    const unsigned long error = instance->wrapper.loadPresetData(block.data(), int(block.size()), isPreset, hasHeader);
    if (isError(error)) {
        if (instance->store(true) != storedPreset || instance->store(false) != storedBank)
            __builtin_trap();
        return 0;
    }
    const Bytes saved = instance->store(isPreset);
    if (isError(instance->wrapper.loadPresetData(saved.data(), int(saved.size()), isPreset, false)) ||
        instance->store(isPreset) != saved)
        __builtin_trap();
    return 0;
}
