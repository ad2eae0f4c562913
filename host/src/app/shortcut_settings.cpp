/*
 * Reads, registers and saves the capture shortcut, and switches the start with the session. A
 * saved text counts only when it is one of SHORTCUT_CHOICES; otherwise a default is taken.
 * Registration drops the former shortcuts first and records its outcome in the state, where an
 * empty active shortcut means that none is held. A change from the settings registers first and
 * writes the file second, and tries to return to the former shortcut if either step fails.
 */
#include "app/shortcut_settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/capture.h"
#include "app/key_chord.h"
#include "platform/platform.h"

namespace tesvo {

namespace {

// Code points with Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The byte range lets the trimmed text be cut straight from the original bytes.
struct CodePoint {
  char32_t value;
  std::size_t begin, end;  // byte range
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. None when the bytes are not UTF-8.
std::optional<std::vector<CodePoint>> decode_utf8(std::string_view bytes) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t value, minimum;
    if (b0 < 0x80)
      length = 1, value = b0, minimum = 0;
    else if ((b0 & 0xE0) == 0xC0)
      length = 2, value = b0 & 0x1F, minimum = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
      length = 3, value = b0 & 0x0F, minimum = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
      length = 4, value = b0 & 0x07, minimum = 0x10000;
    else
      return std::nullopt;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > bytes.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each further byte adds six bits: C2 A0 starts as 0x02 and becomes 0x80 | 0x20 = 0xA0, the
      // no-break space.
      value = (value << 6) | (b & 0x3F);
    }
    // The minimum is the smallest value that needs this length: C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    out.push_back({value, i, i + length});
    i += length;
  }
  return out;
}

// Paths are UTF-8 in the host; a path made from a plain string would be read in the ANSI code page on Windows.
std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The file's bytes when it is a regular file no larger than the limit.
std::optional<std::string> read_small_file(const std::string& path) {
  std::error_code e;
  if (!std::filesystem::is_regular_file(utf8_path(path), e)) return std::nullopt;
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is requested, so a file that is too large is noticed without
  // reading all of it. A shorter file ends the read early, which sets eofbit and failbit but not
  // badbit.
  std::string bytes(kShortcutFileLimit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kShortcutFileLimit) return std::nullopt;
  return bytes;
}

}  // namespace

bool is_shortcut_choice(std::string_view text) {
  return std::find(SHORTCUT_CHOICES.begin(), SHORTCUT_CHOICES.end(), text) != SHORTCUT_CHOICES.end();
}

std::optional<std::string> shortcut_from_file_content(std::string_view bytes) {
  auto points = decode_utf8(bytes);
  if (!points) return std::nullopt;
  auto first =
      std::find_if(points->begin(), points->end(), [](const CodePoint& p) { return !is_white_space(p.value); });
  if (first == points->end()) return std::nullopt;
  // This search cannot miss, since the first one already found a code point that is not white
  // space.
  auto last =
      std::find_if(points->rbegin(), points->rend(), [](const CodePoint& p) { return !is_white_space(p.value); });
  std::string_view rest = bytes.substr(first->begin, last->end - first->begin);
  if (!is_shortcut_choice(rest)) return std::nullopt;
  return std::string(rest);
}

// The order of SHORTCUT_CHOICES matters: its first two entries are the defaults.
std::string default_shortcut(bool snipping) { return std::string(SHORTCUT_CHOICES[snipping ? 1 : 0]); }

// The folder is created on the way, so even reading the setting can create it.
Result<std::string> shortcut_file_path(Shell& shell) {
  auto folder = shell.config_folder();
  if (!folder) return Failure{"unknown path"};
  // The system's own calls, so that the text is the system's description and code (on Windows too).
  auto made = platform::create_folders(*folder);
  if (!made) return Failure{made.error()};
  const std::u8string path = (utf8_path(*folder) / kShortcutFileName).u8string();
  return std::string(path.begin(), path.end());
}

// A missing shortcut service counts as the print key being kept elsewhere.
bool query_snipping_enabled(Shell& shell) {
  platform::ShortcutService* service = shell.shortcut_service();
  return !service || service->print_key_kept_elsewhere();
}

