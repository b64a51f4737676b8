// The instance channel's part in the crash path (Linux only).
#pragma once

namespace win {

// Removes the socket on which this process's main window answers a second
// start. After a crash the window can no longer come forward, and a start
// that found the socket would raise nothing and end; without it the start
// runs as the first instance. Async-signal-safe: it only unlinks a path kept
// since the socket was made.
void RemoveActivationSocket() noexcept;

}  // namespace win
