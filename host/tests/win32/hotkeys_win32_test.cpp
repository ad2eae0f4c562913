#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/hotkeys_win32.h"

namespace tesvo::platform::win32 {
namespace {

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(HotKeys, TheFourChoicesAndTheNotationParse) {
  const struct {
    const char* text;
    std::optional<HotKeyChord> want;
  } cases[] = {
      {"PrintScreen", HotKeyChord{0, VK_SNAPSHOT}},
      {"Alt+Shift+S", HotKeyChord{MOD_ALT | MOD_SHIFT, 'S'}},
      {"Ctrl+Shift+S", HotKeyChord{MOD_CONTROL | MOD_SHIFT, 'S'}},
      {"F8", HotKeyChord{0, VK_F8}},
      {"F24", HotKeyChord{0, VK_F24}},
      {"Super+7", HotKeyChord{MOD_WIN, '7'}},
      {"f8", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"Alt+Alt+S", std::nullopt},
      {"Shift+", std::nullopt},
      {"Print Screen", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_shortcut(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->modifiers, c.want->modifiers) << c.text;
      EXPECT_EQ(got->key, c.want->key) << c.text;
    }
  }
}

TEST(HotKeys, ACombinationHeldByAnotherClientIsRefusedUntilItIsFree) {
  std::vector<std::string> presses;
  HotKeys keys([&](const std::string& s) { presses.push_back(s); });
  ASSERT_NE(keys.window(), nullptr);

  // A registration of another window: the system refuses a taken combination to anyone else alike.
  HotKeys other(nullptr);
  ASSERT_EQ(other.register_shortcut("Ctrl+Shift+S"), std::nullopt);
  const auto refused = keys.register_shortcut("Ctrl+Shift+S");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("(os error "), std::string::npos) << *refused;

  EXPECT_EQ(other.unregister_all(), std::nullopt);
  EXPECT_EQ(keys.register_shortcut("Ctrl+Shift+S"), std::nullopt);
  EXPECT_EQ(keys.register_shortcut("nonsense"), std::optional<std::string>("Unknown shortcut: nonsense"));
  EXPECT_EQ(keys.unregister_all(), std::nullopt);
  // Free again for anyone.
  EXPECT_EQ(other.register_shortcut("Ctrl+Shift+S"), std::nullopt);
}

TEST(HotKeys, APressOfARegisteredShortcutReachesTheHandler) {
  std::vector<std::string> presses;
  HotKeys keys([&](const std::string& s) { presses.push_back(s); });
  ASSERT_EQ(keys.register_shortcut("F8"), std::nullopt);
  ASSERT_EQ(keys.register_shortcut("Alt+Shift+S"), std::nullopt);
  // The system posts WM_HOTKEY with the registration's id; id 1 is the first registration of this object.
  PostMessageW(keys.window(), WM_HOTKEY, 2, MAKELPARAM(MOD_ALT | MOD_SHIFT, 'S'));
  PostMessageW(keys.window(), WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));
  PostMessageW(keys.window(), WM_HOTKEY, 77, 0);  // no registration of ours
  pump();
  EXPECT_EQ(presses, (std::vector<std::string>{"Alt+Shift+S", "F8"}));

  keys.unregister_all();
  PostMessageW(keys.window(), WM_HOTKEY, 1, MAKELPARAM(0, VK_F8));
  pump();
  EXPECT_EQ(presses.size(), 2u);

  // A later registration takes a freed id again, so changing the shortcut never runs the ids out.
  for (const char* shortcut : {"F9", "F10", "Ctrl+Shift+S"}) {
    ASSERT_EQ(keys.register_shortcut(shortcut), std::nullopt);
    PostMessageW(keys.window(), WM_HOTKEY, 1, 0);
    pump();
    EXPECT_EQ(presses.back(), shortcut);
    keys.unregister_all();
  }
}

}  // namespace
}  // namespace tesvo::platform::win32
