#pragma once

#include "Audio/Params/CAudioParamStorage.h"

namespace tul {

class CAudioParam;

// A process's copy of one parameter's values: the storage, the parameter it
// mirrors (null for a private copy of a definition's defaults) and which
// group and element the process reads (group 0 and element 0 instead of its
// own when set).
class CAudioParamStorageP : public CAudioParamStorage {
public:
    CAudioParam* param = nullptr;
    bool isGroup0 = false;
    bool isElement0 = false;
    // The process's slot record that holds this storage, so that an event
    // that reached it finds its slot without a lookup; null for a storage a
    // process keeps elsewhere.
    void* slot = nullptr;
};

} // namespace tul
