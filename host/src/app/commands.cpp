/*
 * Answers the page's commands: dispatch_command picks a branch by name, decodes the arguments and
 * replies through the call's responder. Short commands are answered on the calling thread and
 * show_editor on a pool worker, while the three picture commands pass through spawn_heavy, where a
 * shared atomic counter limits how many are admitted. Paths written by temp_image go into a short
 * list under a mutex, which is_drag_out_file searches.
 */
#include "app/commands.h"

#include "app/bridge_call.h"
#include "app/capture.h"
#include "app/export_commands.h"
#include "app/lifecycle.h"
#include "app/shortcut_settings.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace tesvo {

namespace {

// A short description of a JSON value for a type error, e.g. `string "yes"` or `integer 1`.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string: {
      // A 200 MB payload must not be copied into an error text.
      return "string " + Json(clipped(v.get_ref<const std::string&>())).dump();
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unsupported value";
  }
}

// Arguments that are not an object give null as well, so the decoders report them as a missing
// key.
const Json* find_key(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

// Rejects the call itself when decoding failed, so a caller that gets true must return without
// answering again.
template <class T>
bool failed(const Result<T>& d, const Call& call) {
  if (d) return false;
  call.responder.reject(d.error());
  return true;
}

std::atomic<int> heavy_calls{0};

// Held by a heavy call's task from admission until the task ends, or is dropped without running.
struct HeavySlot {
  // Does not raise the counter: spawn_heavy has done so by then, and the destructor gives that one
  // place back. Copying is deleted because a second destructor would give it back twice.
  HeavySlot() = default;
  HeavySlot(const HeavySlot&) = delete;
  ~HeavySlot() { heavy_calls.fetch_sub(1); }
};

// Starts `body` on the worker pool when a slot is free; refuses the call otherwise.
template <class Body>
void spawn_heavy(Host host, Call call, Body body) {
  // fetch_add returns the count before this call: with a limit of 4, the fourth call sees 3 and
  // enters, the fifth sees 4, undoes its own increment and is refused. Counting and testing in one
  // atomic step keeps two threads from both taking the last place.
  if (heavy_calls.fetch_add(1) >= kHeavyCallLimit) {
    heavy_calls.fetch_sub(1);
    call.responder.reject(kTooManyCallsText);
    return;
  }
  // Copies of the task share this slot, so the count drops once, when the last copy is destroyed.
  auto slot = std::make_shared<HeavySlot>();
  host.shell.spawn([host, call = std::move(call), body = std::move(body), slot] { body(host, call); });
}

std::mutex drag_out_lock;
// The newest few are enough: the page drags the file it has just made.
std::deque<std::string> drag_out_files;
constexpr std::size_t kDragOutFilesKept = 16;

}  // namespace

void remember_drag_out_file(const std::string& path) {
  std::lock_guard<std::mutex> hold(drag_out_lock);
  drag_out_files.push_back(path);
  // The seventeenth path pushes out the oldest; a path remembered twice takes two places.
  if (drag_out_files.size() > kDragOutFilesKept) drag_out_files.pop_front();
}

bool is_drag_out_file(std::string_view path) {
  std::lock_guard<std::mutex> hold(drag_out_lock);
  return std::find(drag_out_files.begin(), drag_out_files.end(), path) != drag_out_files.end();
}

std::string command_not_found_text(std::string_view command) { return "command " + clipped(command) + " not found"; }

// For key "ext" of save_image: invalid args `ext` for command `save_image`: command save_image
// missing required key ext.
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
         std::string(command) + " missing required key " + std::string(key);
}

