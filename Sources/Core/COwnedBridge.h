#pragma once

#include "Core/CBridge.h"

namespace tul {

// A bridge that belongs to an object of type T. The owner sets `owner` to
// itself before it attaches the bridge; concrete bridges derive from an
// instance of this template, implement onEvent and reach their owner here.
template <typename T>
class COwnedBridge : public CBridge {
public:
    T* owner = nullptr;
};

} // namespace tul
