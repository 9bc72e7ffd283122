/*
 * Reads and checks one connection between two processes of a composite. init splits each end into
 * a process name and a port through splitEnd, then reads the state that enables the link and the
 * bypass states that disable it. A bad end or state stops init with an error naming the offending
 * text, while bad bypass entries are merely skipped. Whether the named processes exist is not
 * checked here.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char NoSrc[] = "@tulstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.";
constexpr char NoDst[] = "@tulstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.";
constexpr char SrcPortError[] =
    "@tulstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute value '%1' specified.";
constexpr char SrcNameError[] =
    "@tulstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute value '%1' specified.";
constexpr char DstPortError[] =
    "@tulstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute value '%1' specified.";
constexpr char DstNameError[] =
    "@tulstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute value '%1' specified.";
constexpr char StateError[] = "@tulstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.";

constexpr char SrcAttr[] = "src";
constexpr char DstAttr[] = "dst";
constexpr char StateIdAttr[] = "state-id";
constexpr char BypassStateIdAttr[] = "bypass-state-id";

// Splits "name" or "name/port" at the first "/"; false when the port is
// unreadable or negative.
bool splitEnd(const CString& text, CString& process, int32_t& port)
{
    // "osc/2" gives process "osc" and port 2, and plain "osc" gives port 0. On failure process is
    // left untouched, so callers must not use it then.
    const int slash = text.findChar('/');
    if (slash < 0) {
        process = text;
        port = 0;
        return true;
    }
    port = text.substr(slash + 1, -1).getInt(-1);
    if (port < 0)
        return false;
    process = text.substr(0, slash);
    return true;
}

} // namespace

CObject* CAudioProcessLinkDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioProcessLinkDef>(handlers);
}

unsigned long CAudioProcessLinkDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    const CString& src = getStringAttribute(CString(SrcAttr));
    if (src.isEmpty())
        return TUL_NEW_ERROR(getFullName(), NoSrc);
    const CString& dst = getStringAttribute(CString(DstAttr));
    if (dst.isEmpty())
        return TUL_NEW_ERROR(getFullName(), NoDst);
    if (!splitEnd(src, srcProcess, srcPort))
        return TUL_NEW_ERROR(getFullName(), SrcPortError, src);
    // A value such as "/1" has a readable port but nothing before the slash; splitEnd accepts it,
    // so the empty name has to be caught here.
    if (srcProcess.isEmpty())
        return TUL_NEW_ERROR(getFullName(), SrcNameError, src);
    if (!splitEnd(dst, dstProcess, dstPort))
        return TUL_NEW_ERROR(getFullName(), DstPortError, dst);
    if (dstProcess.isEmpty())
        return TUL_NEW_ERROR(getFullName(), DstNameError, dst);

    const CString& stateText = getStringAttribute(CString(StateIdAttr));
    // An absent or unreadable identifier becomes -1, the value for a link that is always in force,
    // so only numbers below -1 are rejected.
    stateId = stateText.getInt(-1);
    if (stateId < -1)
        return TUL_NEW_ERROR(getFullName(), StateError, stateText);

    CStructArray<CString> pieces;
    getStringAttribute(CString(BypassStateIdAttr)).split(pieces, ' ', true);
    // Emptied first so that a repeated init does not pile up identifiers.
    bypassStateIds.clear();
    for (int i = 0; i < pieces.getCount(); ++i) {
        bool ok = false;
        const int id = pieces[i].getInt(-1, &ok);
        // The ok flag tells a piece that can't be read from a number: "3 x -1 5" leaves 3 and 5.
        if (ok && id >= 0)
            bypassStateIds.add(id);
    }
    return 0;
}

} // namespace tul
