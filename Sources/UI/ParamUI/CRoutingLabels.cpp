/*
 * Turns the routing parameters of a value list into lists of display strings. The constructor
 * reads the parameters into lookup tables keyed by channel or pair, and the append methods then
 * combine those tables for one kind of output each. Mute, grouping and group visibility are
 * applied only while appending, so a muted channel still has its inputs and its place in a pair.
 * The group and the group names are read from the parameters during the appending itself, so the
 * list and its bound parameters must outlive this object.
 */
#include "UI/ParamUI/CRoutingLabels.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueListAudio.h"
#include "UI/Text/CTextWrapper.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr char InputJoint[] = "+";
constexpr char PairJoint[] = " & ";
constexpr char MidOpening[] = "m(";
constexpr char SideOpening[] = "s(";
constexpr char Opening[] = "(";
constexpr char Closing[] = ")";
constexpr char SideChainOpening[] = ":sc(";
constexpr char SuperscriptOpening[] = "[SUP]";
constexpr char SuperscriptClosing[] = "[/SUP]";
// CParamGroupSelector looks for the same character in the items of its list, so group labels used
// there need both constants to agree.
constexpr char GroupNumberMark[] = ";";
// A mute value at or above this leaves the channel out.
constexpr double MutedValue = 0.5;

} // namespace

// The order of the steps matters: the input names limit which inputs are collected, and the pairs
// and side-chain sources ask hasInputs, which needs the collected inputs. The slots read through
// getBoundParam are used without a null check and must be bound before this runs.
CRoutingLabels::CRoutingLabels(CValueListAudio& list) : list(list)
{
    collectMutedChannels();
    collectInputNames();
    collectChannelInputs();
    collectPairs();
    collectSideChainSources();
    channelCount = list.getBoundParam(CValueListAudio::SlotGrouping)->getElementCount();
}

// Collection.

CUIParam* CRoutingLabels::optionalSlot(int slot) const
{
    // Null means that the feature is not in use: the collector that asked returns with its table
    // empty, and the labels come out without that part.
    const auto* entry = list.getParamSlots().findNode(slot);
    return entry && entry->value.isActive ? entry->value.param : nullptr;
}

int CRoutingLabels::roundedValue(CUIParam* param, int e) { return int(std::lround(param->getRealValue(e)[0])); }

void CRoutingLabels::collectMutedChannels()
{
    CUIParam* mute = optionalSlot(CValueListAudio::SlotChannelMute);
    if (!mute)
        return;
    const int count = mute->getElementCount();
    for (int c = 0; c < count; ++c)
        if (mute->getRealValue(c)[0] >= MutedValue)
            mutedChannels.insertNode(c)->value = true;
}

void CRoutingLabels::collectInputNames()
{
    CUIParam* names = list.getBoundParam(CValueListAudio::SlotInChannelNames);
    const int count = list.getInterfaceClient()->inputChannelCount;
    // Unnamed inputs get an entry too, so a position in inputNames is the number of the input.
    for (int i = 0; i < count; ++i)
        inputNames.add(CValueListAudio::nameOrMissing(names, i));
}

void CRoutingLabels::collectChannelInputs()
{
    CUIParam* routing = list.getBoundParam(CValueListAudio::SlotInRouting);
    // Capping at the number of names keeps each stored input number a valid index into inputNames,
    // which joinedInputs relies on.
    const int count = std::min(routing->getElementCount(), inputNames.getCount());
    for (int i = 0; i < count; ++i) {
        // The parameter counts channels from 1: a value of 1 feeds channel 0, and 0 becomes -1,
        // which feeds none.
        const int channel = roundedValue(routing, i) - 1;
        if (channel >= 0)
            channelInputs.insertNode(channel)->value.add(i);
    }
}

void CRoutingLabels::collectPairs()
{
    CUIParam* pairing = optionalSlot(CValueListAudio::SlotMSPairs);
    if (!pairing)
        return;
    const int count = pairing->getElementCount();
    for (int c = 0; c < count; ++c) {
        const int pair = roundedValue(pairing, c) - 1;
        // A channel without inputs does not join its pair. If only one of the two has inputs, the
        // pair stays at one member and that channel gets a plain label.
        if (pair >= 0 && hasInputs(c))
            pairs.insertNode(pair)->value.add(c);
    }
    // Only pairs of exactly two channels count; the others label their
    // channels as plain ones.
    for (const auto* entry = pairs.firstNode(); entry; entry = pairs.nextNode(entry))
        if (entry->value.getCount() == 2) {
            // The channels were added in ascending order, so the lower one is the mid channel and
            // the higher one the side channel.
            pairPlaces.insertNode(entry->value[0])->value = {entry->key, false};
            pairPlaces.insertNode(entry->value[1])->value = {entry->key, true};
        }
}

void CRoutingLabels::collectSideChainSources()
{
    CUIParam* sideChain = optionalSlot(CValueListAudio::SlotSidechain);
    if (!sideChain)
        return;
    const int count = sideChain->getElementCount();
    for (int c = 0; c < count; ++c) {
        const int source = roundedValue(sideChain, c);
        // Unlike routing and pairs, this value is the channel number itself, without the offset of
        // one, so 0 is a real source and a negative value means none. A channel naming itself is
        // ignored.
        if (source >= 0 && source != c && hasInputs(c))
            sideChainSources.insertNode(c)->value = source;
    }
}

