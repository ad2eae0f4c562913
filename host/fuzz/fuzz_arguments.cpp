// The command-argument decoding: any JSON value as a call's arguments gives a value or a rejection text
// that names the command and key and stays short, however large the value.
#include <cstdlib>
#include <string>

#include "app/commands.h"

using namespace tesvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json args = Json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  for (const char* key : {"data", "ext", "shortcut", "enabled"}) {
    auto text = decode_string(args, "save_image", key);
    if (!text) {
      const std::string& e = text.error();
      if (e.find(key) == std::string::npos || e.find("save_image") == std::string::npos || e.size() > 400) std::abort();
    } else if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
      std::abort();
    }
    auto flag = decode_bool(args, "set_autostart", key);
    if (!flag && flag.error().size() > 400) std::abort();
  }
  return 0;
}
