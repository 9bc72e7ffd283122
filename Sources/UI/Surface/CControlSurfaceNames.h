/*
 * Gathers the strings and a few numbers through which the control surface talks to the rest of the
 * interface: attribute names, event names and their parameters, object names, undo names and
 * colour names. The code wraps them in CString to read or write attributes, to fill the parameter
 * map of an event and to run it. They are matched as text at run time, so renaming a constant is
 * checked by the compiler, while changing its string breaks the match without any build error. All
 * are inline constexpr, so every source file can include them without duplicate definitions.
 */
#pragma once

namespace tul::ControlSurfaceNames {

// Location lines name the layer's source, whichever file of it passes an
// error.
inline constexpr char BaseSource[] = "UI/Controls/CControlSurfaceBase";
inline constexpr char EventsSource[] = "UI/Controls/CControlSurfaceEvents";
inline constexpr char VisualSource[] = "UI/Controls/CControlSurfaceVisual";
inline constexpr char GroupSource[] = "UI/Controls/CControlSurfaceGroup";

// Attributes of the surface, read by init.
inline constexpr char InterfaceClientAttr[] = "interface-client";
inline constexpr char RulerAttr[] = "ruler";
inline constexpr char ControlPointsAlphaAttr[] = "control-points-alpha";
inline constexpr char IsDblClickAddPointAttr[] = "is-dblclick-add-point";
inline constexpr char IsExportXAttr[] = "is-export-x";
inline constexpr char IsExportYAttr[] = "is-export-y";
inline constexpr char IsExportBwAttr[] = "is-export-bw";
inline constexpr char IsFreehandModeAllowedAttr[] = "is-freehand-mode-allowed";
inline constexpr char IsGainShownAttr[] = "is-gain-shown";
inline constexpr char IsSelectionAreaEnabledAttr[] = "is-selection-area-enabled";
inline constexpr char IsSimpleXYParamModeAttr[] = "is-simple-xy-param-mode";
inline constexpr char MaxPointNumberShownAttr[] = "max-point-number-shown";
inline constexpr char MaxPointNumberShownGroupsAttr[] = "max-point-number-shown-groups";
inline constexpr char TempPointFilterModeAttr[] = "temp-point-filter-mode";
inline constexpr char IsUseMarginsAttr[] = "is-use-margins";
inline constexpr char AddBandAutoTypesAttr[] = "add-band-auto-types";
inline constexpr char ScrollerBaseViewXAttr[] = "scroller-base-view-x";
inline constexpr char ScrollerBaseViewYAttr[] = "scroller-base-view-y";
inline constexpr char TempPointAudioGroupsAttr[] = "temp-point-audio-groups";
// With handlers.
inline constexpr char EditableGroupAttr[] = "editable-group";
inline constexpr char IsSliderModeAttr[] = "is-slider-mode";
inline constexpr char UpdateFpsAttr[] = "update-fps";
inline constexpr char ColorSwatchAttr[] = "color-swatch";
inline constexpr char MinMaxAttr[] = "min-max";

// Exported read-outs, written on the surface.
inline constexpr char CurPosX[] = "curpos-x";
inline constexpr char CurPosNote[] = "curpos-note";
inline constexpr char CurPosDetone[] = "curpos-detone";
inline constexpr char CurPosY[] = "curpos-y";
inline constexpr char CurPosYOpacity[] = "curpos-y-opacity";
inline constexpr char CurPosYAlt[] = "curpos-y-alt";
inline constexpr char CurPosBw[] = "curpos-bw";
inline constexpr char CurPosBwOpacity[] = "curpos-bw-opacity";
inline constexpr char CurPosAlignment[] = "curpos-alignment";
// Written by updateActivePoint with the active point counted from 0, or -1 for none. The selection
// parameter of a group holds the same choice counted from 1, so the two differ by one.
inline constexpr char CurPosBandSel[] = "curpos-band-sel";
inline constexpr char CurPosHideLabels[] = "curpos-hide-labels";
inline constexpr char CurPosHideSpectrum[] = "curpos-hide-spectrum";
inline constexpr char CurPosHideValues[] = "curpos-hide-values";
inline constexpr char CurPosActiveColor[] = "curpos-active-color";
inline constexpr char CurrentGraphPoint[] = "current-graph-point";
inline constexpr char AlignBottom[] = "bottom";
inline constexpr char AlignTop[] = "top";

// Objects, children and events.
inline constexpr char GlobalSettingsPath[] = "ui.global-settings";
inline constexpr char TimerTag[] = "core:timer";
inline constexpr char FpsAttr[] = "fps";
inline constexpr char TickEvent[] = "tick";
inline constexpr char AutoScrollTimerName[] = "auto-scroll-timer";
// At 60 ticks a second a tick comes about every 16.7 ms, so a change here also changes the speed
// of anything that moves by a fixed step per tick.
inline constexpr int AutoScrollFps = 60;
inline constexpr char HairlinesTemplate[] = "ui:control-surface-hairlines";
inline constexpr char HairlinesName[] = "hairlines";
inline constexpr char Ruler1Path[] = ".ruler1";
inline constexpr char Ruler2Path[] = ".ruler2";
inline constexpr char WidthAttr[] = "width";
inline constexpr char PointNumTemplate[] = "ui:control-surface-point-num";
inline constexpr char PointNumName[] = "point-num";
inline constexpr char TitleAttr[] = "title";
inline constexpr char IsHiddenAttr[] = "is-hidden";
inline constexpr char SliderCountChangedEvent[] = "slider-count-changed";

// Timers of gestures: the update timer's ticks, heard from a press to its
// release, and the one-shot timer that ends the hold after a release.
inline constexpr char UpdateTimerName[] = "update-timer";
inline constexpr char UnholdTimerName[] = "unhold-timer";
inline constexpr char IntervalAttr[] = "interval";
// A fraction, so it has to be passed on as a double: converted to an integer it would become 0.
inline constexpr double UnholdDelay = 0.2;

// Names of the undo entries of edits and gestures.
inline constexpr char BandAddUndo[] = "Band add";
inline constexpr char BandRemoveUndo[] = "Band remove";
inline constexpr char FilterTypeChangeUndo[] = "Filter type change";
inline constexpr char PositionChangeUndo[] = "Filter position change";
inline constexpr char GroupPositionChangeUndo[] = "Filter group position change";

// Pointer events, which are also the names of the view commands they run,
// and their parameters.
inline constexpr char MousePressEvent[] = "mouse-press";
inline constexpr char MouseMoveEvent[] = "mouse-move";
inline constexpr char MouseReleaseEvent[] = "mouse-release";
inline constexpr char MousePressREvent[] = "mouse-press-r";
inline constexpr char MouseReleaseREvent[] = "mouse-release-r";
inline constexpr char XParam[] = "x";
inline constexpr char YParam[] = "y";
// Carries a character code as a number, to be compared with LeftButton below; 'L' is 76 in ASCII.
// The two flags after it are separate parameters, not other spellings of this one.
inline constexpr char ButtonParam[] = "button";
inline constexpr char IsButtonLParam[] = "is-button-l";
inline constexpr char IsButtonRParam[] = "is-button-r";
inline constexpr char IsDoubleClickParam[] = "is-double-click";
inline constexpr char IsAltParam[] = "is-alt";
inline constexpr char IsCtrlParam[] = "is-ctrl";
inline constexpr char IsShiftParam[] = "is-shift";
inline constexpr char DeltaParam[] = "delta";
// The character code of the left button in "button".
inline constexpr int LeftButton = 'L';

// Events of the surface's handler table and their parameters.
inline constexpr char CopyGroupEvent[] = "copy-group";
inline constexpr char MinMaxUpdateEvent[] = "min-max-update";
inline constexpr char ResetEvent[] = "reset";
inline constexpr char SelNextEvent[] = "sel-next";
inline constexpr char SelPrevEvent[] = "sel-prev";
inline constexpr char TextParam[] = "text";
inline constexpr char IndexParam[] = "index";
// The view that forwarded a "popup-result".
inline constexpr char SourceParam[] = "source";

// Scrolling of the base views.
inline constexpr char OffsetXAttr[] = "offset-x";
inline constexpr char OffsetYAttr[] = "offset-y";

// The point pop-up.
inline constexpr char PopupToggleEvent[] = "popup-toggle";
// The names from here to SelectedItemParam are the keys that showPopupForPointAt puts into the
// parameter map of PopupToggleEvent. PopupListTag and PopupInnerBorder in between are values for
// the key just before them.
inline constexpr char PopupTagParam[] = "popup-tag";
inline constexpr char PopupListTag[] = "ui:window-app-popup-list";
// This key and the next are flags that showPopupForPointAt sets to the integer 1; the position
// then comes from the two shift keys.
inline constexpr char IsManualCoordsParam[] = "is-manual-coords";
inline constexpr char IsAlwaysCreateParam[] = "is-popup-toggle-always-create";
// Both shifts are window positions with the interface scale divided out: a window x of 200 at a
// scale of 2 is sent as 100.
inline constexpr char ShiftXParam[] = "shift-x";
inline constexpr char ShiftYParam[] = "shift-y";
inline constexpr char PopupInnerBorderParam[] = "popup-inner-border";
inline constexpr char PopupInnerBorder[] = "LR6";
// Receives the name of a group's filter mode list, not the text of the items.
inline constexpr char PopupTextSourceParam[] = "popup-text-source";
// Counts the list's fixed items before the modes, so it is the mode plus the number of fixed
// items. The key is left out when the mode or the list cannot be determined.
inline constexpr char SelectedItemParam[] = "selected-item";

// Colour slots 0 to 3 of the view's colour table.
inline constexpr const char* ColorSlots[] = {"/CSSelectBG", "/CSSelectLine", "/CSSegment", "/CSSegmentUnderlay"};
// The slot constants are indices into ColorSlots, so reordering that array means changing them
// too: SlotSegment is 2 and picks "/CSSegment". Slot 1, "/CSSelectLine", has no constant of its
// own.
inline constexpr int SlotSelectBG = 0;
inline constexpr int SlotSegment = 2;
inline constexpr int SlotSegmentUnderlay = 3;
// This name and the next are written without the leading slash that the entries of ColorSlots
// carry, so the two forms are different strings and cannot be swapped.
inline constexpr char SliderBarPitColor[] = "CSSliderBarPit";
inline constexpr char SelectLineColor[] = "CSSelectLine";
inline constexpr char HoverSuffix[] = "_Hover";

// The most points of a simple-XY group.
inline constexpr int SimpleXYMaxPoints = 999;

} // namespace tul::ControlSurfaceNames
