#include "AudioMetadata.h"

#include "Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tul::host {

namespace {

// The broadcast info's coding history is a free text; libsndfile keeps at
// most this much of it.
constexpr size_t MaxCodingHistory = 16 * 1024;
using LargestBroadcastInfo = SF_BROADCAST_INFO_VAR(MaxCodingHistory);
constexpr size_t CueCountBytes = offsetof(SF_CUES, cue_points);

bool isImpliedMap(const std::vector<int>& map)
{
    if (map.size() == 1)
        return map[0] == SF_CHANNEL_MAP_MONO || map[0] == SF_CHANNEL_MAP_CENTER;
    return map == std::vector<int> {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT};
}

} // namespace

AudioMetadata AudioMetadata::readFrom(SNDFILE* file, int channels)
{
    AudioMetadata metadata;
    std::vector<int> map(static_cast<size_t>(channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        metadata.channelMap = map;
    metadata.readChunksFrom(file);
    return metadata;
}

void AudioMetadata::readChunksFrom(SNDFILE* file)
{
    broadcastInfo.clear();
    strings.clear();
    cues.clear();
    LargestBroadcastInfo broadcast {};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
        const size_t size = offsetof(LargestBroadcastInfo, coding_history) +
                            std::min<size_t>(broadcast.coding_history_size, MaxCodingHistory);
        const char* bytes = reinterpret_cast<const char*>(&broadcast);
        broadcastInfo.assign(bytes, bytes + size);
    }

    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text && *text)
            strings.emplace_back(kind, text);

    uint32_t cueCount = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
        // The count comes from the file, whose cue points libsndfile already
        // holds in memory: the record is no larger than they are.
        std::vector<char> record(CueCountBytes + cueCount * sizeof(SF_CUE_POINT));
        if (sf_command(file, SFC_GET_CUE, record.data(), static_cast<int>(record.size())) == SF_TRUE)
            cues = std::move(record);
    }
}

void AudioMetadata::writeTo(SNDFILE* file) const
{
    // What the container cannot hold is refused here or silently dropped by
    // libsndfile: the finished file is read back to tell.
    if (!channelMap.empty())
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                   static_cast<int>(channelMap.size() * sizeof(int)));
    if (!broadcastInfo.empty())
        sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<char*>(broadcastInfo.data()),
                   static_cast<int>(broadcastInfo.size()));
    for (const auto& [kind, text] : strings)
        sf_set_string(file, kind, text.c_str());
    if (!cues.empty())
        sf_command(file, SFC_SET_CUE, const_cast<char*>(cues.data()), static_cast<int>(cues.size()));
}

std::string AudioMetadata::missingFrom(const AudioMetadata& kept) const
{
    std::vector<std::string> missing;
    if (!channelMap.empty() && kept.channelMap != channelMap && !isImpliedMap(channelMap))
        missing.push_back("channel map");
    if (!broadcastInfo.empty() && kept.broadcastInfo.empty())
        missing.push_back("broadcast info");
    for (const auto& string : strings)
        if (std::find(kept.strings.begin(), kept.strings.end(), string) == kept.strings.end()) {
            missing.push_back("string chunks");
            break;
        }
    if (!cues.empty() && kept.cues.empty())
        missing.push_back("cue points");
    return listText(missing, " and ");
}

} // namespace tul::host
