// The bridge's call decoding: any text the page's scripts can send gives a call or a rejection text, never an
// exception, a crash or a value beyond the bounds; a call's name and arguments survive a round trip.
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/bridge_call.h"
#include "app/commands.h"

using namespace tesvo;

namespace {

std::size_t count_values(const Json& v) {
  std::size_t n = 1;
  if (v.is_structured())
    for (const auto& e : v) n += count_values(e);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Once with every name known, once with the host's own commands only.
  for (int pass = 0; pass < 2; ++pass) {
    CommandFilter known;
    if (pass == 1) known = [](std::string_view name) { return is_host_command(name); };
    auto r = decode_bridge_call(text, known);
    if (!r) {
      const std::string& e = r.error();
      if (e.empty() || e.size() > 400) std::abort();
      (void)Json(e).dump();  // the rejection travels as JSON text
      continue;
    }
    const BridgeCall& call = r.value();
    if (count_values(call.args) > kMaxCallValues) std::abort();
    if (pass == 1 && !is_host_command(call.name) && !call.args.empty()) std::abort();
    // What was decoded is valid JSON again, and reads back to the same call.
    const std::string again = Json{{"cmd", call.name}, {"args", call.args}}.dump();
    auto back = decode_bridge_call(again);
    if (!back || back.value().name != call.name || back.value().args != call.args) std::abort();
  }
  return 0;
}
