// Test helper for the settings under a killed writer: saves the settings
// file in a loop, alternating between two records, until it is killed.
//   settings_writer CONFIG FIRST SECOND EVENT
// FIRST and SECOND are settings files holding the two records. EVENT names
// an event set once the first save has gone through, so that the killer
// knows the loop has begun. Exit code 2: a save failed (the error on
// stderr); 3: the loop ran a minute without being killed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "internal/conf/conf.h"
#include "internal/text/text.h"

namespace {

std::string narrow(const wchar_t* s) {
  return text::FromUTF16(reinterpret_cast<const char16_t*>(s));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 1;
  const std::string path = narrow(argv[1]);
  conf::LoadResult first = conf::Load(narrow(argv[2])), second = conf::Load(narrow(argv[3]));
  if (!first.ok() || !second.ok()) return 1;
  HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
  if (started == nullptr) return 1;
  for (DWORD begin = GetTickCount(), i = 0; GetTickCount() - begin < 60000; ++i) {
    if (sys::Error err = (i % 2 == 0 ? second : first).cfg.Save(path); !err.ok()) {
      std::fprintf(stderr, "%s: system error %u\n", err.path.c_str(), err.code);
      return 2;
    }
    if (i == 0) SetEvent(started);
  }
  return 3;
}
