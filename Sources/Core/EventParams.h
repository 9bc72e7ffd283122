#pragma once

// Keys of the parameter map of an object event, each in this one place: what
// the dispatcher and the event bridges add to the sender's map. And the
// readers of an event's parameters for its handlers.

#include "Core/CAttribute.h"
#include "Core/CMap.h"

namespace tul::EventParams {

// Full name of the sender and the event's name (every dispatch).
inline constexpr char SenderParam[] = "sender";
inline constexpr char EventNameParam[] = "event-name";
// A bridged delivery: the listener's full name and object id, and the name
// of its class's event handler to run.
inline constexpr char ListenerParam[] = "listener";
inline constexpr char ListenerIdParam[] = "listener-id";
inline constexpr char ListenerProcParam[] = "listener-proc";
// A deferred release: the object id of the child to release, so that a
// newer object of the same full name is left alone.
inline constexpr char SenderIdParam[] = "sender-id";

// Reads that neither insert nor log: an absent parameter, or one that does
// not convert, gives the default.
inline int readInt(const CMap<CString, CAttribute>& params, const char* name, int def)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getInt(def) : def;
}

inline double readDouble(const CMap<CString, CAttribute>& params, const char* name, double def)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getDouble(def) : def;
}

inline bool readBool(const CMap<CString, CAttribute>& params, const char* name, bool def)
{
    const auto* node = params.findNode(CString(name));
    return node ? node->value.getBool(def) : def;
}

} // namespace tul::EventParams
