/*
 * Sends commands by name with JSON arguments through dispatch_command and checks the reply caught
 * in answer, along with what the command did to the fake window, the state and the settings
 * services. Most tests share one fixture, in which a started capture fails at once. An Answer
 * keeps what it caught, so tests that make several calls reset it in between. The last test lets
 * two commands write real files in a temporary directory and asks which of them may be dragged
 * out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/commands.h"
#include "fake_session.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

using testing::Answer;
using testing::FakeShell;

// Gives each test a fresh shell, state and answer.
struct Fixture : ::testing::Test {
  FakeShell shell;
  AppState state;
  Answer answer;
  // new_shot's capture runs inside the call (the fake shell's threads do) and fails at once.
  Fixture() { shell.capture_result = Failure{"Not found monitor"}; }
  // A failed capture writes a line to stderr, which is caught here to keep the test output
  // readable. GoogleTest allows one stderr capture at a time, so TearDown has to end it before the
  // next test begins.
  void SetUp() override { ::testing::internal::CaptureStderr(); }
  void TearDown() override { ::testing::internal::GetCapturedStderr(); }
  // Returns whether the name belongs to a host command, not whether the command succeeded; that is
  // in answer. Without args the command gets an empty object.
  bool call(const std::string& name, Json args = Json::object()) {
    return dispatch_command(Host{shell, state}, Call{name, std::move(args), answer.responder()});
  }
};

// There is one place for a waiting picture, and handing it over empties that place. The next call
// is then rejected with the same text as before any capture.
TEST_F(Fixture, GetShotHandsAWaitingCaptureOverOnce) {
  ASSERT_TRUE(call("get_shot"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Brak zrzutu.");

  state.store_shot("data:image/png;base64,AAAA");
  state.store_shot("data:image/png;base64,BBBB");  // a newer capture replaces the older one
  answer = {};
  call("get_shot");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "data:image/png;base64,BBBB");
  answer = {};
  call("get_shot");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Brak zrzutu.");
}

TEST_F(Fixture, NamesAreMatchedExactly) {
  for (const char* name : {"Get_shot", "get_shot ", "get_shotx", "GET_SETTINGS", "", "new-shot", "event:listen"}) {
    answer = {};
    EXPECT_FALSE(call(name)) << name;
    EXPECT_FALSE(answer.answered) << name;  // the shell rejects, the host does nothing
  }
  EXPECT_EQ(command_not_found_text("get_shotx"), "command get_shotx not found");
}

struct ArgCase {
  const char* command;
  Json args;
  std::string rejection;  // empty: the arguments decode
};

// Keys are checked in the command's own order, and the first problem is the one reported.
// save_image with only a boolean ext is therefore rejected for its missing data, not for the type
// of ext. An array in place of the object counts as having no keys, and unknown keys are ignored.
TEST_F(Fixture, ArgumentsAreDecodedInTableOrderWithTextsNamingCommandAndKey) {
  const std::vector<ArgCase> cases = {
      {"copy_png", Json::object(),
       "invalid args `data` for command `copy_png`: command copy_png missing required key data"},
      {"copy_png",
       {{"data", 5}},
       "invalid args `data` for command `copy_png`: invalid type: integer `5`, expected a string"},
      {"copy_png", Json::array(),
       "invalid args `data` for command `copy_png`: command copy_png missing required key data"},
      {"save_image",
       {{"data", "AAAA"}},
       "invalid args `ext` for command `save_image`: command save_image missing required key ext"},
      {"save_image",
       {{"ext", true}},
       "invalid args `data` for command `save_image`: command save_image missing required key data"},
      {"temp_image",
       {{"data", "AAAA"}, {"ext", nullptr}},
       "invalid args `ext` for command `temp_image`: invalid type: null, expected a string"},
      {"set_autostart",
       {{"enabled", "true"}},
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
      {"set_autostart", Json::object(),
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
      {"set_shortcut",
       {{"shortcut", {"F8"}}},
       "invalid args `shortcut` for command `set_shortcut`: invalid type: sequence, expected a string"},
      {"set_shortcut", {{"shortcut", "F8"}, {"extra", 1}}, ""},
      {"set_autostart", {{"enabled", false}, {"unknown", "x"}}, ""},
      {"copy_png", {{"data", "AAAA"}}, "The image format could not be determined"},
  };
  // In the last row data is a string, so the arguments decode and the rejection comes from the
  // command's own work on the image.
  for (const auto& c : cases) {
    answer = {};
    ASSERT_TRUE(call(c.command, c.args)) << c.command;
    ASSERT_TRUE(answer.answered) << c.command;
    EXPECT_FALSE(answer.ok);
    if (c.rejection.empty())  // the body ran: without a shortcut service or autostart it fails its own way
      EXPECT_EQ(answer.value.get<std::string>().rfind("invalid args", 0), std::string::npos) << c.args.dump();
    else
      EXPECT_EQ(answer.value, c.rejection) << c.args.dump();
  }
}

// The settings commands answer null when the change took and the change's own text when it did not.
TEST_F(Fixture, SettingsCommandsResolveOnSuccessAndRejectWithTheReason) {
  testing::FakeShortcutService service;
  testing::FakeAutostart autostart;
  shell.shortcuts = &service;
  shell.autostart_setting = &autostart;
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("tesvo-settings-commands-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config);
  shell.config = config.string();
  // The service refuses this shortcut as already taken, which gives the rejected set_shortcut row
  // its text.
  service.taken = {"Alt+Shift+S"};
  const struct {
    const char* command;
    Json args;
    bool ok;
    Json value;
  } cases[] = {
      {"set_autostart", {{"enabled", true}}, true, nullptr},
      {"set_autostart", {{"enabled", false}}, true, nullptr},
      {"set_autostart", {{"enabled", false}}, false, "Nie udało się zmienić autostartu."},  // nothing to remove
      {"set_shortcut", {{"shortcut", "F8"}}, true, nullptr},
      {"set_shortcut", {{"shortcut", "Alt+Shift+S"}}, false, "Skrót Alt+Shift+S jest zajęty przez inny program."},
      {"set_shortcut", {{"shortcut", "F9"}}, false, "Nieznany skrót."},
  };
  // The rows run in order on the same services and build on each other. The second row switches
  // autostart off, so the same call in the third finds nothing to remove and fails.
  for (const auto& c : cases) {
    answer = {};
    ASSERT_TRUE(call(c.command, c.args)) << c.command;
    ASSERT_TRUE(answer.answered) << c.args.dump();
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args.dump() << ": " << answer.value.dump();
    EXPECT_EQ(answer.value, c.value) << c.command << " " << c.args.dump();
  }
  // Two refused changes came after F8, and neither may displace it.
  EXPECT_EQ(state.active_shortcut(), "F8");
  std::filesystem::remove_all(config);
}

// The calls carry no arguments, so some are rejected, yet they count as spawned all the same. The
// five other commands must leave the count at 4.
TEST_F(Fixture, AsynchronousCommandsRunOnTheWorkerPool) {
  for (const char* name : {"show_editor", "copy_png", "save_image", "temp_image"}) call(name);
  EXPECT_EQ(shell.spawned, 4);
  for (const char* name : {"new_shot", "get_shot", "get_settings", "set_shortcut", "set_autostart"}) call(name);
  EXPECT_EQ(shell.spawned, 4);
  EXPECT_EQ(shell.threads_started, 1);  // the capture has a thread of its own, not a place on the pool
}

TEST_F(Fixture, ATypeErrorDoesNotCopyAHugePayloadIntoTheText) {
  Json args = {{"data", "AAAA"}, {"ext", std::string(50'000'000, 'x')}};
  // data is checked before ext, so the error is about the integer 1 while 50,000,000 bytes lie
  // beside it in ext. The answer has to stay under 200 bytes.
  args["data"] = 1;
  call("save_image", args);
  EXPECT_LT(answer.value.get<std::string>().size(), 200u);
}

// Half a letter would make the text invalid UTF-8, which the JSON library by default refuses to
// serialise with an exception. The expected text keeps the 39 ASCII bytes and drops the split
// letter whole.
TEST_F(Fixture, AShortenedStringInATypeErrorIsCutBetweenCharacters) {
  // 39 ASCII bytes, then two-byte letters: the shortening would cut the first of them in half.
  const std::string long_text = std::string(39, 'a') + "ąąą";
  call("set_autostart", {{"enabled", long_text}});
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.value, "invalid args `enabled` for command `set_autostart`: invalid type: string \"" +
                              std::string(39, 'a') + "...\", expected a boolean");
}

// Only the cycle ends here; a stored picture that was not yet fetched stays in the state. Without
// a remembered place the window gets the default size and is centred.
TEST_F(Fixture, ShowEditorEndsTheCycleAndGivesTheEditorForm) {
  state.set_shot_in_progress(true);
  state.store_shot("kept");
  call("show_editor");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_FALSE(state.shot_in_progress());
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"not_always_on_top", "decorations", "shadow", "min_size 1040x700",
                                                      "size 1320x860", "center", "show", "set_focus"}));
  EXPECT_EQ(state.take_shot(), "kept");
}

TEST_F(Fixture, ShowEditorPutsTheEditorBackWhereItWasBeforeTheCapture) {
  state.set_shot_in_progress(true);
  // Tells the fake window that it has an earlier place to go back to. The single editor_place step
  // then replaces both size and center.
  shell.main.editor_place = true;
  call("show_editor");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(shell.main.ops, (std::vector<std::string>{"not_always_on_top", "decorations", "shadow", "min_size 1040x700",
                                                      "editor_place", "show", "set_focus"}));
}

// Not every failure counts: the one set for decorations is passed over and the steps go on. The
// failure of center ends the command with its text, so show and set_focus, whose own failure is
// also prepared, are not reached.
TEST_F(Fixture, ShowEditorStopsAtTheFirstFailingStep) {
  shell.main.failures["center"] = "centre failed";
  shell.main.failures["set_focus"] = "focus failed";
  shell.main.failures["decorations"] = "ignored";
  call("show_editor");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "centre failed");
  EXPECT_EQ(shell.main.ops.back(), "center");
}

// The cycle has to end even though there is no window to restore. A flag left set would keep later
// triggers from starting a capture.
TEST_F(Fixture, ShowEditorWithoutWindow) {
  shell.has_main = false;
  state.set_shot_in_progress(true);
  call("show_editor");
  EXPECT_EQ(answer.value, "Brak okna");
  EXPECT_FALSE(state.shot_in_progress());
}

TEST_F(Fixture, EveryCallIsAnsweredExactlyOnce) {
  for (const char* name : {"new_shot", "get_shot", "show_editor", "copy_png", "save_image", "temp_image",
                           "get_settings", "set_shortcut", "set_autostart"}) {
    // Without the reset, count would add up over the commands and the check for exactly one answer
    // would fail from the second name on.
    answer = {};
    EXPECT_TRUE(call(name));
    EXPECT_EQ(answer.count, 1) << name;
  }
}

}  // namespace
}  // namespace tesvo

namespace tesvo {
namespace {

// The two commands get the same data and extension but write to different directories, so only the
// command that wrote a file can make the difference.
TEST(DragOutFiles, OnlyTheFilesTempImageWroteCanBeDraggedOut) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tesvo-drag-out-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  testing::FakeShell shell;
  AppState state;
  shell.temp = (dir / "tmp").string();
  shell.pictures = (dir / "Obrazy").string();
  // Runs one command and returns the path it answered with. The answer is local, so each call
  // starts with a clear one.
  auto write = [&](const char* command) {
    testing::Answer answer;
    dispatch_command(Host{shell, state}, Call{command, {{"data", "aGVsbG8="}, {"ext", "png"}}, answer.responder()});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value.get<std::string>();
  };
  const std::string dragged = write("temp_image");
  const std::string saved = write("save_image");
  EXPECT_TRUE(is_drag_out_file(dragged));
  // The path has to match as a whole. A neighbour in the same directory, a trailing slash, a
  // missing first character and the empty path are all refused, and so is the file that save_image
  // really wrote.
  for (const std::string& other : {saved, (fs::path(dragged).parent_path() / "other.png").string(), dragged + "/",
                                   dragged.substr(1), std::string("/etc/passwd"), std::string()})
    EXPECT_FALSE(is_drag_out_file(other)) << other;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tesvo
