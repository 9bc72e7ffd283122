#pragma once

// Keys of the parameter map of an object event, each in this one place: what
// the dispatcher and the event bridges add to the sender's map.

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

} // namespace tul::EventParams
