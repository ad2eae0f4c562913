// Start-up timestamps on standard error, only when TESVO_TRACE_START is set: wall-clock milliseconds,
// comparable with the launcher's own clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tesvo::shell {

inline bool tracing_start() {
  static const bool on = [] {
    const char* v = std::getenv("TESVO_TRACE_START");
    return v && *v;
  }();
  return on;
}

inline void trace_start(const char* what, const char* detail = "") {
  if (!tracing_start()) return;
  using namespace std::chrono;
  long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "tesvo-start %lld %s%s%s\n", ms, what, *detail ? " " : "", detail);
  std::fflush(stderr);
}

}  // namespace tesvo::shell
