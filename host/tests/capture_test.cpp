/*
 * Exercises the capture cycle against a fake shell that logs window operations in main.ops and the
 * copy and page events in events, so that tests can compare whole ordered lists. AppState carries
 * the running flag, the cycle number and the waiting picture or failure. begin_shot decides
 * whether a trigger may start a cycle, while capture_shot does the work of one already marked as
 * running. The fake runs its threads inside the call, so results can be checked as soon as either
 * returns. Some tests override a shell callback to end or replace the cycle while the capture is
 * halfway through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/capture.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

using testing::FakeShell;
// Both waits are zero so that no test sleeps through the pauses of a capture.
const CaptureWaits kNoWaits{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

struct CaptureFixture : ::testing::Test {
  FakeShell shell;
  AppState state;
  // Built from shell and state, so it must stay declared after them: members are initialised in
  // declaration order.
  Host host{shell, state};
};

TEST_F(CaptureFixture, ASuccessfulCaptureStoresThePictureAndPlacesTheOverlayOverTheMonitor) {
  // capture_shot is called directly, without begin_shot, so the test marks the cycle as running
  // itself. With no running cycle the overlay steps would be left out.
  state.set_shot_in_progress(true);
  capture_shot(host, kNoWaits);
  EXPECT_EQ(state.take_shot(), "data:image/png;base64,AAAA");
  // The window gets its place and size while it is still hidden, and both are set once more after
  // show. The exact list catches a dropped repeat as well as a changed order.
  const std::vector<std::string> overlay = {"hide",
                                            "unminimize",
                                            "unmaximize",
                                            "no_min_size",
                                            "no_decorations",
                                            "no_shadow",
                                            "always_on_top",
                                            "position -1920,0",
                                            "physical_size 1920x1080",
                                            "prepare_show",
                                            "show",
                                            "position -1920,0",
                                            "physical_size 1920x1080",
                                            "set_focus"};
  EXPECT_EQ(shell.main.ops, overlay);
  EXPECT_EQ(shell.events, (std::vector<std::string>{"capture", "tesvo:shot"}));
  EXPECT_TRUE(state.shot_in_progress());  // the cycle waits for show_editor
}

// The state holds the failure and the picture apart. get_shot reports the failure first and does
// not use up the picture, so take_shot still finds the earlier one afterwards.
TEST_F(CaptureFixture, AFailedCaptureShowsTheWindowAgainEndsTheCycleAndKeepsAnEarlierPicture) {
  state.store_shot("data:image/png;base64,OLD");
  state.set_shot_in_progress(true);
  shell.capture_result = Failure{"Not found monitor"};
  ::testing::internal::CaptureStderr();
  capture_shot(host, kNoWaits);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zrzut się nie udał: Not found monitor\n");
  // None of the overlay steps may stand between hide and show: the window comes back in the form
  // it had.
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"hide", "show"}));
  EXPECT_FALSE(state.shot_in_progress());
  // The page hears of it: the event, then get_shot rejected with the line's text; the earlier picture stays.
  EXPECT_EQ(shell.events, (std::vector<std::string>{"capture", "tesvo:shot"}));
  auto told = get_shot(state);
  ASSERT_FALSE(told.ok());
  EXPECT_EQ(told.error(), "Zrzut się nie udał: Not found monitor");
  EXPECT_EQ(state.take_shot(), "data:image/png;base64,OLD");
}

// Nobody asks for the first failure, so it is still waiting when the second capture succeeds. The
// new picture has to displace it, or get_shot would reject with the old text.
TEST_F(CaptureFixture, ASuccessfulCaptureAfterAFailureHandsOverThePicture) {
  state.set_shot_in_progress(true);
  shell.capture_result = Failure{"Not found monitor"};
  ::testing::internal::CaptureStderr();
  capture_shot(host, kNoWaits);
  ::testing::internal::GetCapturedStderr();
  shell.capture_result = MonitorShot{0, 0, 10, 10, "data:image/png;base64,NEW"};
  // The failed capture ended its cycle, so the second one needs the flag set again.
  state.set_shot_in_progress(true);
  capture_shot(host, kNoWaits);
  auto got = get_shot(state);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), "data:image/png;base64,NEW");
}

// With a cycle running, a window that is hidden or whose visibility is unknown is left alone. An
// unknown minimized state does not hold back the focus; it only leaves out unminimize.
TEST_F(CaptureFixture, WhileACycleRunsATriggerStartsNoCaptureAndOnlyBringsItsOverlayForward) {
  struct Case {
    bool busy;
    // nullopt makes the fake's answer to that question a failed one, which is different from a
    // plain false.
    std::optional<bool> visible, minimized;
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {true, true, false, {"set_focus"}},
      {true, true, std::nullopt, {"set_focus"}},
      {true, true, true, {"unminimize", "set_focus"}},  // a minimized overlay comes back; no second capture
      {true, false, false, {}},                         // hidden while the thread copies
      {true, std::nullopt, false, {}},                  // a failed visibility question
      {false, true, false, {"hide", "show"}},           // idle: a capture starts (and fails here)
  };
  for (const auto& c : cases) {
    FakeShell s;
    AppState st;
    st.set_shot_in_progress(c.busy);
    s.main.visible = c.visible;
    s.main.minimized = c.minimized;
    s.capture_result = Failure{"Not found monitor"};  // a started capture fails at once, inside the call
    ::testing::internal::CaptureStderr();
    begin_shot(Host{s, st}, kNoWaits);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.threads_started, c.busy ? 0 : 1);
    EXPECT_EQ(s.main.ops, c.ops) << "busy " << c.busy << " visible " << c.visible.value_or(false);
    // In the idle row the cycle begins and ends inside the call, because its capture fails, so the
    // flag is back to false. In the busy rows the running cycle must stay untouched. Both come
    // down to the row's busy value.
    EXPECT_EQ(st.shot_in_progress(), c.busy);
    EXPECT_EQ(std::count(s.events.begin(), s.events.end(), "capture"), c.busy ? 0 : 1);
  }
}

// The first trigger's capture succeeds and its cycle stays open, since nothing here calls
// show_editor. The other 99 triggers meet a running cycle and must start neither a thread nor a
// copy.
TEST_F(CaptureFixture, ABurstOfTriggersStartsExactlyOneCapture) {
  // Each capture hides the window first: a burst must not slip through while it is hidden.
  shell.main.visible = false;
  for (int i = 0; i < 100; i++) begin_shot(host, kNoWaits);
  EXPECT_EQ(shell.threads_started, 1);
  EXPECT_EQ(std::count(shell.events.begin(), shell.events.end(), "capture"), 1);
  EXPECT_TRUE(state.shot_in_progress());
}

// The copy itself succeeds, but its cycle is over by the time it returns. The picture is then not
// announced, so tesvo:shot is missing from the events, and nothing follows hide in the window's
// list.
TEST_F(CaptureFixture, ACycleEndedDuringTheCopyTurnsNoWindowIntoTheOverlay) {
  struct EndingShell : FakeShell {
    // Ends the cycle from inside the copy, after the window was hidden and before the result is
    // back. The base class still makes the copy and logs its event.
    struct EndingCapture : OneMonitorCapture {
      using OneMonitorCapture::OneMonitorCapture;
      AppState* state = nullptr;
      Result<platform::Screenshot> capture_monitor(const platform::MonitorArea& area,
                                                   platform::CaptureTimings* timings) override {
        state->set_shot_in_progress(false);  // the page crashed meanwhile and the editor came back
        return OneMonitorCapture::capture_monitor(area, timings);
      }
    } ending{*this};
    platform::ScreenCapture* screen_capture() override { return &ending; }
  } s;
  AppState st;
  // Must be set before capture_shot runs, because capture_monitor writes through this pointer.
  s.ending.state = &st;
  st.set_shot_in_progress(true);
  capture_shot(Host{s, st}, kNoWaits);
  EXPECT_EQ(s.main.ops, std::vector<std::string>{"hide"});
  EXPECT_EQ(s.events, std::vector<std::string>{"capture"});
}

// The cycle is looked at again after the event is sent. If it were not, prepare_show and the steps
// after it would turn the window back into the overlay just when the page has its editor again.
TEST_F(CaptureFixture, ACycleThePageEndsAsSoonAsItHasThePictureLeavesTheEditorAlone) {
  struct QuickPage : FakeShell {
    AppState* state = nullptr;
    // The flag changes inside the call that sends the event, so the cycle is already over when
    // capture_shot gets control back.
    void emit_event(const std::string& event, const Json& payload) override {
      FakeShell::emit_event(event, payload);
      if (event == "tesvo:shot") state->set_shot_in_progress(false);  // show_editor came back at once
    }
  } s;
  AppState st;
  s.state = &st;
  st.set_shot_in_progress(true);
  capture_shot(Host{s, st}, kNoWaits);
  // The first nine steps of a full overlay, up to the first physical_size. They come before the
  // event and therefore still run.
  const std::vector<std::string> before_the_page = {"hide",          "unminimize",       "unmaximize",
                                                    "no_min_size",   "no_decorations",   "no_shadow",
                                                    "always_on_top", "position -1920,0", "physical_size 1920x1080"};
  EXPECT_EQ(s.main.ops, before_the_page);
}

TEST_F(CaptureFixture, ACycleThatEndedLeavesTheWindowToTheOneBegunAfterIt) {
  // The page ends the cycle as soon as it has the picture, and a trigger at once begins the next one: the first
  // cycle's thread, still in its wait, must not turn the window into its overlay over the new cycle's.
  struct NextCycle : FakeShell {
    AppState* state = nullptr;
    void emit_event(const std::string& event, const Json& payload) override {
      FakeShell::emit_event(event, payload);
      if (event != "tesvo:shot") return;
      // Ending and beginning in one go leaves the flag true, so the flag alone cannot tell the two
      // cycles apart. Only the cycle number can.
      state->set_shot_in_progress(false);
      state->set_shot_in_progress(true);
    }
  } s;
  AppState st;
  s.state = &st;
  st.set_shot_in_progress(true);
  // Read before the capture and passed in, so that the thread keeps the number of its own cycle
  // even after a newer one has begun.
  const std::uint64_t first = st.shot_cycle();
  capture_shot(Host{s, st}, kNoWaits, first);
  // A full overlay ends with set_focus. Ending with physical_size shows that the old thread
  // stopped right after its event.
  EXPECT_EQ(s.main.ops.back(), "physical_size 1920x1080");
  // Each beginning raises the number by one, so the cycle begun inside emit_event is first + 1.
  EXPECT_TRUE(st.shot_cycle_runs(first + 1)) << "the new cycle is left running";

  // A failed copy ends only its own cycle.
  AppState later;
  later.set_shot_in_progress(true);
  const std::uint64_t old = later.shot_cycle();
  later.set_shot_in_progress(false);
  later.set_shot_in_progress(true);
  // The number is out of date by now, so this call must leave the newer cycle's flag as it is.
  later.end_shot_cycle(old);
  EXPECT_TRUE(later.shot_in_progress());
}

// Two monitors side by side, the left one at negative x, and a pointer the test places.
struct TwoMonitors : platform::ScreenCapture {
  Result<platform::PointerPosition> pointer = platform::PointerPosition{};
  std::vector<std::string> copied;
  Result<platform::PointerPosition> pointer_position() override { return pointer; }
  // Tries the left area, then the right one. The far edge is outside: the right monitor covers x
  // from 0 to 2559, so 2560 lies in neither area and gives the failure.
  Result<platform::MonitorArea> monitor_at(std::int32_t x, std::int32_t y) override {
    for (const platform::MonitorArea& area :
         {platform::MonitorArea{-1920, 0, 1920, 1080}, platform::MonitorArea{0, 0, 2560, 1440}})
      if (area.contains(x, y)) return area;
    return Failure{platform::kNotFoundMonitorText};
  }
  Result<platform::Screenshot> capture_monitor(const platform::MonitorArea& area, platform::CaptureTimings*) override {
    copied.push_back(std::to_string(area.x) + "," + std::to_string(area.y));
    return platform::Screenshot{area, "data:image/png;base64,AAAA"};
  }
};

// The pointer comes as fractions while monitors are looked up by whole numbers. -1.5 becomes -1
// and falls in the left monitor; 2559.9 becomes 2559, still inside the width of 2560. A failure to
// read the pointer is passed on with its own text.
TEST(CaptureMonitorUnderPointer, CopiesTheMonitorThePointerIsOverOrSaysWhyNot) {
  struct Case {
    Result<platform::PointerPosition> pointer;
    std::string want;  // "x,y WxH" of the copied monitor, else the failure's text
  };
  const Case cases[] = {
      {platform::PointerPosition{-0.5, 10.7}, "0,0 2560x1440"},  // a fraction goes toward zero: the right one
      {platform::PointerPosition{-1.5, 0}, "-1920,0 1920x1080"},
      {platform::PointerPosition{2559.9, 1439.9}, "0,0 2560x1440"},
      {platform::PointerPosition{2560, 0}, "Not found monitor"},
      {platform::PointerPosition{0, -1}, "Not found monitor"},
      {Failure{"the pointer is on another screen"}, "the pointer is on another screen"},
  };
  for (const auto& c : cases) {
    TwoMonitors screen;
    screen.pointer = c.pointer;
    auto shot = capture_monitor_under_pointer(&screen);
    const std::string got = shot ? std::to_string(shot.value().x) + "," + std::to_string(shot.value().y) + " " +
                                       std::to_string(shot.value().width) + "x" + std::to_string(shot.value().height)
                                 : shot.error();
    EXPECT_EQ(got, c.want);
    if (shot) {
      EXPECT_EQ(shot.value().data_url, "data:image/png;base64,AAAA");
    }
    EXPECT_EQ(screen.copied.size(), shot ? 1u : 0u);  // nothing is copied when no monitor is found
  }
  // A null screen capture is answered with a failure and is not dereferenced.
  EXPECT_EQ(capture_monitor_under_pointer(nullptr).error(), "no screen capture");
}

// The flag must stay false here. If it were set without a capture to end it, later triggers would
// find a cycle running and start nothing.
TEST_F(CaptureFixture, WithoutTheMainWindowNothingStarts) {
  shell.has_main = false;
  begin_shot(host, kNoWaits);
  EXPECT_TRUE(shell.events.empty());
  EXPECT_FALSE(state.shot_in_progress());
}

}  // namespace
}  // namespace tesvo
