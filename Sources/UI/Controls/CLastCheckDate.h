#pragma once

#include "UI/Text/CTextView.h"

namespace tul {

class CURLOpener;

// "ui:last-check-date": the read-only text that shows when the user last
// opened the product's version-check page, and opens it on "check". The
// date is the product's setting "last-check-date" (a "dstr" item of the
// local data), so every editor of every instance shows the one date; an
// open editor takes a date stored elsewhere when its views are built again.
// Its "title" is a template in which "%date%" stands for the date; without
// a date the view shows nothing. The page is its child ".url-opener"'s
// "url". Main thread only.
class CLastCheckDate : public CTextView {
public:
    static constexpr char DateItem[] = "last-check-date";

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CLastCheckDate>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);

    // Finds the opener, keeps the title template, reads the stored date
    // and shows it.
    [[nodiscard]] unsigned long initChilds() override;
    // Opens the page (bridged: after this returns), then stores today's
    // date and shows it.
    [[nodiscard]] virtual unsigned long onCheck();
    TUL_EVENT_THUNK(CLastCheckDate, Check)

    // The title: the template with every "%date%" replaced by the date, or
    // empty without a date.
    [[nodiscard]] unsigned long updateTitle();
    // The date that a text in the ctime form names, "Dec 3, 2026": the
    // month, the day without padding, the year; empty when the text does
    // not split into five fields at blanks.
    static CString dateFromCTime(const CString& text);
    // pattern with every "%date%" replaced by date, scanning on after each
    // inserted date.
    static CString expandTemplate(const CString& pattern, const CString& date);

    const CString& getLastCheckDate() const { return lastCheckDate; }

private:
    CString lastCheckDate;
    CString titleTemplate;
    // Not owned: a child.
    CURLOpener* urlOpener = nullptr;
};

} // namespace tul
