// The capture shortcut on X11: passive key grabs on every screen's root window, on a connection of our own.
#include <xcb/xcb.h>

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tesvo::platform {

namespace {

constexpr std::uint32_t kPrintKeysym = 0xff61;
constexpr std::uint32_t kF1Keysym = 0xffbe;
constexpr std::uint32_t kAltLeftKeysym = 0xffe9, kAltRightKeysym = 0xffea;
constexpr std::uint32_t kSuperLeftKeysym = 0xffeb, kSuperRightKeysym = 0xffec;
constexpr std::uint32_t kNumLockKeysym = 0xff7f, kScrollLockKeysym = 0xff14;
// The core protocol's Access error: another client already has a grab for the same key and
// modifiers on that window.
constexpr std::uint8_t kBadAccess = 10;
constexpr char kHeldElsewhere[] = "the key combination is held by another program";

// A key and its modifiers: the shortcut as the server sees it.
struct KeyCombination {
  // X keycodes start at 8, so the default 0 matches no key.
  xcb_keycode_t keycode = 0;
  // Holds no lock bits; grab and ungrab OR those in from `locks`.
  std::uint16_t modifiers = 0;
  // Must contain 0 for "no lock on": grab loops over this list, so an empty one would grab nothing
  // and still report success.
  std::vector<std::uint16_t> locks;  // the lock-modifier variants grabbed with it
};

class X11ShortcutService : public ShortcutService {
 public:
  // Takes ownership of the connection, which must already be known to work because its setup data
  // is read here.
  explicit X11ShortcutService(xcb_connection_t* connection) : connection_(connection) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem; xcb_screen_next(&it))
      roots_.push_back(it.data->root);
  }
  // The server drops a client's grabs when its connection closes, so no ungrab is needed first.
  ~X11ShortcutService() override { xcb_disconnect(connection_); }

  Result<Done> unregister_all() override {
    if (lost()) {
      grabbed_.reset();
      return Done{};  // the server is gone, and with it every grab
    }
    if (grabbed_) ungrab(*grabbed_);
    grabbed_.reset();
    on_press_ = nullptr;
    sync();
    return Done{};
  }

  Result<Done> register_shortcut(const KeyChord& chord, std::function<void()> on_press) override {
    if (lost()) return Failure{"the connection to the X server is lost"};
    auto combination = combination_of(chord);
    if (!combination) return Failure{"no key on this keyboard gives the shortcut"};
    combination->locks = lock_combinations(combination->modifiers);
    if (auto grabbed = grab(*combination); !grabbed) return grabbed;
    grabbed_ = *combination;
    on_press_ = std::move(on_press);
    key_down_ = false;
    return Done{};
  }

  bool print_key_kept_elsewhere() override {
    if (lost()) return false;
    const auto keycodes = keycodes_of(kPrintKeysym);
    if (keycodes.empty()) return false;
    // Our own grab of the bare key would be replaced and then removed by the probe; holding it means no one else does.
    if (grabbed_ && grabbed_->keycode == keycodes.front() && grabbed_->modifiers == 0) return false;
    const KeyCombination bare{keycodes.front(), 0, {0}};
    const bool refused = !grab(bare);
    if (!refused) ungrab(bare);
    sync();
    return refused;
  }

  int event_descriptor() const override { return xcb_get_file_descriptor(connection_); }

  bool dispatch() override {
    // Drains the queue, since xcb may have read several events from the socket at once and those
    // no longer make the descriptor readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The top bit only marks events sent by another client with SendEvent.
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // Press and release events share one layout in xcb, so this cast serves both.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // While a grab is active the server sends other keys here too, hence the keycode test. The
        // modifiers were matched by the server when the grab began.
        if (grabbed_ && key->detail == grabbed_->keycode) on_key(type == XCB_KEY_PRESS, key->time);
      }
      std::free(event);
    }
    return !lost();
  }

 private:
  bool lost() const { return xcb_connection_has_error(connection_) != 0; }

  // The server answers requests in order, so the reply to this cheap query proves that those sent
  // before it are done.
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  // X's auto-repeat sends a release and a press with one timestamp for every repeat of a held key.
  void on_key(bool press, xcb_timestamp_t time) {
    if (!press) {
      key_down_ = false;
      last_release_ = time;
      return;
    }
    // A release at 5000 followed by a press at 5000 is a repeat; a press at 5140 is a new one.
    // key_down_ covers presses that arrive with no release between them.
    const bool repeat = key_down_ || (last_release_ && *last_release_ == time);
    key_down_ = true;
    last_release_.reset();
    if (!repeat && on_press_) {
      auto handler = on_press_;  // the handler may register another shortcut
      handler();
    }
  }

  // A flat table: per_keycode entries for each keycode, beginning at min_keycode. It stays empty,
  // with per_keycode 0, when the server gives no reply.
  struct KeyboardMap {
    xcb_keycode_t min_keycode = 0;
    std::uint8_t per_keycode = 0;
    std::vector<xcb_keysym_t> keysyms;
  };

  KeyboardMap keyboard_map() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    KeyboardMap map;
    map.min_keycode = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!reply) return map;
    map.per_keycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    map.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
    return map;
  }

  // Every keycode that gives the keysym, those giving it unshifted first.
  std::vector<xcb_keycode_t> keycodes_of(xcb_keysym_t keysym) {
    const KeyboardMap map = keyboard_map();
    std::vector<xcb_keycode_t> first, later;
    if (map.per_keycode == 0) return first;
    for (std::size_t i = 0; i < map.keysyms.size(); ++i) {
      if (map.keysyms[i] != keysym) continue;
      // With min_keycode 8 and 7 keysyms per keycode, index 373 is row 53, column 2: keycode 61,
      // and `later` because column 0 is the unshifted one.
      auto code = static_cast<xcb_keycode_t>(map.min_keycode + i / map.per_keycode);
      auto& list = i % map.per_keycode == 0 ? first : later;
      // One keysym can fill several columns of the same row.
      if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
    }
    first.insert(first.end(), later.begin(), later.end());
    return first;
  }

  // The modifier bits that carry the given keys (Alt, Num Lock, Scroll Lock move between Mod1..Mod5).
  std::uint16_t modifier_mask(std::initializer_list<xcb_keysym_t> keysyms) {
    std::vector<xcb_keycode_t> codes;
    for (xcb_keysym_t k : keysyms)
      for (xcb_keycode_t c : keycodes_of(k)) codes.push_back(c);
    auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply) return 0;
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(reply);
    std::uint16_t mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int k = 0; k < reply->keycodes_per_modifier; ++k) {
        xcb_keycode_t code = table[modifier * reply->keycodes_per_modifier + k];
        if (code && std::find(codes.begin(), codes.end(), code) != codes.end())
          mask |= static_cast<std::uint16_t>(1u << modifier);
      }
    std::free(reply);
    return mask;
  }

  // The chord's key and modifiers on this server's keyboard map; none when no key gives it.
  std::optional<KeyCombination> combination_of(const KeyChord& chord) {
    KeyCombination combination;
    if (chord.shift) combination.modifiers |= XCB_MOD_MASK_SHIFT;
    if (chord.ctrl) combination.modifiers |= XCB_MOD_MASK_CONTROL;
    if (chord.alt) {
      const std::uint16_t alt = modifier_mask({kAltLeftKeysym, kAltRightKeysym});
      if (!alt) return std::nullopt;
      combination.modifiers |= alt;
    }
    if (chord.super) {
      const std::uint16_t super = modifier_mask({kSuperLeftKeysym, kSuperRightKeysym});
      if (!super) return std::nullopt;
      combination.modifiers |= super;
    }
    xcb_keysym_t keysym = 0;
    switch (chord.key) {
      case KeyChord::Key::PrintScreen:
        keysym = kPrintKeysym;
        break;
      case KeyChord::Key::Letter:  // the lower-case keysym is the unshifted one
        keysym = static_cast<xcb_keysym_t>(chord.code - 'A' + 'a');
        break;
      case KeyChord::Key::Digit:
        keysym = static_cast<xcb_keysym_t>(chord.code);
        break;
      case KeyChord::Key::Function:
        keysym = kF1Keysym + static_cast<xcb_keysym_t>(chord.code - 1);
        break;
    }
    const auto codes = keycodes_of(keysym);
    if (codes.empty()) return std::nullopt;
    combination.keycode = codes.front();
    return combination;
  }

  // Caps Lock, Num Lock and Scroll Lock (where a modifier carries it) in every combination, so that the
  // shortcut works whichever locks are on.
  std::vector<std::uint16_t> lock_combinations(std::uint16_t modifiers) {
    std::vector<std::uint16_t> locks;
    for (std::uint16_t lock : {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), modifier_mask({kNumLockKeysym}),
                               modifier_mask({kScrollLockKeysym})})
      if (lock && !(lock & modifiers) && std::find(locks.begin(), locks.end(), lock) == locks.end())
        locks.push_back(lock);
    std::vector<std::uint16_t> out;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
      std::uint16_t mask = 0;
      for (std::size_t i = 0; i < locks.size(); ++i)
        if (subset & (1u << i)) mask |= locks[i];
      out.push_back(mask);
    }
    return out;
  }

  // All grabs of the combination or none: a refused one takes back those made before it.
  Result<Done> grab(const KeyCombination& combination) {
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : roots_)
      for (std::uint16_t lock : combination.locks)
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root, combination.modifiers | lock, combination.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::optional<std::string> failure;
    for (auto cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        if (!failure)
          failure = error->error_code == kBadAccess
                        ? std::string(kHeldElsewhere)
                        : "the X server refused the key grab (error " + std::to_string(error->error_code) + ")";
        std::free(error);
      }
    }
    if (lost()) return Failure{"the connection to the X server is lost"};
    if (!failure) return Done{};
    ungrab(combination);
    sync();
    return Failure{*failure};
  }

  // Ungrabbing a variant this client does not hold is harmless, so every one of them is released.
  void ungrab(const KeyCombination& combination) {
    for (xcb_window_t root : roots_)
      for (std::uint16_t lock : combination.locks)
        xcb_ungrab_key(connection_, combination.keycode, root, combination.modifiers | lock);
    // Sends the buffered requests without waiting for them; callers that need them finished call
    // sync.
    xcb_flush(connection_);
  }

  // Owned; closed in the destructor.
  xcb_connection_t* connection_;
  std::vector<xcb_window_t> roots_;
  // Empty while no shortcut is registered.
  std::optional<KeyCombination> grabbed_;
  std::function<void()> on_press_;
  bool key_down_ = false;
  // Set only between a release and the next press.
  std::optional<xcb_timestamp_t> last_release_;
};

}  // namespace

Result<std::unique_ptr<ShortcutService>> make_shortcut_service(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return Failure{"no connection to the X server"};
  }
  return std::unique_ptr<ShortcutService>(std::make_unique<X11ShortcutService>(connection));
}

}  // namespace tesvo::platform
