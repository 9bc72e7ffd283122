/*
 * Checks a web address and hands it to the desktop's opener. onOpenURL reads the attribute,
 * prepareAddress filters and encodes it, and only an accepted address reaches the launcher.
 */
#include "UI/Windows/CURLOpener.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"
#include "Core/CSystem.h"
#include "Platform/Launch/CURLLauncher.h"

namespace tul {

namespace {

constexpr const char* UrlAttr = "url";
constexpr const char* OpenURLEvent = "open-url";
constexpr const char* RefusedError =
    "@tulstr_CURLOpener_onOpenURL_Refused Address not opened: only http, https and mailto addresses are ('%1').";
constexpr const char* LaunchError = "@tulstr_CURLOpener_onOpenURL_LaunchError Unable to start the opener (error %1).";

// The schemes that are opened, compared without regard to case.
constexpr const char* AllowedSchemes[] = {"http", "https", "mailto"};

bool hasAllowedScheme(const CString& url)
{
    const int colon = url.findChar(':');
    // Covers both no colon and a leading one, where the scheme would be empty.
    if (colon <= 0)
        return false;
    for (const char* scheme : AllowedSchemes) {
        int i = 0;
        // Setting bit 0x20 lowers ASCII capitals, so "HTTPS:" matches "https": 'H' is 0x48 and
        // becomes 0x68.
        while (i < colon && scheme[i] && (url.getCharAt(i) | 0x20) == scheme[i])
            ++i;
        // Both must end together. "https:" against "http" stops at 4 with the colon at 5, and
        // "http:" against "https" stops with an 's' left over.
        if (i == colon && !scheme[i])
            return true;
    }
    return false;
}

bool hasControlCharacters(const CString& url)
{
    for (int i = 0; i < url.getLength(); ++i)
        if (url.getCharAt(i) < 0x20 || url.getCharAt(i) == 0x7F)
            return true;
    return false;
}

} // namespace

void CURLOpener::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(OpenURLEvent), &_onOpenURL);
}

bool CURLOpener::prepareAddress(const CString& url, std::string& address)
{
    // The output is left untouched on refusal, so callers must test the result first.
    if (!hasAllowedScheme(url) || hasControlCharacters(url))
        return false;
    CString escaped = url;
    escaped.replace(" ", "%20");
    CBuffer<unsigned char, 32, int> utf8;
    CSystem::convertStringToUTF8(escaped, utf8);
    address = CSystem::getUTF8View(utf8);
    return true;
}

unsigned long CURLOpener::onOpenURL()
{
    const CString url = getStringAttribute(CString(UrlAttr));
    std::string address;
    unsigned long error = 0;
    // The refusal is tested first, so the launcher runs only with a filled address.
    if (!prepareAddress(url, address))
        error = TUL_NEW_ERROR(getFullName(), RefusedError, url);
    else if (const int status = CURLLauncher::open(address))
        error = TUL_NEW_ERROR(getFullName(), LaunchError, itos(status));
    CSystem::echoErrorCodeInfo(error);
    return 0;
}

} // namespace tul