// For the number 1 as "enabled": invalid args `enabled` for command `set_autostart`: invalid type:
// integer `1`, expected a boolean.
std::string wrong_type_text(std::string_view command, std::string_view key, std::string_view found,
                            std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

Result<std::string> decode_string(const Json& args, std::string_view command, std::string_view key) {
  const Json* v = find_key(args, key);
  if (!v) return Failure{missing_key_text(command, key)};
  if (!v->is_string()) return Failure{wrong_type_text(command, key, describe(*v), "a string")};
  return v->get_ref<const std::string&>();
}

Result<bool> decode_bool(const Json& args, std::string_view command, std::string_view key) {
  const Json* v = find_key(args, key);
  if (!v) return Failure{missing_key_text(command, key)};
  // Nothing is converted: 1 and "true" are rejected like any other wrong type.
  if (!v->is_boolean()) return Failure{wrong_type_text(command, key, describe(*v), "a boolean")};
  return v->get<bool>();
}

Result<std::string> get_shot(AppState& state) {
  // The failure is looked at first, so an older picture still waiting cannot hide it; capture_shot
  // in turn clears an old failure before it stores a picture.
  if (auto failure = state.take_shot_failure()) return Failure{std::move(*failure)};
  if (auto shot = state.take_shot()) return std::move(*shot);
  return Failure{"Brak zrzutu."};
}

Result<Done> show_editor(Host host) {
  // Comes before the window lookup, so that a missing window does not leave the flag set and block
  // later captures.
  host.state.set_shot_in_progress(false);
  WindowHandle* w = host.shell.window(std::string(kMainWindow));
  if (!w) return Failure{"Brak okna"};
  restore_editor_chrome(*w);
  // Back where the user had the editor; centred at its first size when it has had no place yet.
  if (!w->return_to_editor_place()) {
    // A step that fails ends the command with its error, before the window is shown.
    if (auto sized = w->set_size(kEditorSize); !sized) return sized;
    if (auto centred = w->center(); !centred) return centred;
  }
  if (auto shown = w->show(); !shown) return shown;
  return w->set_focus();
}

// These names must match the branches of dispatch_command; a command added there has to be added
// here too.
bool is_host_command(std::string_view name) {
  for (const char* n : {"new_shot", "get_shot", "show_editor", "copy_png", "save_image", "temp_image", "get_settings",
                        "set_shortcut", "set_autostart"})
    if (name == n) return true;
  return false;
}

bool dispatch_command(Host host, Call call) {
  // A reference into `call`: once a branch has moved the call into a task, `n` must not be read
  // any more.
  const std::string& n = call.name;
  if (n == "new_shot") {
    // The answer does not wait for the picture, nor tell whether a new cycle began; the
    // "tesvo:shot" event announces the result.
    begin_shot(host);
    call.responder.resolve(nullptr);
  } else if (n == "get_shot") {
    auto r = get_shot(host.state);
    if (r)
      call.responder.resolve(Json(r.value()));
    else
      call.responder.reject(r.error());
  } else if (n == "show_editor") {
    // Started directly instead of through spawn_heavy, so the limit on heavy calls cannot refuse
    // it.
    host.shell.spawn([host, call = std::move(call)] {
      if (auto shown = show_editor(host); !shown)
        call.responder.reject(shown.error());
      else
        call.responder.resolve(nullptr);
    });
  } else if (n == "copy_png") {
    spawn_heavy(host, std::move(call), [](Host host, const Call& call) {
      auto data = decode_string(call.args, call.name, "data");
      if (failed(data, call)) return;
      if (auto copied = copy_png(host.shell, data.value()); !copied)
        call.responder.reject(copied.error());
      else
        call.responder.resolve(nullptr);
    });
  } else if (n == "save_image" || n == "temp_image") {
    spawn_heavy(host, std::move(call), [](Host host, const Call& call) {
      // "data" is decoded before "ext", so a call lacking both is told about "data".
      auto data = decode_string(call.args, call.name, "data");
      if (failed(data, call)) return;
      auto ext = decode_string(call.args, call.name, "ext");
      if (failed(ext, call)) return;
      auto written = call.name == "save_image" ? save_image(host.shell, data.value(), ext.value())
                                               : temp_image(host.shell, data.value(), ext.value());
      // Remembered before the call resolves, so the path is already accepted when the page starts
      // a drag on receiving the answer.
      if (written && call.name == "temp_image") remember_drag_out_file(written.value());
      if (written)
        call.responder.resolve(Json(written.value()));
      else
        call.responder.reject(written.error());
    });
  } else if (n == "get_settings") {
    call.responder.resolve(get_settings(host));
  } else if (n == "set_shortcut") {
    auto shortcut = decode_string(call.args, n, "shortcut");
    // True although the call failed: it has been answered, and false would mean that the name is
    // not a host command.
    if (failed(shortcut, call)) return true;
    if (auto done = set_shortcut(host, shortcut.value()); !done)
      call.responder.reject(done.error());
    else
      call.responder.resolve(nullptr);
  } else if (n == "set_autostart") {
    auto enabled = decode_bool(call.args, n, "enabled");
    if (failed(enabled, call)) return true;
    if (auto done = set_autostart(host, enabled.value()); !done)
      call.responder.reject(done.error());
    else
      call.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace tesvo
