/*
 * Ties the bridges of registered UI parameters to one shared undo record and names that record
 * once the gesture ends. Registration hands each bridge the record's id; endGesture then asks the
 * bridges which of them changed, fills the group map from the answers, submits or drops the record
 * and detaches the bridges. It leaves no record held, so its callers open the next one straight
 * afterwards.
 */
#include "UI/ParamUI/CUIParamGroupUndo.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/ParamUI/CParamBridgeAudio.h"
#include "UI/ParamUI/CUIParam.h"

namespace tul {

namespace {

// A record's id while none is held.
constexpr int NoRecord = -1;

// The visual name that the parameter of a bridge carries; empty without a
// description.
CString visualNameOf(const CParamBridge* bridge)
{
    const CAudioParamInfo* info = bridge->getParamInfo();
    return info ? info->visualName : CString();
}

bool contains(const CStructArray<CString>& names, const CString& name)
{
    for (int i = 0; i < names.getCount(); ++i)
        if (names[i] == name)
            return true;
    return false;
}

} // namespace

void CUIParamGroupUndo::openRecord(bool combining)
{
    // The record starts without a name, because what changed is known only when the gesture ends;
    // submitUndoData supplies the name then.
    undoId = client->createUndoData(CString(), combining, -1);
}

void CUIParamGroupUndo::setInterfaceClient(CAudioInterfaceClient* interfaceClient)
{
    client = interfaceClient;
    openRecord(false);
}

void CUIParamGroupUndo::registerParamChange(CUIParam* param)
{
    CParamBridge* bridge = param->getBridge();
    if (!bridge)
        return;
    for (int i = 0; i < params.getCount(); ++i)
        if (params[i] == param)
            return;
    params.add(param);
    // One parameter that is not single-group is enough to put group names into the history entry;
    // the flag stays false until clearParams.
    if (!bridge->isSingleGroup())
        allSingleGroup = false;
    bridge->setUndoDataId(undoId);
}

void CUIParamGroupUndo::processParam(int i)
{
    CUIParam* param = params[i];
    CParamBridge* bridge = param->getBridge();
    if (!bridge || !bridge->getHasChanged())
        return;
    // The group is the one current when the gesture ends, not the one at registration.
    CStructArray<CString>& names = groups.insertNode(client->getGroupName(param->getCurrentGroup()))->value;
    const CString name = visualNameOf(bridge);
    if (!contains(names, name))
        names.add(name);
}

CString CUIParamGroupUndo::getRealUndoName(const CString& name) const
{
    // Needs at least one entry in the group map, since the first node is used without a test;
    // submitUndoData calls this only for a non-empty map.
    const auto* first = groups.firstNode();
    const CStructArray<CString>& firstNames = first->value;
    if (firstNames.getCount() == 1) {
        CString result = firstNames[0] + CParamBridgeAudio::ChangeSuffix;
        if (!allSingleGroup)
            result = result + " (" + first->key + ")";
        return result;
    }
    // With "Gain" and "Pan" changed in group "Main" and an empty name, the result is "Gain", the
    // change suffix and " (Main)"; a given name would replace the part before the group.
    CString result = name.isEmpty() ? firstNames[0] + CParamBridgeAudio::ChangeSuffix : name;
    if (!allSingleGroup)
        for (const auto* group = first; group; group = groups.nextNode(group))
            result = result + " (" + group->key + ")";
    return result;
}

void CUIParamGroupUndo::submitUndoData(const CString& name)
{
    if (groups.isEmpty())
        client->removeUndoData(undoId);
    else
        client->submitUndoData(undoId, getRealUndoName(name));
}

void CUIParamGroupUndo::endGesture(const CString& name, bool cancelled)
{
    // Emptied first, so that a cancelled gesture, which skips processParam, reaches submitUndoData
    // with an empty map and has its record dropped.
    groups.removeAll();
    if (undoId != NoRecord) {
        if (!cancelled)
            for (int i = 0; i < params.getCount(); ++i)
                processParam(i);
        submitUndoData(name);
        undoId = NoRecord;
    }
    // Must follow the loop above, which still needs the registered UI parameters and their
    // bridges.
    clearParams();
}

void CUIParamGroupUndo::submit(const CString& name)
{
    endGesture(name, false);
    openRecord(false);
}

void CUIParamGroupUndo::submitCancelled()
{
    endGesture(CString(), true);
    openRecord(false);
}

void CUIParamGroupUndo::startCombining()
{
    endGesture(CString(), false);
    openRecord(true);
}

void CUIParamGroupUndo::restart(bool combining)
{
    if (undoId != NoRecord)
        client->removeUndoData(undoId);
    openRecord(combining);
}

void CUIParamGroupUndo::clearParams()
{
    // A UI parameter that has no bridge any more is skipped: the record was
    // never its bridge's to submit.
    for (int i = 0; i < params.getCount(); ++i)
        if (CParamBridge* bridge = params[i]->getBridge())
            bridge->setUndoDataId(NoRecord);
    params.clear();
    allSingleGroup = true;
}

CString CUIParamGroupUndo::getVisualName(int i) const
{
    const CParamBridge* bridge = params[i]->getBridge();
    return bridge ? visualNameOf(bridge) : CString();
}

} // namespace tul
