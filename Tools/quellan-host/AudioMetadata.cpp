/*
 * Carries a sound file's descriptive data (channel map, broadcast info, text strings, cue points)
 * from one libsndfile handle to another and tells what got lost. An object is filled from an open
 * file or a channel mask, and comments and chunks found by other means are then added to it.
 * Reading the chunks starts with a clear, so additions have to follow it. Writing ignores
 * libsndfile's results; losses show only when metadata read back from the finished file is
 * compared with the object that was written.
 */
#include "AudioMetadata.h"

#include "Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace tul::host {

namespace {

// The broadcast info's coding history is a free text; libsndfile keeps at
// most this much of it.
constexpr size_t MaxCodingHistory = 16 * 1024;
using LargestBroadcastInfo = SF_BROADCAST_INFO_VAR(MaxCodingHistory);
// Bytes ahead of the first cue point. SF_CUES has a fixed-length array, so a record for 3 points
// is sized as this plus 3 * sizeof(SF_CUE_POINT), not as sizeof(SF_CUES).
constexpr size_t CueCountBytes = offsetof(SF_CUES, cue_points);

// The speakers of an extensible format's channel mask, from its lowest bit,
// as libsndfile maps them; a higher bit is a speaker of no name.
constexpr int MaskSpeakers[] = {
    SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
    SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
    SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
    SF_CHANNEL_MAP_SIDE_RIGHT, SF_CHANNEL_MAP_TOP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT,
    SF_CHANNEL_MAP_TOP_FRONT_CENTER, SF_CHANNEL_MAP_TOP_FRONT_RIGHT, SF_CHANNEL_MAP_TOP_REAR_LEFT,
    SF_CHANNEL_MAP_TOP_REAR_CENTER, SF_CHANNEL_MAP_TOP_REAR_RIGHT,
};
// Width of the uint32_t mask; shifting by this much or more would be undefined.
constexpr int MaskBits = 32;

// The strings by the names a warning gives them.
struct StringName {
    int kind;
    const char* name;
};
const StringName StringNames[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software name"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

std::string stringName(int kind)
{
    // A linear search; a kind absent from the table still gets a usable name made of its number.
    for (const StringName& entry : StringNames)
        if (entry.kind == kind)
            return entry.name;
    return "string " + std::to_string(kind);
}

// libsndfile writes the software string with its own name appended.
bool isKept(const std::pair<int, std::string>& string, const AudioMetadata& kept)
{
    // Both kind and text must match, but a software string need only begin with the wanted text:
    // rfind from position 0 tests nothing but the start.
    return std::any_of(kept.strings.begin(), kept.strings.end(), [&](const std::pair<int, std::string>& keptString) {
        return keptString.first == string.first &&
               (string.first == SF_STR_SOFTWARE ? keptString.second.rfind(string.second, 0) == 0
                                                : keptString.second == string.second);
    });
}

// True for maps that plain mono or stereo implies, whose absence from the file loses nothing. The
// order counts: {LEFT, RIGHT} is implied, {RIGHT, LEFT} is not.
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
    // channels must be the file's own count, as libsndfile fills the map only when the buffer size
    // matches it.
    std::vector<int> map(static_cast<size_t>(channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        metadata.channelMap = map;
    metadata.readChunksFrom(file);
    return metadata;
}

// Replaces the broadcast info, strings and cues but leaves the channel map alone. Clearing first
// means that a chunk the file lacks ends up empty rather than stale.
void AudioMetadata::readChunksFrom(SNDFILE* file)
{
    broadcastInfo.clear();
    strings.clear();
    cues.clear();
    LargestBroadcastInfo broadcast {};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
        // Only the used part of the history is stored: a history of 100 bytes gives the fixed
        // fields plus 100. The cap keeps the copy inside the buffer.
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
        // Moved only on success, so cues is either empty or a whole record, count included.
        if (sf_command(file, SFC_GET_CUE, record.data(), static_cast<int>(record.size())) == SF_TRUE)
            cues = std::move(record);
    }
}

void AudioMetadata::setChannelMask(uint32_t mask, int channels)
{
    channelMap.clear();
    if (mask == 0)
        return;
    // Set bits are dealt to channels from the lowest up: mask 0x5 with two channels gives {LEFT,
    // CENTER}. Channels beyond the set bits stay invalid, and surplus bits are ignored.
    channelMap.assign(static_cast<size_t>(channels), SF_CHANNEL_MAP_INVALID);
    size_t channel = 0;
    for (int bit = 0; bit < MaskBits && channel < channelMap.size(); ++bit)
        if (mask >> bit & 1)
            channelMap[channel++] = bit < int(std::size(MaskSpeakers)) ? MaskSpeakers[bit] : SF_CHANNEL_MAP_INVALID;
}

void AudioMetadata::addComments(const std::vector<std::string>& comments)
{
    for (const std::string& text : comments) {
        if (text.empty())
            continue;
        const auto comment = std::find_if(strings.begin(), strings.end(), [](const std::pair<int, std::string>& string) {
            return string.first == SF_STR_COMMENT;
        });
        // Further comments join the existing entry on a new line, so "a" then "b" gives one string
        // "a\nb".
        if (comment == strings.end())
            strings.emplace_back(SF_STR_COMMENT, text);
        else
            comment->second += "\n" + text;
    }
}

void AudioMetadata::addHiddenChunks(const std::vector<std::pair<int, std::string>>& hiddenStrings,
                                    const std::vector<char>& hiddenCues)
{
    // Strings already present win, and so does the first of two hidden ones of the same kind,
    // since each addition is seen by the next check.
    for (const auto& [kind, text] : hiddenStrings)
        if (std::none_of(strings.begin(), strings.end(),
                         [kind = kind](const std::pair<int, std::string>& string) { return string.first == kind; }))
            strings.emplace_back(kind, text);
    // Cue records are taken whole or not at all, never merged.
    if (cues.empty())
        cues = hiddenCues;
}

// Call this before writing samples: libsndfile refuses broadcast info once audio has been written.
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

// The channel map and strings are compared by content, broadcast info and cues only by presence,
// since libsndfile may itself extend the coding history.
std::string AudioMetadata::missingFrom(const AudioMetadata& kept) const
{
    std::vector<std::string> missing;
    if (!channelMap.empty() && kept.channelMap != channelMap && !isImpliedMap(channelMap))
        missing.push_back("channel map");
    if (!broadcastInfo.empty() && kept.broadcastInfo.empty())
        missing.push_back("broadcast info");
    for (const auto& string : strings)
        if (!isKept(string, kept))
            missing.push_back(stringName(string.first));
    if (!cues.empty() && kept.cues.empty())
        missing.push_back("cue points");
    // These entries are reported whatever the finished file holds.
    if (!unkeptInfoEntries.empty())
        missing.push_back((unkeptInfoEntries.size() == 1 ? "INFO entry " : "INFO entries ") +
                          listText(unkeptInfoEntries, " and "));
    return listText(missing, " and ");
}

} // namespace tul::host
