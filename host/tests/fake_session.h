// Stand-ins for the shortcut service and the autostart setting: they record what the host asks of them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/session.h"

namespace tesvo::testing {

// Holds one shortcut at a time, a new registration replacing the last. A test sets taken,
// unregister_error or print_kept beforehand, reads log afterwards, and can call on_press to act as
// the key press.
class FakeShortcutService : public platform::ShortcutService {
 public:
  platform::Outcome unregister_all() override {
    log.push_back("unregister");
    // The attempt is logged before it can fail, and a failure leaves the registered shortcut and
    // its handler in place.
    if (unregister_error) return unregister_error;
    registered.clear();
    on_press = nullptr;
    return std::nullopt;
  }
  platform::Outcome register_shortcut(const std::string& text, std::function<void()> handler) override {
    log.push_back("register " + text);
    // A refused text changes nothing, so an earlier registration survives it.
    if (taken.count(text)) return std::string("held by another program");
    registered = text;
    on_press = std::move(handler);
    return std::nullopt;
  }
  bool print_key_kept_elsewhere() override {
    ++snipping_probes;
    return print_kept;
  }
  int event_descriptor() const override { return -1; }
  bool dispatch() override { return true; }

  std::set<std::string> taken;
  platform::Outcome unregister_error;
  bool print_kept = false;
  int snipping_probes = 0;
  std::string registered;
  std::function<void()> on_press;
  std::vector<std::string> log;
};

// Keeps the setting in memory. With refuse set, both changes fail and leave it as it was, while
// enabled() still reports it.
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
    // Disabling an entry that is not present also counts as a failure.
    if (refuse || !present) return false;
    present = false;
    return true;
  }
  bool present = false;
  bool refuse = false;
  std::string program;
};

}  // namespace tesvo::testing
