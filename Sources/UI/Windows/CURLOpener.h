#pragma once

#include "Core/CObject.h"

namespace tul {

// "ui:url-opener": opens the web address of its "url" attribute, read
// afresh at every "open-url" event, with the desktop's opener. Only http,
// https and mailto addresses are opened; any other address, an empty one
// and one holding control characters is logged and left alone. Blanks are
// sent as "%20", everything else as it stands, in UTF-8, as the opener's one
// argument: no shell ever sees the address.
class CURLOpener : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CURLOpener>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);

    // Always 0: a refused or failed opening is only logged.
    [[nodiscard]] virtual unsigned long onOpenURL();
    TUL_EVENT_THUNK(CURLOpener, OpenURL)

    // The address as the opener receives it (UTF-8), or false when it must
    // not be opened.
    static bool prepareAddress(const CString& url, std::string& address);
};

} // namespace tul
