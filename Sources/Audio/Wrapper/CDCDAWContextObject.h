#pragma once

#include "Core/CObject.h"

namespace tul {

class CDCDAWContext;

// "audio:dcdaw-context": the object of an instance tree that owns the
// instance's DSP execution context. The context is made when the object
// initialises and destroyed when it is released; every process of the
// instance reaches it through this object.
class CDCDAWContextObject : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    [[nodiscard]] unsigned long init() override;
    void performRelease() override;

    // Null before init and after the release.
    CDCDAWContext* getContext() const { return context; }

private:
    CDCDAWContext* context = nullptr;
};

} // namespace tul
