// The Windows half of the crash handler, open to its tests.
#pragma once

// How long the crash path waits for a step of its report (the stack, the
// log entry, the box) before it ends the process anyway.
inline constexpr unsigned kReportWait = 5000;  // ms

// The report finished a step: a report that moves on is waited for, however
// slow a loaded machine makes it.
void reportStep();

// Waits for the report thread: for as long as it finishes a step within
// every `ms`, and then for as long as it shows a window (the crash box that
// the user reads). False when it gave up on a report that stood still.
bool waitForReport(void* thread, unsigned ms);
