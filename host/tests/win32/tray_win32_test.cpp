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
  int right_clicks = 0;
  std::vector<std::string> items;
  TrayHandlers handlers() {
    return {[this](const TrayIconEvent& event) {
              EXPECT_EQ(event.kind, TrayIconEvent::Kind::Click);
              EXPECT_EQ(event.state, TrayIconEvent::ButtonState::Up);
              ++(event.button == TrayIconEvent::Button::Left ? left_clicks : right_clicks);
            },
            [this](const std::string& id) { items.push_back(id); }};
  }
};

// The program's menu: its texts and ids, the menu on the right button.
TrayDefinition program_tray() {
  TrayDefinition definition;
  definition.menu = {{"new", "Nowy screen"}, {"open", "Otwórz Tesvo"}, {"quit", "Zakończ"}};
  definition.tooltip = "Tesvo";
  return definition;
}

TEST(Tray, TheIconCarriesTheMenuAndReportsLeftReleasesAndChoices) {
  Recorded seen;
  auto tray = NotifyIcon::create(program_tray(), seen.handlers());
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
    SendMessageW(window, NotifyIcon::kCallbackMessage, 1, mouse);
  EXPECT_EQ(seen.left_clicks, 2);
  EXPECT_EQ(seen.right_clicks, 0);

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
  auto tray = NotifyIcon::create(program_tray(), seen.handlers());
  ASSERT_TRUE(tray.ok()) << tray.error();
  std::thread user = choose_from_menu(2);
  // The menu runs its own loop until a choice is made.
  SendMessageW(tray.value()->window(), NotifyIcon::kCallbackMessage, 1, WM_RBUTTONUP);
  user.join();
  EXPECT_EQ(seen.items, (std::vector<std::string>{"quit"}));
  EXPECT_EQ(seen.left_clicks + seen.right_clicks, 0);
}

// The definition decides which release opens the menu; the other button's release is an event, and an item
// marked off is shown greyed.
TEST(Tray, TheMenuOpensOnTheButtonTheDefinitionNamesAndOffItemsAreGreyed) {
  Recorded seen;
  TrayDefinition definition = program_tray();
  definition.menu_on_left_release = true;
  definition.menu_on_right_release = false;
  definition.menu[1].enabled = false;
  auto tray = NotifyIcon::create(definition, seen.handlers());
  ASSERT_TRUE(tray.ok()) << tray.error();
  EXPECT_TRUE(GetMenuState(tray.value()->menu(), 1, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(tray.value()->menu(), 2, MF_BYPOSITION) & MF_GRAYED);
  SendMessageW(tray.value()->window(), NotifyIcon::kCallbackMessage, 1, WM_RBUTTONUP);
  EXPECT_EQ(seen.right_clicks, 1);
  EXPECT_TRUE(seen.items.empty());
  std::thread user = choose_from_menu(0);
  SendMessageW(tray.value()->window(), NotifyIcon::kCallbackMessage, 1, WM_LBUTTONUP);
  user.join();
  EXPECT_EQ(seen.items, (std::vector<std::string>{"new"}));
  EXPECT_EQ(seen.left_clicks, 0);
}

// A task bar that is not there at first (at logon) and then announces itself.
struct LateTaskBar {
  static inline bool present = false;
  static inline std::vector<DWORD> calls;
  static BOOL WINAPI notify(DWORD message, PNOTIFYICONDATAW) {
    calls.push_back(message);
    return message != NIM_ADD || present;
  }
};

TEST(Tray, AnIconTheTaskBarRefusesAtFirstIsAddedWhenTheTaskBarAnnouncesItself) {
  LateTaskBar::present = false;
  LateTaskBar::calls.clear();
  {
    auto tray = NotifyIcon::create(program_tray(), {}, nullptr, LateTaskBar::notify);
    ASSERT_TRUE(tray.ok()) << tray.error();
    EXPECT_EQ(tray.value()->state(), TrayIconState::WaitingForTrayHost);
    LateTaskBar::present = true;
    SendMessageW(tray.value()->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(tray.value()->state(), TrayIconState::Shown);
  }
  EXPECT_EQ(LateTaskBar::calls, (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_DELETE}));
}

TEST(Tray, AProgramWithoutItsIconBuildsNoTray) {
  // kernel32 holds no icon group 32512.
  auto tray = NotifyIcon::create(program_tray(), {}, GetModuleHandleW(L"kernel32.dll"));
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

// A 2 x 1 icon: colour pixels (BGRA) and a 1-bit mask whose set bits mark transparent pixels.
HICON make_icon(const std::uint32_t colours[2], bool monochrome) {
  const BYTE mask_rows[2][2] = {{0x40, 0}, {0xFF, 0}};  // pixel 1 transparent; the second row is the colour half
  HBITMAP mask = CreateBitmap(2, monochrome ? 2 : 1, 1, 1, mask_rows);
  HBITMAP colour = monochrome ? nullptr : CreateBitmap(2, 1, 1, 32, colours);
  ICONINFO parts{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&parts);
  DeleteObject(mask);
  if (colour) DeleteObject(colour);
  return icon;
}

TEST(Tray, AnIconWithoutAlphaTakesItsTransparencyFromTheMaskAndAMonochromeOneIsNone) {
  const std::uint32_t no_alpha[2] = {0x00112233, 0x00445566};
  HICON icon = make_icon(no_alpha, false);
  auto pixels = icon_pixels(icon, 2, 1);
  DestroyIcon(icon);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->rgba, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 0}));

  const std::uint32_t with_alpha[2] = {0x80112233, 0x00445566};
  icon = make_icon(with_alpha, false);
  pixels = icon_pixels(icon, 2, 1);
  DestroyIcon(icon);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->rgba, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0}));

  icon = make_icon(no_alpha, true);
  EXPECT_EQ(icon_pixels(icon, 2, 1), std::nullopt);
  DestroyIcon(icon);
}

}  // namespace
}  // namespace tesvo::platform::win32
