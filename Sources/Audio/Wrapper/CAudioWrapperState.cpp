// The host-state block of an instance (integers 32-bit little-endian):
//
//   header        16 bytes, four int32 written as 0 and never read; only
//                 when the caller asks for it
//   chunk         the compressed chunk (Core/CompressedChunk.h) of the
//                 master registry's content: "aprs" around the current
//                 program's preset record, or "abnk" around the program
//                 bank's record (Audio/CAudioPreset.h)
//
// The block comes back from the host's project, so loading treats it as
// outside input: the chunk is inflated and its record read whole, the
// record must end where the content ends, and the registry checks the
// preset's identifier and every item it would apply before it changes
// anything (CAudioParamRegistry::checkPresetData). A block that fails any
// step leaves the parameters, the programs, the program name and the undo
// history as they were.

#include "Audio/Wrapper/CAudioWrapper.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/NumberFormat.h"

// The block's location lines name the wrapper, whose operations these are.
#define TUL_WRAPPER_NEW_ERROR(...)                                                                                     \
    ::tul::createErrorCode(0, ::tul::CString("Audio/CAudioWrapper"), __LINE__, ::tul::CString::EmptyString, __VA_ARGS__)
#define TUL_WRAPPER_PASS_ERROR(code)                                                                                   \
    ::tul::createErrorCode((code), ::tul::CString("Audio/CAudioWrapper"), __LINE__, ::tul::CString::EmptyString,       \
                           ::tul::CString::EmptyString)

namespace tul {

namespace {


constexpr char NoRegistryError[] =
    "@tulstr_CAudioWrapper_presetData_NoRegistry The instance has no master preset registry.";
constexpr char InvalidSizeError[] = "@tulstr_CAudioWrapper_loadPresetData_InvalidSize Invalid state size %1.";
constexpr char TrailingBytesError[] =
    "@tulstr_CAudioWrapper_loadPresetData_TrailingBytes State holds %1 bytes after its record.";

// Header fields and block size (the Audio Unit binding writes none).
constexpr int HeaderFields = 4;
constexpr int HeaderBytes = HeaderFields * 4;

// Reads one record of type T from the content and requires it to fill the
// content exactly: what the host hands back must be what was stored.
template <class T>
[[nodiscard]] unsigned long checkRecord(const CBuffer<unsigned char>& content)
{
    T record;
    CMemoryReader reader(content.getData(), content.getSize());
    if (const unsigned long error = record.importData(reader))
        return TUL_WRAPPER_PASS_ERROR(error);
    long long end = 0;
    if (const unsigned long error = reader.getPosition(end))
        return TUL_WRAPPER_PASS_ERROR(error);
    if (end != content.getSize())
        return TUL_WRAPPER_NEW_ERROR(TrailingBytesError, convertIntToString(content.getSize() - end));
    return 0;
}

} // namespace

unsigned long CAudioWrapper::storePresetData(CBuffer<unsigned char>& buffer, bool isPreset, int withHeader)
{
    if (!paramRegistry)
        return TUL_WRAPPER_NEW_ERROR(NoRegistryError);
    CMemoryWriteBuffer writer(2048);
    unsigned long error = isPreset ? paramRegistry->acquirePreset(false, -1, -1, writer, true)
                                   : paramRegistry->acquireBank(false, writer, true);
    if (error)
        return TUL_WRAPPER_PASS_ERROR(error);
    // The content stays apart from buffer, which is written only once the
    // whole block is made: a failure leaves it untouched.
    CBuffer<unsigned char> content;
    writer.assignToBuffer(content, true);
    for (int i = 0; i < HeaderFields && withHeader && !error; ++i)
        error = writer.writeInt32(0);
    if (!error)
        error = writer.writeCompressedData(content, isPreset ? CAudioPreset::ChunkId : CAudioPresetBank::ChunkId);
    if (error)
        return TUL_WRAPPER_PASS_ERROR(error);
    writer.assignToBuffer(buffer, false);
    writer.disposeBufferList();
    return 0;
}

unsigned long CAudioWrapper::loadPresetData(const void* data, int size, bool isPreset, bool hasHeader)
{
    if (!paramRegistry)
        return TUL_WRAPPER_NEW_ERROR(NoRegistryError);
    if (size < 0 || (!data && size > 0))
        return TUL_WRAPPER_NEW_ERROR(InvalidSizeError, convertIntToString(size));
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (hasHeader) {
        // A block that is no more than a header holds no state.
        if (size <= HeaderBytes)
            return 0;
        bytes += HeaderBytes;
        size -= HeaderBytes;
    }

    // Read everything first.
    CBuffer<unsigned char> content;
    CMemoryReader chunkReader(bytes, size);
    if (const unsigned long error =
            chunkReader.readCompressedData(content, isPreset ? CAudioPreset::ChunkId : CAudioPresetBank::ChunkId))
        return TUL_WRAPPER_PASS_ERROR(error);
    if (const unsigned long error =
            isPreset ? checkRecord<CAudioPreset>(content) : checkRecord<CAudioPresetBank>(content))
        return TUL_WRAPPER_PASS_ERROR(error);

    // Then apply: the registry refuses a foreign or damaged record before it
    // changes anything.
    CMemoryReader contentReader(content.getData(), content.getSize());
    const unsigned long error = isPreset ? paramRegistry->activatePreset(contentReader, true, -1)
                                         : paramRegistry->activateBank(contentReader, true);
    if (error)
        return TUL_WRAPPER_PASS_ERROR(error);
    return 0;
}

} // namespace tul
