// What can go wrong in the embedded browser, in the program's own terms:
// each engine translates its own codes into these at its edge.
#pragma once

#include "internal/sys/loadfailure.h"

namespace browser {

// Why a page could not be loaded: the kinds live beneath the browser, where
// the connection error texts find them too.
using sys::LoadFailure;

// Which of the browser's processes failed. An event whose kind cannot be
// read is dropped by the backend.
enum class ProcessFailure {
  BrowserExited,     // the engine itself: the browser is gone
  PageExited,        // the process that showed the page
  PageUnresponsive,  // the page's process hangs
  Other,             // a helper process of the engine
};

}  // namespace browser
