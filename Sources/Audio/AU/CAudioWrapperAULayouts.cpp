/*
 * Takes the channel layout a host chooses for a bus and, for input element 0, turns its tag into
 * channel names. A constant table pairs layout tags with labels. SetAudioChannelLayout checks the
 * layout's size, passes it to the SDK base class and, once that succeeds, collects the rows with
 * the same tag and hands them to setHostChannelLabels. A layout given by descriptions or by a
 * bitmap, or a tag with no rows, ends in an empty label list and not in an error.
 */
#include "Audio/AU/CAudioWrapperAU.h"

#include "Audio/AU/CAudioWrapperAUElement.h"
#include "Platform/AudioUnit/SDK/AUStreamFormat.h"

#include <iterator>

namespace tul {

namespace {

// One row names one channel, and the order of a layout's rows gives the channel index: the fourth
// row of kAudioChannelLayoutTag_MPEG_5_1_A makes "LFE" the label at index 3.
struct CLayoutChannel {
    // The low 16 bits of a Core Audio layout tag hold its channel count, so a layout needs that
    // many rows, as the two Stereo rows show.
    AudioChannelLayoutTag tag;
    const char* label;
};

// The channel labels of the layouts the editor can name, each layout's in
// channel order; ended by tag 0.
constexpr CLayoutChannel LayoutChannels[] = {
    {kAudioChannelLayoutTag_Mono, "M"},
    {kAudioChannelLayoutTag_Stereo, "L"},
    {kAudioChannelLayoutTag_Stereo, "R"},
    {kAudioChannelLayoutTag_Binaural, "L"},
    {kAudioChannelLayoutTag_Binaural, "R"},
    {kAudioChannelLayoutTag_Ambisonic_B_Format, "W"},
    {kAudioChannelLayoutTag_Ambisonic_B_Format, "X"},
    {kAudioChannelLayoutTag_Ambisonic_B_Format, "Y"},
    {kAudioChannelLayoutTag_Ambisonic_B_Format, "Z"},
    {kAudioChannelLayoutTag_Quadraphonic, "FL"},
    {kAudioChannelLayoutTag_Quadraphonic, "FR"},
    {kAudioChannelLayoutTag_Quadraphonic, "BL"},
    {kAudioChannelLayoutTag_Quadraphonic, "BR"},
    {kAudioChannelLayoutTag_Pentagonal, "L"},
    {kAudioChannelLayoutTag_Pentagonal, "R"},
    {kAudioChannelLayoutTag_Pentagonal, "RL"},
    {kAudioChannelLayoutTag_Pentagonal, "RR"},
    {kAudioChannelLayoutTag_Pentagonal, "C"},
    {kAudioChannelLayoutTag_Hexagonal, "L"},
    {kAudioChannelLayoutTag_Hexagonal, "R"},
    {kAudioChannelLayoutTag_Hexagonal, "RL"},
    {kAudioChannelLayoutTag_Hexagonal, "RR"},
    {kAudioChannelLayoutTag_Hexagonal, "C"},
    {kAudioChannelLayoutTag_Hexagonal, "Rear"},
    {kAudioChannelLayoutTag_Octagonal, "FL"},
    {kAudioChannelLayoutTag_Octagonal, "FR"},
    {kAudioChannelLayoutTag_Octagonal, "RL"},
    {kAudioChannelLayoutTag_Octagonal, "RR"},
    {kAudioChannelLayoutTag_Octagonal, "FC"},
    {kAudioChannelLayoutTag_Octagonal, "RC"},
    {kAudioChannelLayoutTag_Octagonal, "SL"},
    {kAudioChannelLayoutTag_Octagonal, "SR"},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "L"},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "R"},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "Ls"},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "Rs"},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "C"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "L"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "R"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "Ls"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "Rs"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "C"},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "Cs"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "L"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "R"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "Ls"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "Rs"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "C"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "Rls"},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "Rrs"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "L"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "R"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "Ls"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "Rs"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "C"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "Lc"},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "Rc"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "L"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "R"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "C"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "LFE"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "Ls"},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "Rs"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "L"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "R"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "C"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "LFE"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "Ls"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "Rs"},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "Cs"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "L"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "R"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "C"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "LFE"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "Ls"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "Rs"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "Rls"},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "Rrs"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "L"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "R"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "C"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "LFE"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "Ls"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "Rs"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "Lc"},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "Rc"},
    {0, nullptr},
};
// Stops the build when a row is added or lost by accident; adding a six-channel layout raises the
// figure from 87 to 93. It checks the total alone, not the rows per tag or their order.
static_assert(std::size(LayoutChannels) == 87, "86 label rows and the end row");

using CLayoutCount = CAudioWrapperAUElement<AUInputElement>;

} // namespace

// The two counts are tested apart because they can differ: a layout tagged Stereo counts as 2
// channels whatever mNumberChannelDescriptions says, yet the bus copies the header and that many
// descriptions. With a limit of two channels, a 5.1 tag counts 6 and is refused before the base
// class sees it. The layout must not be null, as it is read at once.
OSStatus CAudioWrapperAU::SetAudioChannelLayout(AudioUnitScope scope, AudioUnitElement element,
                                                const AudioChannelLayout* layout)
{
    // More descriptions than any bus can have channels are refused too, so
    // that the stored copy stays small.
    if (CLayoutCount::numberChannels(*layout) > UInt32(getIntChannelCount()) ||
        layout->mNumberChannelDescriptions > AUStreamFormat::MaxChannels)
        return kAudioUnitErr_InvalidPropertyValue;
    // The base class goes first, so that a layout it refuses leaves the channel labels as they
    // were. A layout for an output or a later input bus ends here too.
    const OSStatus status = AUMIDIEffectBase::SetAudioChannelLayout(scope, element, layout);
    if (status != noErr || scope != kAudioUnitScope_Input || element != 0)
        return status;

    CStructArray<CString> labels;
    // kAudioChannelLayoutTag_UseChannelDescriptions is 0, the same as the end row's tag, and the
    // loop visits the end row as well. Without this test such a layout would gain a label that
    // belongs to no channel.
    if (layout->mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions)
        for (const CLayoutChannel& row : LayoutChannels)
            if (row.tag == layout->mChannelLayoutTag)
                labels.add(CString(row.label ? row.label : ""));
    // Called with an empty list too, so that the labels of an earlier layout are not left standing
    // for one that has none.
    setHostChannelLabels(labels);
    return status;
}

} // namespace tul
