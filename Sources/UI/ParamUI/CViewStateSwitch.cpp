/*
 * Turns the rounded value of one UI parameter into a two-way state and carries it to the target
 * objects. initChilds reads the attributes, registers with the union object and then makes the
 * first evaluation. Later updates run updateActivity, which either calls setState at once or sends
 * the state to the union object, whose decision comes back through onUnionUpdate into the same
 * setState. The state is not stored, so every pass computes and applies it anew. Targets and union
 * object are looked up by full name at each use, and a lookup may come back null.
 */
#include "UI/ParamUI/CViewStateSwitch.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/ParamUI/CUIParam.h"

#include <cmath>

namespace tul {

namespace {

constexpr char ValueAttr[] = "value";
constexpr char DefaultValue[] = "0";
constexpr char UnionAttr[] = "union";
constexpr char UnionIdAttr[] = "union-id";
constexpr char TargetAttr[] = "target";
constexpr char ActiveAttrsAttr[] = "active-attrs";
constexpr char InactiveAttrsAttr[] = "inactive-attrs";
constexpr char ActiveTagAttr[] = "tag1";
constexpr char InactiveTagAttr[] = "tag0";
constexpr char InvalidSyntaxLog[] = "Invalid %s syntax.";
constexpr char TargetGoneLog[] = "View state switch target is gone: %s";
constexpr char UnionGoneLog[] = "View state switch union object is gone: %s";
constexpr int ListSeparator = ' ';
constexpr int EntrySeparator = '=';

} // namespace

CObject* CViewStateSwitch::create(const CObjectHandlers* handlers) { return createBound<CViewStateSwitch>(handlers); }

void CViewStateSwitch::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(UnionUpdateEvent), &_onUnionUpdate);
}

unsigned long CViewStateSwitch::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    readValues();
    if (const unsigned long error = registerWithUnion())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = resolveTargets())
        return TUL_PASS_ERROR(error, getFullName());
    parseSet(ActiveAttrsAttr, activeSet);
    parseSet(InactiveAttrsAttr, inactiveSet);
    activeTag = getStringAttribute(CString(ActiveTagAttr), CString::EmptyString);
    inactiveTag = getStringAttribute(CString(InactiveTagAttr), CString::EmptyString);
    // One non-empty tag is enough for template mode, and the attribute sets, though parsed, are
    // then not applied. With only "tag1" given, state 1 just removes the child.
    templateMode = !activeTag.isEmpty() || !inactiveTag.isEmpty();
    // Runs last because it needs the targets, sets, tags and union name read above. Without a
    // registered UI parameter it does nothing, and the first state waits for updateParamState.
    if (const unsigned long error = updateActivity())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CViewStateSwitch::readValues()
{
    CStructArray<CString> pieces;
    getStringAttribute(CString(ValueAttr), CString(DefaultValue)).split(pieces, ListSeparator, true);
    for (int i = 0; i < pieces.getCount(); ++i)
        values.add(pieces[i].getInt(0));
}

unsigned long CViewStateSwitch::registerWithUnion()
{
    const CString path = getStringAttribute(CString(UnionAttr), CString::EmptyString);
    // An empty unionName is what later tells updateActivity and releaseBridges that there is no
    // union object.
    if (path.isEmpty())
        return 0;
    CObject* unionObject = findObjectInternal(path);
    if (!unionObject)
        return TUL_NEW_ERROR(getFullName(), NoUnionObjectText);
    // 0 is also the result for a missing attribute, so it cannot serve as an ID.
    unionId = getIntAttribute(CString(UnionIdAttr), 0);
    if (unionId == 0)
        return TUL_NEW_ERROR(getFullName(), InvalidIDText);
    unionName = unionObject->getFullName();
    CAttributeMap params;
    params.insertNode(CString(IdParam))->value.setInt(unionId);
    params.insertNode(CString(FullNameParam))->value.setString(getFullName());
    return runOnUnion(unionObject, RegisterEvent, params);
}

unsigned long CViewStateSwitch::resolveTargets()
{
    CStructArray<CString> paths;
    getStringAttribute(CString(TargetAttr), CString::EmptyString).split(paths, ListSeparator, true);
    if (paths.getCount() == 0)
        return TUL_NEW_ERROR(getFullName(), NoTargetsText);
    for (int i = 0; i < paths.getCount(); ++i) {
        CObject* target = findObjectInternal(paths[i]);
        // One missing target fails the whole initialization here, while a target lost later is
        // only skipped.
        if (!target)
            return TUL_NEW_ERROR(getFullName(), NoTargetViewText);
        // Keeps the name instead of the pointer, which would dangle once the target is released.
        targetNames.add(target->getFullName());
    }
    return 0;
}