// Labels.

int CRoutingLabels::groupOf(int channel) const
{
    return roundedValue(list.getBoundParam(CValueListAudio::SlotGrouping), channel);
}

bool CRoutingLabels::isShown(int group) const
{
    return group == list.getCurrentGroupIndex() || list.getIsRoutingLabelShowAllGroups();
}

bool CRoutingLabels::hasInputs(int channel) const
{
    const auto* entry = channelInputs.findNode(channel);
    return entry && !entry->value.isEmpty();
}

CString CRoutingLabels::joinedInputs(int channel) const
{
    CString text;
    const auto* entry = channelInputs.findNode(channel);
    if (!entry)
        return text;
    for (int i = 0; i < entry->value.getCount(); ++i) {
        if (i > 0)
            text.append(InputJoint);
        text.append(inputNames[entry->value[i]]);
    }
    return text;
}

CRoutingLabels::CLabel CRoutingLabels::labelOf(int channel) const
{
    CLabel label;
    if (const auto* place = pairPlaces.findNode(channel)) {
        const CArray<int>& members = pairs.findNode(place->value.pair)->value;
        // Both channels of a pair show the inputs of both and differ only in the opening. With L
        // on channel 0 and R on channel 1, they read "m(L & R)" and "s(L & R)". isSeveral stays
        // false, since the text already has its parentheses.
        label.text = CString(place->value.isSecond ? SideOpening : MidOpening);
        label.text.append(joinedInputs(members[0]));
        label.text.append(PairJoint);
        label.text.append(joinedInputs(members[1]));
        label.text.append(Closing);
        return label;
    }
    label.text = joinedInputs(channel);
    const auto* inputs = channelInputs.findNode(channel);
    label.isSeveral = inputs && inputs->value.getCount() > 1;
    return label;
}

void CRoutingLabels::appendChannelLabels(CStrings& out, bool lettersOnly) const
{
    for (int c = 0; c < channelCount; ++c) {
        if (mutedChannels.findNode(c) || !isShown(groupOf(c)))
            continue;
        const CLabel label = labelOf(c);
        // Without inputs the text is empty, and the channel is left out rather than shown as a
        // bare letter.
        if (label.text.isEmpty())
            continue;
        if (lettersOnly) {
            out.add(CValueListAudio::channelLetter(c));
            continue;
        }
        // The parentheses keep a sum together in front of what follows: inputs L and R on the
        // channel with letter A, side-chained from Kick, give "(L+R):sc(Kick)[SUP]A[/SUP]".
        CString text = label.isSeveral ? CString(Opening) + label.text + CString(Closing) : label.text;
        const auto* source = sideChainSources.findNode(c);
        // The table holds any source that was set, so its inputs are checked here; a source
        // without inputs would leave empty parentheses.
        if (source && hasInputs(source->value)) {
            text.append(SideChainOpening);
            text.append(joinedInputs(source->value));
            text.append(Closing);
        }
        text.append(SuperscriptOpening);
        text.append(CValueListAudio::channelLetter(c));
        text.append(SuperscriptClosing);
        out.add(text);
    }
}

void CRoutingLabels::appendGroupPerChannel(CStrings& out) const
{
    for (int c = 0; c < channelCount; ++c) {
        // Muted, hidden and unfed channels keep their entry as -1, so that the position in the
        // output remains the channel number.
        int result = -1;
        if (!mutedChannels.findNode(c)) {
            const int group = groupOf(c);
            if (isShown(group) && hasInputs(c))
                result = group;
        }
        out.add(itos(result));
    }
}

void CRoutingLabels::appendGroupLabels(CStrings& out, bool onlyFed) const
{
    // Group to the number of its labelled channels; no current-group test.
    CMap<int, int> groupsSeen;
    for (int c = 0; c < channelCount; ++c) {
        if (mutedChannels.findNode(c))
            continue;
        // The node is made even when the channel has no label, so a group with unfed channels is
        // still listed when onlyFed is false. A group whose channels are all muted gets no node.
        int& labelled = groupsSeen.insertNode(groupOf(c))->value;
        if (onlyFed && !labelOf(c).text.isEmpty())
            ++labelled;
    }
    CUIParam* groupNames = list.getBoundParam(CValueListAudio::SlotGroupNames);
    const CString& prefix = CTextWrapper::DisabledPrefix.get();
    for (const auto* entry = groupsSeen.firstNode(); entry; entry = groupsSeen.nextNode(entry)) {
        if (onlyFed && entry->value == 0)
            continue;
        // Group 2 named "Bass" becomes "Bass;3": the key counts from 0, the shown number from 1.
        CString label = CValueListAudio::nameOrMissing(groupNames, entry->key);
        label.append(GroupNumberMark);
        label.append(itos(entry->key + 1));
        // A name may already begin with the prefix, and it is then not added twice.
        if (entry->key == list.getCurrentGroupIndex() && !(label.substr(0, prefix.getLength()) == prefix))
            label = prefix + label;
        out.add(label);
    }
}

} // namespace tul
