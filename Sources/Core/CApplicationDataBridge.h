#pragma once

#include "Core/COwnedBridge.h"

namespace tul {

// The type of the bridges whose base is an application-data store: attached
// with a pointer to the item's name (a CString) as filter argument, they are
// called when that item is written.
template <typename T>
class CApplicationDataBridge : public COwnedBridge<T> {};

} // namespace tul
