// The Windows half of the crash handler, open to its tests.
#pragma once

// How long the crash path waits for its report (the log entry and the box)
// before it ends the process anyway.
inline constexpr unsigned kReportWait = 5000;  // ms

// Waits for the report thread: `ms` at most, or for as long as it shows a
// window (the crash box that the user reads). False when it gave up.
bool waitForReport(void* thread, unsigned ms);
