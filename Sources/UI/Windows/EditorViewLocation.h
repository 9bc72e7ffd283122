#pragma once

// Where a view of an editor lies on the screen, for a host that drives the
// editor by script: the view named by a path below the editor's main window
// ("time-panel.digit3.knob-base": below the view that holds the window
// object, beside which the window's views lie), its bounds in global pixels.

#include "Core/CString.h"
#include "Platform/Windows/CWindowSystem.h"

namespace tul {

class CObject;

// The main window of the editor tree below root; null when it has none.
class CWindow* findEditorMainWindow(CObject* root);

// False when the tree has no main window, the path names no view below it
// or the window shows nowhere.
bool locateEditorView(CObject* root, const CString& path, CWindowRect& bounds);

} // namespace tul
