/*
 * Runs the start, close, page crash and second launch handlers against a fake shell whose windows
 * record calls by name in ops. The tests compare that list as a whole, so an extra call or a
 * changed order fails as surely as a missing one. AppState carries the shot-in-progress flag and
 * the stored shot; tests set the flag first and then check that the handler cleared it.
 */
#include <gtest/gtest.h>

#include "app/lifecycle.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

TEST(Lifecycle, OnlyAnExactTrayArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool tray;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/tesvo"}, false},
      {{"/usr/bin/tesvo", "--tray"}, true},
      {{"/usr/bin/tesvo", "x", "--tray", "y"}, true},
      {{"--tray"}, true},  // the program path is scanned too
      {{"tesvo", "--TRAY"}, false},
      {{"tesvo", "-tray"}, false},
      {{"tesvo", "--tray=1"}, false},
      {{"tesvo", " --tray"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(started_for_tray(c.args), c.tray) << ::testing::PrintToString(c.args);
}

TEST(Lifecycle, SetupShowsTheWindowUnlessForTheTray) {
  testing::FakeShell shell;
  AppState state;
  EXPECT_EQ(testing::failure_text(setup_host(Host{shell, state}, {"tesvo"})), std::nullopt);
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  // A fresh shell starts with no recorded calls, so an empty list shows that the tray start left
  // the window alone.
  testing::FakeShell tray;
  setup_host(Host{tray, state}, {"tesvo", "--tray"});
  EXPECT_TRUE(tray.main.ops.empty());
  EXPECT_EQ(tray.trays_built, 1);
}

TEST(Lifecycle, CloseHidesRestoresTheEditorFrameAndEndsTheCycle) {
  testing::FakeShell shell;
  AppState state;
  state.set_shot_in_progress(true);
  state.store_shot("waiting");
  // The failure set for hide must not stop the sequence: the four calls after it are still
  // expected, and so is the cleared flag.
  shell.main.failures["hide"] = "ignored";
  EXPECT_TRUE(handle_close_request(shell, state, shell.main));
  EXPECT_EQ(shell.main.ops,
            (std::vector<std::string>{"hide", "not_always_on_top", "decorations", "shadow", "min_size 1040x700"}));
  EXPECT_FALSE(state.shot_in_progress());
  // Closing ends the cycle but does not discard a shot that is already stored.
  EXPECT_EQ(state.take_shot(), "waiting");
}

TEST(Lifecycle, CloseOfAnotherWindowWithoutMain) {
  testing::FakeShell shell;
  // Without a main window there is no editor frame to restore, yet the cycle must still end.
  shell.has_main = false;
  AppState state;
  state.set_shot_in_progress(true);
  testing::FakeWindow other("other");
  EXPECT_TRUE(handle_close_request(shell, state, other));
  EXPECT_EQ(other.ops, std::vector<std::string>{"hide"});
  EXPECT_FALSE(state.shot_in_progress());
}

TEST(Lifecycle, APageCrashDuringACycleEndsItAndGivesBackTheEditorForm) {
  struct Case {
    bool busy;
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {true, {"not_always_on_top", "decorations", "shadow", "min_size 1040x700", "editor_place", "show", "set_focus"}},
      {false, {}},  // no cycle: the editor stays as it is
  };
  for (const auto& c : cases) {
    testing::FakeShell shell;
    shell.main.editor_place = true;
    AppState state;
    state.set_shot_in_progress(c.busy);
    handle_page_crash(Host{shell, state});
    EXPECT_EQ(shell.main.ops, c.ops);
    EXPECT_FALSE(state.shot_in_progress());
  }
}

TEST(Lifecycle, SecondLaunchBringsTheWindowForward) {
  testing::FakeShell shell;
  shell.main.failures["show"] = "ignored";
  // Here --tray does not keep the window hidden, unlike at the first start.
  handle_second_instance(shell, {"tesvo", "--tray"}, "/tmp");
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  testing::FakeShell none;
  none.has_main = false;
  handle_second_instance(none, {}, "");  // nothing to show, nothing breaks
}

}  // namespace
}  // namespace tesvo
