#include "UI/Windows/EditorViewLocation.h"

#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"

#include <cmath>

namespace tul {

CWindow* findEditorMainWindow(CObject* root)
{
    if (auto* window = dynamic_cast<CWindow*>(root); window && window->isMainWindow())
        return window;
    for (int i = 0; i < root->getChildCount(); ++i)
        if (CWindow* found = findEditorMainWindow(root->getChild(i)))
            return found;
    return nullptr;
}

bool locateEditorView(CObject* root, const CString& path, CWindowRect& bounds)
{
    CWindow* window = findEditorMainWindow(root);
    if (!window || path.isEmpty())
        return false;
    // The window object sits beside the views it shows, below their parent.
    const auto* view = dynamic_cast<const CView*>(window->findObjectInternal(CString("^.") + path));
    CWindowRect content;
    if (!view || !view->getArea() || CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), content))
        return false;
    // The area is in the window's pixels; a view's edges lie on whole pixels.
    const CRectangle& area = view->getArea()->getTotalArea();
    bounds.left = content.left + int(std::lround(area.x));
    bounds.top = content.top + int(std::lround(area.y));
    bounds.right = bounds.left + int(std::lround(area.width));
    bounds.bottom = bounds.top + int(std::lround(area.height));
    return true;
}

} // namespace tul
