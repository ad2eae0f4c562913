#include <gtest/gtest.h>

#include "app/capture.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

using testing::FakeShell;
const CaptureWaits kNoWaits{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

struct CaptureFixture : ::testing::Test {
  FakeShell shell;
  AppState state;
  Host host{shell, state};
};

TEST_F(CaptureFixture, ASuccessfulCaptureStoresThePictureAndPlacesTheOverlayOverTheMonitor) {
  state.set_shot_in_progress(true);
  capture_shot(host, kNoWaits);
  EXPECT_EQ(state.take_shot(), "data:image/png;base64,AAAA");
  const std::vector<std::string> overlay = {"hide", "unminimize", "unmaximize", "no_min_size", "no_decorations",
      "no_shadow", "always_on_top", "position -1920,0", "physical_size 1920x1080",
      "show", "position -1920,0", "physical_size 1920x1080", "set_focus"};
  EXPECT_EQ(shell.main.ops, overlay);
  EXPECT_EQ(shell.events, (std::vector<std::string>{"capture", "tesvo:shot"}));
  EXPECT_TRUE(state.shot_in_progress());  // the cycle waits for show_editor
}

TEST_F(CaptureFixture, AFailedCaptureShowsTheWindowAgainEndsTheCycleAndKeepsAnEarlierPicture) {
  state.store_shot("data:image/png;base64,OLD");
  state.set_shot_in_progress(true);
  shell.capture_result = std::string("Not found monitor");
  ::testing::internal::CaptureStderr();
  capture_shot(host, kNoWaits);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zrzut się nie udał: Not found monitor\n");
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"hide", "show"}));
  EXPECT_FALSE(state.shot_in_progress());
  // The page hears of it: the event, then get_shot rejected with the line's text; the earlier picture stays.
  EXPECT_EQ(shell.events, (std::vector<std::string>{"capture", "tesvo:shot"}));
  auto told = get_shot(state);
  ASSERT_EQ(told.index(), 1u);
  EXPECT_EQ(std::get<1>(told), "Zrzut się nie udał: Not found monitor");
  EXPECT_EQ(state.take_shot(), "data:image/png;base64,OLD");
}

TEST_F(CaptureFixture, ASuccessfulCaptureAfterAFailureHandsOverThePicture) {
  state.set_shot_in_progress(true);
  shell.capture_result = std::string("Not found monitor");
  ::testing::internal::CaptureStderr();
  capture_shot(host, kNoWaits);
  ::testing::internal::GetCapturedStderr();
  shell.capture_result = MonitorShot{0, 0, 10, 10, "data:image/png;base64,NEW"};
  state.set_shot_in_progress(true);
  capture_shot(host, kNoWaits);
  auto got = get_shot(state);
  ASSERT_EQ(got.index(), 0u);
  EXPECT_EQ(std::get<0>(got), "data:image/png;base64,NEW");
}

TEST_F(CaptureFixture, ATriggerOnlyFocusesACycleThatIsOnScreen) {
  struct Case { bool busy; std::optional<bool> visible, minimized; bool focus_only; };
  const Case cases[] = {
      {true, true, false, true},
      {true, true, std::nullopt, true},   // a failed minimized question counts as on screen
      {true, true, true, false},          // minimized: capture again
      {true, false, false, false},        // hidden while the thread copies: capture again
      {true, std::nullopt, false, false}, // a failed visibility question: capture again
      {false, true, false, false},
  };
  for (const auto& c : cases) {
    FakeShell s;
    AppState st;
    st.set_shot_in_progress(c.busy);
    s.main.visible = c.visible;
    s.main.minimized = c.minimized;
    s.capture_result = std::string("Not found monitor");  // the started thread ends at once
    ::testing::internal::CaptureStderr();
    begin_shot(Host{s, st}, kNoWaits);
    if (c.focus_only) {
      EXPECT_EQ(s.main.ops, std::vector<std::string>{"set_focus"});
      EXPECT_TRUE(st.shot_in_progress());
    }
    // Let a started capture thread run to its end before the fakes go.
    for (int i = 0; i < 200 && !c.focus_only && st.shot_in_progress(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::testing::internal::GetCapturedStderr();
    if (!c.focus_only) {
      EXPECT_FALSE(st.shot_in_progress()) << "a capture was started and failed";
    }
  }
}

TEST_F(CaptureFixture, WithoutTheMainWindowNothingStarts) {
  shell.has_main = false;
  begin_shot(host, kNoWaits);
  EXPECT_TRUE(shell.events.empty());
  EXPECT_FALSE(state.shot_in_progress());
}

}  // namespace
}  // namespace tesvo
