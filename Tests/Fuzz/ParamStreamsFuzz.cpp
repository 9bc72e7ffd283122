// libFuzzer target of the four readers of stored parameter data: the first
// byte picks the reader (item collection, parameter information, storage,
// change record), the second the shape of the storages involved, the rest is
// the stream. What a reader accepts is written again and, for information
// and change records, applied to storages. Errors are expected; crashes,
// leaks, reads outside the input and allocations sized from bad counts are
// what the sanitizers report.

#include "Audio/AudioClasses.h"
#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"
#include "Core/CoreClasses.h"
#include "FuzzProcess.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace tul;

// A storage of the shape picked by selector, holding a few values.
void setUpStorage(CAudioParamStorage& storage, uint8_t selector)
{
    const int dataType = selector % 3;
    const int elementSize = dataType == AudioParamDataType::Float ? 1 + (selector >> 2) % 3 : 1;
    storage.setInfo({elementSize, dataType, 0});
    CAudioParamData items;
    const double values[] = {double(items.addString(CString("a"))), double(items.addEmptyRawData()), 0.5};
    CAudioParamChangeData record;
    record.count = 3 / elementSize;
    record.isReplacing = true;
    record.elementSize = elementSize;
    record.dataType = dataType;
    record.values = values;
    record.items = &items;
    storage.setElements(record);
}

void storeAndForget(const CAudioParamStorage& storage)
{
    CMemoryWriteBuffer out;
    isError(storage.store(out, -1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = [] {
        static fuzz::CFuzzProcess process({&registerCoreClasses, &registerAudioClasses});
        fuzz::addConverters();
        return true;
    }();
    (void)prepared;
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint8_t reader = data[0] % 4;
    const uint8_t shape = data[1];
    CMemoryReader stream(data + 2, int(size - 2));
    CMemoryWriteBuffer out;

    if (reader == 0) {
        CAudioParamData items;
        if (!isError(items.load(stream)))
            isError(items.store(out));
    } else if (reader == 1) {
        CAudioParamInfo info;
        if (!isError(info.load(stream))) {
            isError(info.store(out));
            CAudioParamStorage storage;
            storage.copyParamInfo(info, shape % 2 ? -1 : 0, shape % 3 ? -1 : 0);
            if (info.valid)
                storage.clampValues(info);
            storeAndForget(storage);
        }
    } else if (reader == 2) {
        CAudioParamStorage storage;
        setUpStorage(storage, shape);
        isError(storage.load(stream));
        storeAndForget(storage);
    } else {
        CAudioParamChangeData::CLoader loader;
        CAudioParamChangeData record;
        if (!isError(loader.load(stream, record))) {
            isError(record.store(out));
            CAudioParamStorage storage;
            setUpStorage(storage, shape);
            storage.setElements(record);
            storeAndForget(storage);
        }
    }
    return 0;
}
