/*
 * Ties the tags used in the editor's descriptions to C++ classes. A row hands the list a tag, the
 * create function for its objects and the registerHandlers function that names the attributes and
 * events they answer. The two functions are independent arguments, so a row may pair one class's
 * create with another class's handlers. Nothing is created here: the rows pass function pointers,
 * and objects come into being when a create function is called through the list.
 */
#include "UI/UIClasses.h"

#include "UI/Windows/CStdEventBridge.h"
#include "UI/Windows/CURLOpener.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorSlot.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/ParamUI/CDynListValueList.h"
#include "UI/ParamUI/CMinMax.h"
#include "UI/ParamUI/CParamBridgeAudio.h"
#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/ParamUI/CValueListAudio.h"
#include "UI/ParamUI/CViewStateSwitch.h"
#include "UI/ParamUI/CVizExchange.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPluginInfoList.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceGroup.h"
#include "UI/Text/CTextView.h"

namespace tul {

// One row per tag; a class's tag is the name its descriptions use.
void registerUIClasses(CObjectClassList& classes)
{
    // CView::updatePalette casts what it finds to CPaletteObject, and attrImageSet and
    // attrBrushSet look for CImageSetObject and CBrushSetObject. The three tags must therefore go
    // on building exactly these classes or ones derived from them.
    classes.add("palette", &CPaletteObject::create, &CPaletteObject::registerHandlers);
    classes.add("imageset", &CImageSetObject::create, &CImageSetObject::registerHandlers);
    classes.add("brushset", &CBrushSetObject::create, &CBrushSetObject::registerHandlers);
    // A font is built as CFontObject but gets the handlers of CObject. An attribute or event added
    // to CFontObject needs its own registerHandlers named here before it can be answered.
    classes.add("font", &CFontObject::create, &CObject::registerHandlers);
    classes.add("ui:ui-event-bridge", &CStdEventBridge::create, &CObject::registerHandlers);
    classes.add("ui:url-opener", &CURLOpener::create, &CURLOpener::registerHandlers);
    // CView casts the object at its window path to CWindow to reach the host window and the cursor
    // origin, so an object of another kind there counts as no window.
    classes.add("ui:window-renderer", &CWindow::create, &CWindow::registerHandlers);
    // CView::init asks for this object at the path ui.window-shared-data and returns an error when
    // the lookup fails, so it has to exist before views initialise.
    classes.add("ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerHandlers);
    classes.add("ui:view", &CView::create, &CView::registerHandlers);
    // States, commands and colour slots are classes of their own, yet these rows bind no
    // attributes or events beyond those of CObject.
    classes.add("ui:view-state", &CViewState::create, &CObject::registerHandlers);
    classes.add("ui:view-command", &CViewCommand::create, &CObject::registerHandlers);
    classes.add("ui:view-color-slot", &CViewColorSlot::create, &CObject::registerHandlers);
    // The tag is the general one, the class the audio variant: a description that asks for
    // ui:param-bridge gets a CParamBridgeAudio.
    classes.add("ui:param-bridge", &CParamBridgeAudio::create, &CParamBridgeAudio::registerHandlers);
    classes.add("ui:ui-param", &CUIParam::create, &CUIParam::registerHandlers);
    classes.add("ui:param-group-selector", &CParamGroupSelector::create, &CParamGroupSelector::registerHandlers);
    classes.add("ui:ui-param-controller", &CUIParamController::create, &CUIParamController::registerHandlers);
    // The -manual tag builds the plain CValueList, while the shorter ui:value-list below builds
    // CValueListAudio. Swapping the two would change what existing descriptions get without any
    // error in this table.
    classes.add("ui:value-list-manual", &CValueList::create, &CValueList::registerHandlers);
    classes.add("ui:value-list", &CValueListAudio::create, &CValueListAudio::registerHandlers);
    // Here the tag comes from the class's own constant, so other code that uses the same constant
    // stays in step with the table when the text changes.
    classes.add(CDynListValueList::Tag, &CDynListValueList::create, &CDynListValueList::registerHandlers);
    classes.add(CViewStateSwitch::Tag, &CViewStateSwitch::create, &CViewStateSwitch::registerHandlers);
    classes.add(CVizExchange::Tag, &CVizExchange::create, &CVizExchange::registerHandlers);
    classes.add(CMinMax::Tag, &CMinMax::create, &CMinMax::registerHandlers);
    // A paragraph of the text views, a plain object that value lists read
    // their texts from.
    classes.add("ui:textview-p", &CObject::create, &CObject::registerHandlers);
    classes.add("ui:textview", &CTextView::create, &CTextView::registerHandlers);
    // The standard controls; frames, pictures, gradients and window drags
    // answer the view's handlers, the A/B button the button's.
    classes.add("ui:frame", &CFrame::create, &CView::registerHandlers);
    classes.add("ui:picture", &CPicture::create, &CView::registerHandlers);
    // The swatch gets CObject's handlers, unlike the picture above, so what
    // CView::registerHandlers adds is not bound through this row.
    classes.add("ui:color-swatch", &CColorSwatch::create, &CObject::registerHandlers);
    classes.add("ui:button-base", &CButton::create, &CButton::registerHandlers);
    classes.add("ui:button-ab", &CButtonAB::create, &CButton::registerHandlers);
    classes.add("ui:window-drag", &CWinDrag::create, &CView::registerHandlers);
    classes.add("ui:overlay-gradient", &CGradient::create, &CView::registerHandlers);
    classes.add("ui:selector-palette", &CSelectorPalette::create, &CSelectorPalette::registerHandlers);
    classes.add("ui:selector-scale", &CSelectorScale::create, &CSelectorScale::registerHandlers);
    classes.add("ui:ruler", &CRuler::create, &CRuler::registerHandlers);
    classes.add("ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::registerHandlers);
    classes.add("ui:knob", &CKnob::create, &CKnob::registerHandlers);
    classes.add("ui:knob-labels", &CKnobLabels::create, &CKnobLabels::registerHandlers);
    classes.add("ui:readout", &CReadOut::create, &CReadOut::registerHandlers);
    // The small panels: undo history, update-check date, information list.
    classes.add("ui:history", &CHistory::create, &CHistory::registerHandlers);
    classes.add("ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerHandlers);
    classes.add("ui:plugin-infolist", &CPluginInfoList::create, &CPluginInfoList::registerHandlers);
    // The control surface and its groups.
    classes.add(CControlSurface::Tag, &CControlSurface::create, &CControlSurface::registerHandlers);
    classes.add(CControlSurfaceGroup::Tag, &CControlSurfaceGroup::create, &CControlSurfaceGroup::registerHandlers);
    // The preset manager panel.
    classes.add("ui:preset-manager", &CPresetManager::create, &CPresetManager::registerHandlers);
    // The plug-in control (A/B, Copy, Reset, default preset) and the quick
    // preset lists.
    classes.add("ui:plugin-control", &CPluginControl::create, &CPluginControl::registerHandlers);
    // A further class needs a row like this one and its header included above; without the row the
    // list has no create function for its tag.
    classes.add("ui:dynlist-presets", &CDynListPresets::create, &CDynListPresets::registerHandlers);
}

} // namespace tul