// No failure is reported: a missing folder, an unreadable file or an unknown text all lead to the
// default.
std::string read_saved_shortcut(Shell& shell) {
  auto path = shortcut_file_path(shell);
  if (path)
    if (auto bytes = read_small_file(path.value()))
      if (auto choice = shortcut_from_file_content(*bytes)) return *choice;
  return default_shortcut(query_snipping_enabled(shell));
}

Result<Done> register_shortcut(Host host, const std::string& text) {
  platform::ShortcutService* service = host.shell.shortcut_service();
  const Failure taken{"Skrót " + text + " jest zajęty przez inny program."};
  // This returns before the active shortcut is cleared, so the state still names the former one;
  // set_shortcut relies on that.
  if (service)
    if (auto gone = service->unregister_all(); !gone) return gone;
  // Cleared before the steps that can fail, so each failure below leaves no active shortcut.
  host.state.set_active_shortcut("");
  const auto chord = parse_key_chord(text);
  if (!chord) return Failure{"Nieznany skrót."};
  if (!service) return taken;
  if (!service->register_shortcut(*chord, [host] { handle_shortcut_event(host, ShortcutEventState::Pressed); }))
    return taken;
  host.state.set_active_shortcut(text);
  return Done{};
}

// The saved shortcut is tried first, then the choices in their order until one registers. The file
// is left alone, so the active shortcut may differ from the saved one.
void register_startup_shortcut(Host host) {
  const std::string saved = read_saved_shortcut(host.shell);
  if (register_shortcut(host, saved)) return;
  for (std::string_view choice : SHORTCUT_CHOICES)
    if (register_shortcut(host, std::string(choice))) return;
}

void handle_shortcut_event(Host host, ShortcutEventState state) {
  if (state == ShortcutEventState::Pressed) begin_shot(host);
}

Json get_settings(Host host) {
  Json choices = Json::array();
  for (std::string_view c : SHORTCUT_CHOICES) choices.push_back(std::string(c));
  platform::Autostart* autostart = host.shell.autostart();
  Json out = Json::object();
  out["shortcut"] = read_saved_shortcut(host.shell);
  // Empty when no shortcut could be registered, even though "shortcut" still names the saved or
  // default one.
  out["active"] = host.state.active_shortcut();
  out["choices"] = std::move(choices);
  out["autostart"] = autostart && autostart->enabled();
  out["snipping"] = query_snipping_enabled(host.shell);
  return out;
}

Result<Done> set_shortcut(Host host, const std::string& shortcut) {
  if (!is_shortcut_choice(shortcut)) return Failure{"Nieznany skrót."};
  // A refusal gives back the shortcut that was working, not the saved one (which may be the very one that is
  // held elsewhere), and a new shortcut is kept only once the file says so too.
  const std::string working = host.state.active_shortcut();
  if (auto registered = register_shortcut(host, shortcut); !registered) {
    // Still set when the former shortcut could not even be unregistered: then it is still working.
    if (host.state.active_shortcut().empty())
      register_shortcut(host, working.empty() ? read_saved_shortcut(host.shell) : working);
    return registered;
  }
  auto path = shortcut_file_path(host.shell);
  // A missing path counts as a failed save, so the steps below cover it too.
  Result<Done> saved = path ? platform::write_file_atomically(path.value(), shortcut) : Failure{path.error()};
  // If the same shortcut was chosen again, there is nothing to go back to and it stays registered.
  if (!saved && working != shortcut) {
    // Without a former shortcut the new one is only dropped. The service needs no null test there,
    // because registration succeeds only with a service.
    if (!working.empty()) {
      register_shortcut(host, working);
    } else if (platform::ShortcutService* service = host.shell.shortcut_service(); service->unregister_all()) {
      host.state.set_active_shortcut("");
    }
  }
  return saved;
}

Result<Done> set_autostart(Host host, bool enabled) {
  platform::Autostart* autostart = host.shell.autostart();
  if (!enabled) {
    // Switching off also fails when the system offers no such setting.
    if (!autostart || !autostart->disable()) return Failure{std::string(kAutostartFailed)};
    return Done{};
  }
  auto program = platform::program_path();
  if (!program) return Failure{program.error()};
  if (!autostart || !autostart->enable(program.value())) return Failure{std::string(kAutostartFailed)};
  return Done{};
}

}  // namespace tesvo
