/*
 * Shows a stored date inside a title template and renews it when the user asks for a check.
 * initChilds must succeed first: it supplies the opener that onCheck uses without a null test, and
 * the template that updateTitle expands. onCheck asks the opener to open its page, takes today's
 * date from the wall clock, stores it and refreshes the title.
 */
#include "UI/Controls/CLastCheckDate.h"

#include "Core/CApplicationData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "Platform/Events/CWallClock.h"
#include "UI/Windows/CURLOpener.h"

namespace tul {

namespace {

constexpr char TitleAttr[] = "title";
constexpr char UrlOpenerPath[] = ".url-opener";
constexpr char OpenURLEvent[] = "open-url";
constexpr char DateMarker[] = "%date%";
constexpr int DateMarkerLength = 6;

// Weekday, month, day, time, year.
constexpr int CTimeFieldCount = 5;

// The first "%date%" at or after from, or -1.
int findDateMarker(const CString& text, int from)
{
    // A lone percent sign is passed over: in "50% %date%" the one at 2 fails the comparison and 4
    // is returned.
    for (int at = text.findChar('%', from); at >= 0; at = text.findChar('%', at + 1))
        if (text.substr(at, DateMarkerLength).isWord(DateMarker))
            return at;
    return -1;
}

} // namespace

void CLastCheckDate::registerHandlers(CObjectHandlers& handlers)
{
    CTextView::registerHandlers(handlers);
    handlers.regEvent(CString("check"), &_onCheck);
}

unsigned long CLastCheckDate::initChilds()
{
    if (const unsigned long error = CTextView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CURLOpener*> opener;
    if (const unsigned long error = findObjectChecked(opener, CString(UrlOpenerPath)))
        return TUL_PASS_ERROR(error, getFullName());
    urlOpener = opener.get();
    // Must be read before updateTitle, which overwrites this same attribute with the expanded
    // text.
    titleTemplate = getStringAttribute(CString(TitleAttr));
    lastCheckDate = LocalData ? LocalData->getString(CString(DateItem), CString::EmptyString) : CString::EmptyString;
    if (const unsigned long error = updateTitle())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CLastCheckDate::updateTitle()
{
    const CString shown = lastCheckDate.isEmpty() ? CString::EmptyString : expandTemplate(titleTemplate, lastCheckDate);
    if (const unsigned long error = setAttribute(CString(TitleAttr), shown, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CLastCheckDate::onCheck()
{
    CAttributeMap params;
    urlOpener->runEventBridged(getFullName(), CString(OpenURLEvent), params);
    const CString today = dateFromCTime(CString(CWallClock::formatCTime(CWallClock::now()).c_str()));
    // If no date could be formed, the previous one stays, in memory and in the store.
    if (!today.isEmpty()) {
        lastCheckDate = today;
        if (LocalData) {
            // A failed store is only reported; the new date is still shown in this view.
            unsigned long error = LocalData->setString(CString(DateItem), lastCheckDate, this);
            CSystem::echoErrorCodeInfo(error);
        }
    }
    if (const unsigned long error = updateTitle())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

CString CLastCheckDate::dateFromCTime(const CString& text)
{
    CStructArray<CString, 32> fields;
    text.split(fields, ' ', true);
    if (fields.getCount() != CTimeFieldCount)
        return CString::EmptyString;
    const int day = fields[2].getInt(0, nullptr);
    // The trip through a number drops the day's padding, and trim takes off the line feed that
    // ends a ctime text.
    return fields[1] + " " + itos(day) + ", " + fields[4].trim();
}

CString CLastCheckDate::expandTemplate(const CString& pattern, const CString& date)
{
    CString result;
    int start = 0;
    // Only the pattern is scanned, so inserted text is not expanded again. For "Last: %date%!" the
    // marker is at 6, start becomes 12, and the tail "!" is added after the loop.
    for (int at = findDateMarker(pattern, start); at >= 0; at = findDateMarker(pattern, start)) {
        result = result + pattern.substr(start, at - start) + date;
        start = at + DateMarkerLength;
    }
    return result + pattern.substr(start, -1);
}

} // namespace tul
