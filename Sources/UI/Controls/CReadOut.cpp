/*
 * Shows one element of a parameter as the title of an editable text view and sends typed text,
 * drags and wheel turns back to it. init creates the parameter child and, when asked, the
 * controller child; registerParam supplies the pointer that the rest works through. Values come
 * from the parameter through updateParamState into the title and go back through handleTextChange,
 * while checkActivity follows the parameter's activation and the element. The pointer handlers
 * pass an event to the controller, if there is one, before the text view gets it.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/ParamUI/CUIParam.h"

namespace tul {

namespace {

constexpr char BridgeAttr[] = "bridge";
constexpr char GroupSelectorAttr[] = "group-selector";
constexpr char SharedAttributeAttr[] = "shared-attribute";
constexpr char SharedAttributeNameAttr[] = "shared-attribute-name";
constexpr char SharedAttributeValueAttr[] = "shared-attribute-value";
constexpr char NeedsControllerAttr[] = "needs-ui-param-controller";
constexpr char ElementAttr[] = "element";
constexpr char DefaultValueAttr[] = "default-value";
constexpr char TitleAttr[] = "title";
constexpr char UIParamAttr[] = "ui-param";

constexpr char UIParamTag[] = "ui:ui-param";
constexpr char UIParamName[] = "ui-param";
constexpr char ControllerTag[] = "ui:ui-param-controller";
constexpr char ControllerName[] = "ui-param-controller";

constexpr char ParamIsShift[] = "is-shift";
constexpr char ParamDelta[] = "delta";

} // namespace

CObject* CReadOut::create(const CObjectHandlers* handlers) { return createBound<CReadOut>(handlers); }

void CReadOut::registerHandlers(CObjectHandlers& handlers)
{
    CTextView::registerHandlers(handlers);
    handlers.regAttr(CString(ElementAttr), &_attrElement);
}

unsigned long CReadOut::init()
{
    if (const unsigned long error = CTextView::init())
        return TUL_PASS_ERROR(error, getFullName());
    // With no element yet, attrElement, called from initChilds, sees even the default element 0 as
    // a change and does the first update.
    element = -1;
    const CString bridge = getStringAttribute(CString(BridgeAttr), CString::EmptyString);
    const CString groupSelector = getStringAttribute(CString(GroupSelectorAttr), CString::EmptyString);
    const CString sharedAttribute = getStringAttribute(CString(SharedAttributeAttr), CString::EmptyString);
    // Kept for handleTextChange, which leaves the title alone when a shared attribute is
    // configured but no parameter is registered.
    usesSharedAttribute = !sharedAttribute.isEmpty();
    // A plain text field.
    if (bridge.isEmpty() && sharedAttribute.isEmpty())
        return 0;
    CAttributeMap attrs;
    attrs.insertNode(CString(BridgeAttr))->value.setString(bridge);
    attrs.insertNode(CString(GroupSelectorAttr))->value.setString(groupSelector);
    attrs.insertNode(CString(SharedAttributeAttr))->value.setString(sharedAttribute);
    const CString sharedName = getStringAttribute(CString(SharedAttributeNameAttr), CString::EmptyString);
    if (!sharedName.isEmpty())
        attrs.insertNode(CString(SharedAttributeValueAttr))
            ->value.setString(CString("{*/") + sharedAttribute + CString(" ") + sharedName + CString("}"));
    CObject* made = nullptr;
    if (const unsigned long error = createChild(made, CString(UIParamTag), CString(UIParamName), false, &attrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    // A failure here is logged and not returned: the read-out still shows and takes text, and
    // controller stays null, which the pointer handlers test for.
    if (getBoolAttribute(CString(NeedsControllerAttr), false))
        if (unsigned long error = createController()) {
            error = TUL_PASS_ERROR(error, getFullName());
            CSystem::echoErrorCodeInfo(error);
        }
    return 0;
}

unsigned long CReadOut::createController()
{
    // The controller is given the parameter's full name, so the parameter has to be registered
    // first. Without one no controller is made, and that is no error.
    if (!uiParam)
        return 0;
    CAttributeMap attrs;
    attrs.insertNode(CString(UIParamAttr))->value.setString(uiParam->getFullName());
    CObject* made = nullptr;
    if (const unsigned long error =
            createChild(made, CString(ControllerTag), CString(ControllerName), false, &attrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    controller = dynamic_cast<CUIParamController*>(made);
    return 0;
}

unsigned long CReadOut::initChilds()
{
    if (const unsigned long error = CTextView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = attrElement())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The UI parameter ---------------------------------------------------------------

// Whatever its name: a later one replaces an earlier one.
void CReadOut::registerParam(CUIParam* param) { uiParam = param; }

void CReadOut::unregisterParam(CUIParam* param)
{
    // A parameter that a later one has replaced must not clear the pointer to its successor when
    // it leaves.
    if (param == uiParam)
        uiParam = nullptr;
}

// No caller to hand an error to: it is logged.
void CReadOut::activateParam(CUIParam* param)
{
    if (param == uiParam)
        if (unsigned long error = checkActivity())
            CSystem::echoErrorCodeInfo(error);
}

void CReadOut::deactivateParam(CUIParam* param)
{
    // uiParam stays set, because the parameter is still registered and may be activated again.
    if (param == uiParam)
        if (unsigned long error = checkActivity())
            CSystem::echoErrorCodeInfo(error);
}

unsigned long CReadOut::checkActivity()
{
    if (const unsigned long error = CKnob::checkElementActivity(*this, uiParam, element))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CReadOut::attrElement()
{
    if (!uiParam)
        return 0;
    const int changed = getIntAttribute(CString(ElementAttr), 0);
    if (changed == element)
        return 0;
    // checkActivity and updateParamState both read the member, so it is stored before either runs.
    element = changed;
    if (const unsigned long error = checkActivity())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = updateParamState(uiParam, 0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CString CReadOut::orDefault(const CString& shown) const
{
    return shown.isEmpty() ? getStringAttribute(CString(DefaultValueAttr), CString::EmptyString) : shown;
}

unsigned long CReadOut::updateParamState(CUIParam* param, int, int)
{
    if (!param)
        return 0;
    // An inactive parameter would read as an empty text; the text shown
    // stays instead (the digits, not "default-value", when the effect closes
    // before the editor).
    if (element == -1)
        text = CString::EmptyString;
    else if (param->checkActiveState())
        param->getStringValue(element, text, -1, -1);
    // The member itself takes the default, so getText returns the same string as the title. An
    // inactive parameter comes through here too and publishes the text it had.
    text = orDefault(text);
    if (const unsigned long error = setAttribute(CString(TitleAttr), text, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Typing --------------------------------------------------------------------------

unsigned long CReadOut::handleTextChange()
{
    // The first paragraph alone is the value; without one the commit counts as empty.
    const CTextWrapper::CParagraph* typed = getEditor()->getParagraph(0);
    const CString left = typed ? typed->text.trim() : CString::EmptyString;
    if (uiParam) {
        CString old;
        uiParam->getStringValue(element, old, -1, -1);
        old = old.trim();
        // An empty commit is compared as "default-value": with the default "0" and the parameter
        // at "5" it writes "0", and with the parameter at "0" it writes nothing.
        const CString committed = orDefault(left);
        // The parameter's own text until it reports the new value.
        if (const unsigned long error = setAttribute(CString(TitleAttr), old, true))
            return TUL_PASS_ERROR(error, getFullName());
        if (!(committed == old)) {
            // The write lies inside one startChange and finishChange pair, which makes it one undo
            // record. Keep early returns out from between them, or the change would stay open.
            uiParam->startChange(false, -1);
            uiParam->setStringValue(element, committed);
            uiParam->finishChange();
        }
    } else if (!usesSharedAttribute) {
        if (const unsigned long error = setAttribute(CString(TitleAttr), left, true))
            return TUL_PASS_ERROR(error, getFullName());
    }
    // Runs last, so that the text view's own handling of the commit finds the parameter already
    // written.
    if (const unsigned long error = CTextView::handleTextChange())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Pointer: the controller acts first, then the text view -------------------------

unsigned long CReadOut::onMousePress(CAttributeMap& params)
{
    if (controller)
        controller->start(CUIParamController::ChangeOffset, element, 1, nullptr);
    if (const unsigned long error = CTextView::onMousePress(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CReadOut::onMouseMove(CAttributeMap& params)
{
    // The controller ignores moves outside a gesture; Shift is the fine mode.
    if (controller)
        controller->move(EventParams::readBool(params, ParamIsShift, false), false, true);
    if (const unsigned long error = CTextView::onMouseMove(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CReadOut::onMouseRelease(CAttributeMap& params)
{
    if (controller)
        controller->finish(false);
    if (const unsigned long error = CTextView::onMouseRelease(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CReadOut::onMouseWheel(CAttributeMap& params)
{
    // A missing "delta" counts as 0.0 and a missing "is-shift" as not pressed.
    if (controller)
        controller->shift(EventParams::readDouble(params, ParamDelta, 0.0), element, 1,
                          EventParams::readBool(params, ParamIsShift, false));
    if (const unsigned long error = CTextView::onMouseWheel(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
