// What libsndfile carries of a file besides its samples: the channel map
// (a WAV's channel mask), the broadcast info (a "bext" chunk), the strings
// (title, artist and the like) and the cue points. Read from the input,
// written to the output before its first sample, and read back from the
// finished output to name what its container could not hold.

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sf_private_tag;

namespace tul::host {

struct AudioMetadata {
    std::vector<int> channelMap;              // SF_CHANNEL_MAP_*, one per channel; empty when none
    std::vector<char> broadcastInfo;          // an SF_BROADCAST_INFO_VAR record; empty when none
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text
    std::vector<char> cues;                   // an SF_CUES_VAR record; empty when none
    // The IDs of a WAV's INFO entries that libsndfile keeps no string for
    // ("ITCH", "ISRC"): no output keeps them.
    std::vector<std::string> unkeptInfoEntries;

    static AudioMetadata readFrom(sf_private_tag* file, int channels);
    // Replaces the broadcast info, strings and cue points with the file's:
    // what a file may carry in chunks after its samples.
    void readChunksFrom(sf_private_tag* file);
    // The channel map of an extensible format's channel mask, as libsndfile
    // reads it from a WAV: a channel for each speaker bit from the lowest.
    void setChannelMask(uint32_t mask, int channels);
    // Adds comments to the comment string, after any it has, a line each.
    void addComments(const std::vector<std::string>& comments);
    // Adds the strings (SF_STR_* and text) and cue points (an SF_CUES_VAR
    // record) that the host read itself of chunks before the samples hidden
    // from libsndfile (SampleChunk): each kind of string, and the cue
    // points, where the chunks after the samples gave none.
    void addHiddenChunks(const std::vector<std::pair<int, std::string>>& hiddenStrings,
                         const std::vector<char>& hiddenCues);
    // Sets what there is; call before the first sample is written.
    void writeTo(sf_private_tag* file) const;
    // The items this holds and `kept` lacks, as a list for a line: "channel
    // map, broadcast info, date, cue points and INFO entries ITCH and ISRC",
    // each string by its name; empty when none. A channel map that only says what the channel count
    // implies (mono, or left and right) is not counted, nor a software
    // string kept with the writer's name appended, as libsndfile keeps it.
    std::string missingFrom(const AudioMetadata& kept) const;
    bool hasChannelMap() const { return !channelMap.empty(); }
    bool empty() const
    {
        return channelMap.empty() && broadcastInfo.empty() && strings.empty() && cues.empty() &&
               unkeptInfoEntries.empty();
    }
};

} // namespace tul::host
