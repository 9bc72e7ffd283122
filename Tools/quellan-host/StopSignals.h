// The signals that stop a render (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE): once caught, every loop that reads, renders or writes stops at
// its next step and throws, so that partial files are removed on the way
// out and the host exits with 128 + the signal's number.

#pragma once

namespace tul::host {

// Installs the handlers; until then the signals keep their default action.
void catchStopSignals();
// The signal caught first, or 0.
int stopSignal();
// Throws the HostError of the caught signal, if there is one.
void throwIfStopped();

} // namespace tul::host
