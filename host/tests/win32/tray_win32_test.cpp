#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/win32/icon_win32.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

struct Recorded {
  int left_clicks = 0;
  std::vector<std::string> items;
};

TEST(Tray, TheIconCarriesTheMenuAndReportsLeftReleasesAndChoices) {
  Recorded seen;
  auto tray = TrayIcon::create("Tesvo", tesvo_tray_menu(),
                               {[&] { ++seen.left_clicks; }, [&](const std::string& id) { seen.items.push_back(id); }});
  ASSERT_TRUE(tray.ok()) << tray.error();
  HMENU menu = tray.value()->menu();
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  const char* texts[] = {"Nowy screen", "Otwórz Tesvo", "Zakończ"};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64];
    GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(from_wide(text), texts[i]);
    EXPECT_FALSE(GetMenuState(menu, i, MF_BYPOSITION) & (MF_DISABLED | MF_GRAYED));
  }

  HWND window = tray.value()->window();
  // Only the release of the left button shows the window; presses, double clicks and moves do nothing.
  for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_MOUSEMOVE, WM_MBUTTONUP})
    SendMessageW(window, TrayIcon::kCallbackMessage, 1, mouse);
  EXPECT_EQ(seen.left_clicks, 2);

  // A choice from the menu arrives as the item's command.
  for (UINT command : {3u, 1u, 2u, 9u}) SendMessageW(window, WM_COMMAND, command, 0);
  EXPECT_EQ(seen.items, (std::vector<std::string>{"quit", "new", "open"}));
}

// Chooses the item `downs` places below the first one of the next popup menu that opens, from another thread,
// as a user's keys would.
std::thread choose_from_menu(int downs) {
  return std::thread([downs] {
    HWND menu = nullptr;
    for (int i = 0; i < 200 && !menu; ++i, Sleep(10)) menu = FindWindowW(L"#32768", nullptr);
    if (!menu) return;
    for (int i = 0; i <= downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  });
}

TEST(Tray, TheRightButtonOpensTheMenuAndItsChoiceArrives) {
  Recorded seen;
  auto tray = TrayIcon::create("Tesvo", tesvo_tray_menu(),
                               {[&] { ++seen.left_clicks; }, [&](const std::string& id) { seen.items.push_back(id); }});
  ASSERT_TRUE(tray.ok()) << tray.error();
  std::thread user = choose_from_menu(2);
  // The menu runs its own loop until a choice is made.
  SendMessageW(tray.value()->window(), TrayIcon::kCallbackMessage, 1, WM_RBUTTONUP);
  user.join();
  EXPECT_EQ(seen.items, (std::vector<std::string>{"quit"}));
  EXPECT_EQ(seen.left_clicks, 0);
}

TEST(Tray, AProgramWithoutItsIconBuildsNoTray) {
  // kernel32 holds no icon group 32512.
  auto tray = TrayIcon::create("Tesvo", tesvo_tray_menu(), {}, GetModuleHandleW(L"kernel32.dll"));
  ASSERT_FALSE(tray.ok());
  EXPECT_EQ(tray.error(), kMissingIconText);
  EXPECT_EQ(default_window_icon(GetModuleHandleW(L"kernel32.dll")), std::nullopt);
}

TEST(Tray, TheDefaultWindowIconIsTheProgramIconAsRgba) {
  const auto icon = default_window_icon();
  ASSERT_TRUE(icon.has_value());
  const int size = GetSystemMetrics(SM_CXICON) < 1 ? 32 : GetSystemMetrics(SM_CXICON);
  EXPECT_EQ(icon->width, size);
  ASSERT_EQ(icon->rgba.size(), std::size_t(icon->width) * icon->height * 4);
  // The logo sits on a transparent ground: corners clear, the middle opaque.
  EXPECT_EQ(icon->rgba[3], 0);
  const std::size_t middle = (std::size_t(icon->height / 2) * icon->width + icon->width / 2) * 4;
  EXPECT_EQ(icon->rgba[middle + 3], 255);
}

}  // namespace
}  // namespace tesvo::platform::win32
