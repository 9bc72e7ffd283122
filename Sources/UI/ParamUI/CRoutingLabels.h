#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

class CUIParam;
class CValueListAudio;

// The working tables of one run of the routing labels (the strings of an
// "audio-routing-labels" value list): how the host's inputs reach the
// internal channels and channel groups, read from the list's bound UI
// parameters (slot 0 the group of each internal channel, 1 the group names,
// 2 the input names, 3 the internal channel each input feeds, plus one; and
// when present and active 6 the mid/side pair of each channel, plus one, 7
// the channel whose inputs feed a channel's side chain, 8 the muted
// channels). Built afresh for each run and dropped at its end; nothing is
// changed on the UI parameters.
//
// Labels: the names of a channel's inputs joined with "+" ("L+R"), a
// mid/side pair as "m(L & R)" and "s(L & R)"; in the full mode a label of
// several inputs in parentheses, a side-chain source as ":sc(Kick)" and the
// channel letter as "[SUP]A[/SUP]"; a group as its name (or "?"), ";" and its
// number from 1, marked with the disabled prefix when it is the current one.
//
// Main thread of the editor only, inside the list's rebuild.
class CRoutingLabels {
public:
    using CStrings = CStructArray<CString>;

    // Reads the routing from the list's UI parameters.
    explicit CRoutingLabels(CValueListAudio& list);

    // One string per labelled channel: its letter alone ("active-channels")
    // or its full label ("full").
    void appendChannelLabels(CStrings& list, bool lettersOnly) const;
    // One group number (or -1) per internal channel.
    void appendGroupPerChannel(CStrings& list) const;
    // One string per group seen, in ascending order; with onlyFed, the
    // groups without a labelled channel are left out.
    void appendGroupLabels(CStrings& list, bool onlyFed) const;

private:
    // A channel's place in a complete mid/side pair.
    struct CPairPlace {
        int pair = 0;
        bool isSecond = false;
    };
    struct CLabel {
        CString text;
        bool isSeveral = false;
    };

    // Steps of the collection, in the order they run.
    void collectMutedChannels();
    void collectInputNames();
    void collectChannelInputs();
    void collectPairs();
    void collectSideChainSources();

    // The UI parameter of an optional slot when it is bound and active.
    CUIParam* optionalSlot(int slot) const;
    // lround of the first sub-value of element e.
    static int roundedValue(CUIParam* param, int e);
    // The channel's group by the grouping slot.
    int groupOf(int channel) const;
    bool isShown(int group) const;
    bool hasInputs(int channel) const;
    // The names of the channel's inputs joined with "+".
    CString joinedInputs(int channel) const;
    CLabel labelOf(int channel) const;

    CValueListAudio& list;
    CMap<int, bool> mutedChannels;
    CStrings inputNames;
    CMap<int, CArray<int>> channelInputs;
    CMap<int, CArray<int>> pairs;
    CMap<int, CPairPlace> pairPlaces;
    CMap<int, int> sideChainSources;
    // The number of internal channels labelled.
    int channelCount = 0;
};

} // namespace tul
