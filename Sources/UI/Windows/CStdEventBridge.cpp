#include "UI/Windows/CStdEventBridge.h"

#include "UI/Windows/CUIEventBridge.h"

namespace tul {

CStdEventBridge::CStdEventBridge() : bridge(new CUIEventBridge(this)) { makeBridgeHolder(bridge); }

// Events still pending are freed unrun with the bridge: the tree has
// released every listener before.
CStdEventBridge::~CStdEventBridge() { delete bridge; }

} // namespace tul
