// libFuzzer target of the preset manager's shared-banks item: every input is
// read as the item's content (a bank count, then bank records). Errors are
// expected; crashes, leaks, reads outside the input and allocations sized
// from the count are what it reports. The bank records themselves are also
// covered by preset_records_fuzz; an empty corpus will do.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/Presets/CPresetManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tul;
    if (size > (1u << 20))
        return 0;
    CBuffer<unsigned char, 32, int> bytes;
    bytes.assign(data, int(size));
    CStructArray<CAudioPresetBank> banks;
    static_cast<void>(isError(
        CPresetManager::readSharedBanks(bytes, CString("fuzz"), CString("shared-banks"), banks)));
    return 0;
}