void CViewStateSwitch::parseSet(const char* attrName, CAttributeMap& set)
{
    CStructArray<CString> pieces;
    getStringAttribute(CString(attrName), CString::EmptyString).split(pieces, ListSeparator, true);
    for (int i = 0; i < pieces.getCount(); ++i) {
        CStructArray<CString> parts;
        pieces[i].split(parts, EntrySeparator, true);
        // "a=1" gives two parts and is taken; "a=1=2" gives three and is dropped. A value can
        // therefore contain neither a space nor "=".
        if (parts.getCount() != 2) {
            echoMessage(getFullName(), InvalidSyntaxLog, attrName);
            continue;
        }
        set.insertNode(parts[0])->value.setString(parts[1]);
    }
}

void CViewStateSwitch::registerParam(CUIParam* param) { uiParam = param; }

void CViewStateSwitch::unregisterParam(CUIParam* param)
{
    // Releasing a parameter that a later one has replaced must not stop the following of the later
    // one. Once the followed one goes, the targets keep their last state.
    if (param == uiParam)
        uiParam = nullptr;
}

unsigned long CViewStateSwitch::updateParamState(CUIParam*, int, int)
{
    // The arguments are not used: the followed parameter is read afresh, whichever parameter or
    // elements changed.
    if (const unsigned long error = updateActivity())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewStateSwitch::updateActivity()
{
    if (targetNames.getCount() == 0 || !uiParam)
        return 0;
    // With "value" set to "2 3", 1.5 rounds to 2, matches and gives false (state 0); 1.4 rounds to
    // 1 and gives true (state 1). -0.5 rounds to -1.
    const long rounded = std::lround(uiParam->getRealValue(0)[0]);
    bool state = true;
    for (int i = 0; i < values.getCount(); ++i)
        if (values[i] == rounded)
            state = false;
    if (unionName.isEmpty())
        return setState(state);
    CObject* unionObject = findUnion();
    // Without its union object the switch does not decide for itself, so the targets keep the
    // state they have.
    if (!unionObject)
        return 0;
    CAttributeMap params;
    params.insertNode(CString(IdParam))->value.setInt(unionId);
    params.insertNode(CString(StateParam))->value.setInt(state ? 1 : 0);
    return runOnUnion(unionObject, UpdateEvent, params);
}

unsigned long CViewStateSwitch::setState(bool state)
{
    // The flag runs opposite to the names: a matching value arrives as false and picks the active
    // side.
    if (templateMode)
        return applyTemplate(state ? inactiveTag : activeTag);
    return applySet(state ? inactiveSet : activeSet);
}

unsigned long CViewStateSwitch::applyTemplate(const CString& tag)
{
    for (int i = 0; i < targetNames.getCount(); ++i) {
        CObject* target = findTarget(i);
        if (!target)
            continue;
        // The old child goes first so that its name is free for the new one. This happens even
        // when the tag is unchanged, so whatever the old child held is lost on each update.
        if (CObject* previous = target->getNamedChild(CString(ObjectName)))
            previous->release();
        if (tag.isEmpty())
            continue;
        CObject* made = nullptr;
        // An error ends the loop: earlier targets already have the new child, and later ones still
        // have their old one.
        if (const unsigned long error = target->createChild(made, tag, CString(ObjectName), true, nullptr, nullptr))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

unsigned long CViewStateSwitch::applySet(const CAttributeMap& set)
{
    for (const auto* entry = set.firstNode(); entry; entry = set.nextNode(entry))
        for (int i = 0; i < targetNames.getCount(); ++i)
            if (CObject* target = findTarget(i))
                if (const unsigned long error = target->setAttribute(entry->key, entry->value, true))
                    return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CViewStateSwitch::onUnionUpdate(CAttributeMap& params)
{
    const auto* state = params.findNode(CString(StateParam));
    // A missing "state" counts as false and so applies state 0.
    if (const unsigned long error = setState(state && state->value.getBool(false)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CViewStateSwitch::releaseBridges()
{
    if (!unionName.isEmpty())
        if (CObject* unionObject = findUnion()) {
            CAttributeMap params;
            params.insertNode(CString(IdParam))->value.setInt(unionId);
            params.insertNode(CString(FullNameParam))->value.setString(getFullName());
            // Sends the same ID and full name as the registration did. The error can only be
            // logged because this method returns nothing.
            unsigned long error = runOnUnion(unionObject, UnregisterEvent, params);
            CSystem::echoErrorCodeInfo(error);
        }
    CObject::releaseBridges();
}

CObject* CViewStateSwitch::findUnion() const
{
    CObject* unionObject = findObjectInternal(unionName);
    if (!unionObject)
        echoMessage(getFullName(), UnionGoneLog, unionName.convertToASCII().getChars());
    return unionObject;
}

CObject* CViewStateSwitch::findTarget(int index) const
{
    CObject* target = findObjectInternal(targetNames[index]);
    if (!target)
        echoMessage(getFullName(), TargetGoneLog, targetNames[index].convertToASCII().getChars());
    return target;
}

unsigned long CViewStateSwitch::runOnUnion(CObject* unionObject, const char* event, CAttributeMap& params) const
{
    if (const unsigned long error = unionObject->runEvent(CString(event), params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
