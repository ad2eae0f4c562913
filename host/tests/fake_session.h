// Stand-ins for the shortcut service and the autostart setting: they record what the host asks of them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/key_chord.h"
#include "platform/platform.h"

namespace tesvo::testing {

// Holds one shortcut at a time: registered and on_press describe the last chord accepted, and a
// test presses the key by calling on_press. The log keeps the order of the calls, refused ones
// included.
class FakeShortcutService : public platform::ShortcutService {
 public:
  Result<Done> unregister_all() override {
    log.push_back("unregister");
    // A failure returns before anything is cleared, so the earlier shortcut stays in force.
    if (unregister_error) return Failure{*unregister_error};
    registered.clear();
    on_press = nullptr;
    return Done{};
  }
  Result<Done> register_shortcut(const platform::KeyChord& chord, std::function<void()> handler) override {
    const std::string text = key_chord_text(chord);
    log.push_back("register " + text);
    // Chords are compared by their key_chord_text form, so a test must put that same text into
    // taken.
    if (taken.count(text)) return Failure{"held by another program"};
    registered = text;
    on_press = std::move(handler);
    return Done{};
  }
  bool print_key_kept_elsewhere() override {
    ++snipping_probes;
    return print_kept;
  }
  // No descriptor to wait on: presses come from the test.
  int event_descriptor() const override { return -1; }
  bool dispatch() override { return true; }

  std::set<std::string> taken;
  std::optional<std::string> unregister_error;
  bool print_kept = false;
  int snipping_probes = 0;
  std::string registered;
  std::function<void()> on_press;
  std::vector<std::string> log;
};

class FakeAutostart : public platform::Autostart {
 public:
  bool enabled() override { return present; }
  bool enable(const std::string& program_path) override {
    if (refuse) return false;
    present = true;
    program = program_path;
    return true;
  }
  bool disable() override {
    // Disabling what is not enabled also reports false. The path in program stays after a
    // successful disable.
    if (refuse || !present) return false;
    present = false;
    return true;
  }
  bool present = false;
  bool refuse = false;
  std::string program;
};

}  // namespace tesvo::testing
