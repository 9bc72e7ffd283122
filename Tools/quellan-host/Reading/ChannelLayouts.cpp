// The channel map of an AIFF's CHAN layout (AudioMetadata::channelMapOfLayout):
// libsndfile's reading of the layout where it maps it, else the tables of
// the layouts that writers put.

#include "Reading/AudioMetadata.h"

#include "Reading/BufferedFile.h"
#include "Reading/SoundFileView.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tul::host {

namespace {

// The AIFF CHAN layout tags that libsndfile maps no channels of, as the
// writers that put them lay out their channels: a tag's low 16 bits count
// them. Where "Ls" and "Rs" name the surrounds, as in the 5.1 layouts that
// libsndfile maps, they are the rear speakers, as there; the side speakers
// of ffmpeg's 7.1, which it writes after them, are "Rls" and "Rrs" of its
// tag (MPEG 7.1 C), and libsndfile's WAV writer gives them the side bits.
constexpr int LayoutChannelsMask = 0xFFFF;
constexpr int MostLaidOutChannels = 8;
struct TaggedLayout {
    uint32_t tag;
    int speakers[MostLaidOutChannels];
};
constexpr uint32_t layoutTag(uint32_t layout, uint32_t channels) { return layout << 16 | channels; }
const TaggedLayout TaggedLayouts[] = {
    // hexagonal: L, R, Lr, Rr, C, rear
    {layoutTag(110, 6),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER}},
    // octagonal: L, R, Lr, Rr, C, rear, Ls, Rs
    {layoutTag(111, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // MPEG 7.1 A (ffmpeg's 7.1 wide with side speakers): L, R, C, LFE, Ls, Rs, Lc, Rc
    {layoutTag(126, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER}},
    // MPEG 7.1 B: C, Lc, Rc, L, R, Ls, Rs, LFE
    {layoutTag(127, 8),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
      SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_LFE}},
    // MPEG 7.1 C (ffmpeg's 7.1): L, R, C, LFE, Ls, Rs, Rls, Rrs
    {layoutTag(128, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // Emagic's 7.1: L, R, Ls, Rs, C, LFE, Lc, Rc
    {layoutTag(129, 8),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
      SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER}},
    // Audio Unit 7.0: L, R, Ls, Rs, C, Rls, Rrs
    {layoutTag(140, 7),
     {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
      SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // AAC 7.0: C, L, R, Ls, Rs, Rls, Rrs
    {layoutTag(143, 7),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    // AAC octagonal: C, L, R, Ls, Rs, Rls, Rrs, Cs
    {layoutTag(144, 8),
     {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
      SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT, SF_CHANNEL_MAP_REAR_CENTER}},
};
// The tag of a layout of its channel bitmap, whose bits are a WAV channel
// mask's.
constexpr uint32_t LayoutByBitmap = 0x10000;

// Bytes in memory as libsndfile reads a file (its virtual I/O).
struct MemoryFile {
    const std::string& bytes;
    int64_t position = 0;
    int64_t length() const { return int64_t(bytes.size()); }
};
MemoryFile& memoryOf(void* file) { return *static_cast<MemoryFile*>(file); }
sf_count_t memoryLength(void* file) { return memoryOf(file).length(); }
sf_count_t memorySeek(sf_count_t offset, int whence, void* file)
{
    MemoryFile& memory = memoryOf(file);
    const int64_t moved = seekPosition(memory.position, offset, whence, [&memory] { return memory.length(); });
    if (moved >= 0)
        memory.position = moved;
    return moved;
}
sf_count_t memoryRead(void* to, sf_count_t bytes, void* file)
{
    MemoryFile& memory = memoryOf(file);
    const int64_t count = std::clamp<int64_t>(memory.length() - memory.position, 0, bytes);
    std::memcpy(to, memory.bytes.data() + memory.position, size_t(count));
    memory.position += count;
    return count;
}
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* file) { return memoryOf(file).position; }

} // namespace

std::vector<int> AudioMetadata::channelMapOfLayout(uint32_t tag, uint32_t bitmap, const std::string& headerAfterCommon,
                                                  int channels)
{
    static SF_VIRTUAL_IO calls = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory {headerAfterCommon};
    SF_INFO info {};
    SystemReason failure;
    if (SNDFILE* file = SoundFileView::openVirtual(calls, SFM_READ, info, &memory, failure)) {
        const std::vector<int> map = readFrom(file, channels).channelMap;
        sf_close(file);
        if (!map.empty())
            return map;
    }
    AudioMetadata bitmapped;
    if (tag == LayoutByBitmap) {
        bitmapped.setChannelMask(bitmap, channels);
        return bitmapped.channelMap;
    }
    for (const TaggedLayout& layout : TaggedLayouts) {
        if (layout.tag != tag)
            continue;
        std::vector<int> map(size_t(channels), SF_CHANNEL_MAP_INVALID);
        std::copy_n(layout.speakers, std::min<int>(channels, int(tag & LayoutChannelsMask)), map.begin());
        return map;
    }
    return {};
}

} // namespace tul::host
