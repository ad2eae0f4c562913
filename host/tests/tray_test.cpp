/*
 * Tests the tray icon: its menu, what clicks and menu entries do to the window, and how start-up
 * goes on when there is no icon. Events go into the handlers with a host made of a fake shell and
 * a state; the fake records window operations as texts, and an exit request as a code. Bringing up
 * the window means show, unminimize and set_focus, in that order.
 */
#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "app/tray.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

using testing::FakeShell;
using E = TrayIconEvent;

TEST(Tray, EveryMenuItemIsEnabledAndTheMenuOpensOnTheRightButtonOnly) {
  const TrayDefinition d = tray_definition();
  ASSERT_FALSE(d.menu.empty());
  for (const auto& item : d.menu) EXPECT_TRUE(item.enabled) << item.id;
  EXPECT_FALSE(d.menu_on_left_release);
  EXPECT_TRUE(d.menu_on_right_release);
}

TEST(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
  struct Case {
    E event;
    bool shows;
  };
  // A click arrives as Down and then Up, so reacting to just one of them shows the window once per
  // click.
  const Case cases[] = {
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Up}, true},
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Down}, false},
      {{E::Kind::Click, E::Button::Right, E::ButtonState::Up}, false},
      {{E::Kind::Click, E::Button::Middle, E::ButtonState::Up}, false},
      {{E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Enter, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Move, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Leave, E::Button::Left, E::ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    // A new shell for each case, so the list holds the operations of this event alone.
    FakeShell shell;
    AppState state;
    handle_tray_icon_event(Host{shell, state}, c.event);
    const std::vector<std::string> shown = {"show", "unminimize", "set_focus"};
    EXPECT_EQ(shell.main.ops, c.shows ? shown : std::vector<std::string>())
        << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button) << " "
        << static_cast<int>(c.event.state);
  }
}

TEST(Tray, MenuItemsByExactId) {
  FakeShell shell;
  AppState state;
  Host host{shell, state};
  state.set_shot_in_progress(true);  // a cycle on screen: "new" only focuses, no capture thread here
  handle_tray_menu_event(host, "new");
  EXPECT_EQ(shell.main.ops, std::vector<std::string>{"set_focus"});
  shell.main.ops.clear();
  handle_tray_menu_event(host, "open");
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  shell.main.ops.clear();
  for (const char* other : {"Quit", "quit ", "", "close"}) handle_tray_menu_event(host, other);
  EXPECT_TRUE(shell.main.ops.empty());
  // The fake still has its starting value, so none of the near-miss ids asked for an exit.
  EXPECT_EQ(shell.exit_code, -1);
  handle_tray_menu_event(host, "quit");
  EXPECT_EQ(shell.exit_code, 0);
}

TEST(Tray, SetUpStopsOnATrayErrorAndGoesOnWithoutATrayHost) {
  FakeShell shell;
  AppState state;
  // A failure of the tray ends the set-up, and its text is handed on unchanged.
  shell.tray_outcome = Failure{platform::kMissingIconText};
  EXPECT_EQ(testing::failure_text(setup_host(Host{shell, state}, {"tesvo", "--tray"})), "brak ikony");

  // No tray host: one line, and the window shows even when started for the tray.
  FakeShell bare;
  // This outcome is a state and not a failure, so set-up succeeds. With no icon to click, a window
  // left hidden could not be opened from the tray.
  bare.tray_outcome = TrayIconState::WaitingForTrayHost;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(testing::failure_text(setup_host(Host{bare, state}, {"tesvo", "--tray"})), std::nullopt);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, std::string(kNoTrayHostLine) + "\n");
  EXPECT_EQ(bare.main.ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

}  // namespace
}  // namespace tesvo
