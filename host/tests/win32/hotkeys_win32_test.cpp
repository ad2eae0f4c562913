#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

#include "app/key_chord.h"
#include "platform/win32/hotkeys_win32.h"

namespace tesvo::platform::win32 {
namespace {

using tesvo::parse_key_chord;

// Takes what is queued for any window of this thread and returns when nothing is left, without
// waiting for more.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

platform::KeyChord chord(std::string_view text) { return parse_key_chord(text).value(); }

TEST(HotKeys, ChordsMapOntoModifierFlagsAndVirtualKeys) {
  const struct {
    const char* text;
    UINT modifiers;
    UINT key;
  } cases[] = {
      {"PrintScreen", 0, VK_SNAPSHOT},
      {"Alt+Shift+S", MOD_ALT | MOD_SHIFT, 'S'},
      {"Ctrl+Shift+S", MOD_CONTROL | MOD_SHIFT, 'S'},
      {"F8", 0, VK_F8},
      {"F24", 0, VK_F24},
      {"Super+7", MOD_WIN, '7'},
  };
  for (const auto& c : cases) {
    const HotKeyChord got = hot_key_of(chord(c.text));
    EXPECT_EQ(got.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(got.key, c.key) << c.text;
  }
}

TEST(HotKeys, ACombinationHeldByAnotherClientIsRefusedUntilItIsFree) {
  HotKeys keys(nullptr);
  ASSERT_NE(keys.window(), nullptr);

  // A registration of another window: the system refuses a taken combination to anyone else alike.
  HotKeys other(nullptr);
  ASSERT_TRUE(other.register_shortcut(chord("Ctrl+Shift+S")).ok());
  const auto refused = keys.register_shortcut(chord("Ctrl+Shift+S"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();

  EXPECT_TRUE(other.unregister_all().ok());
  EXPECT_TRUE(keys.register_shortcut(chord("Ctrl+Shift+S")).ok());
  EXPECT_TRUE(keys.unregister_all().ok());
  // Free again for anyone.
  EXPECT_TRUE(other.register_shortcut(chord("Ctrl+Shift+S")).ok());
}

TEST(HotKeys, APressOfARegisteredShortcutReachesTheHandler) {
  std::vector<int> presses;
  HotKeys keys([&](int id) { presses.push_back(id); });
  ASSERT_EQ(keys.register_shortcut(chord("F8")).value(), 1);
  ASSERT_EQ(keys.register_shortcut(chord("Alt+Shift+S")).value(), 2);
  // The system posts WM_HOTKEY with the registration's id; id 1 is the first registration of this object.
  PostMessageW(keys.window(), WM_HOTKEY, 2, MAKELPARAM(MOD_ALT | MOD_SHIFT, 'S'));
  PostMessageW(keys.window(), WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));
  PostMessageW(keys.window(), WM_HOTKEY, 77, 0);  // no registration of ours
  pump();
  EXPECT_EQ(presses, (std::vector<int>{2, 1}));

  keys.unregister_all();
  PostMessageW(keys.window(), WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));
  pump();
  EXPECT_EQ(presses.size(), 2u);

  // A later registration takes a freed id again, so changing the shortcut never runs the ids out.
  for (const char* shortcut : {"F9", "F10", "Ctrl+Shift+S"}) {
    ASSERT_EQ(keys.register_shortcut(chord(shortcut)).value(), 1) << shortcut;
    PostMessageW(keys.window(), WM_HOTKEY, 1, 0);
    pump();
    EXPECT_EQ(presses.back(), 1);
    keys.unregister_all();
  }
}

}  // namespace
}  // namespace tesvo::platform::win32
