/*
 * Tests how the capture shortcut is read from its file, registered at start-up and changed later,
 * and how the autostart setting is switched. The fixture builds a host from a fake shell, shortcut
 * service and autostart, with a configuration folder of its own under the temporary directory. The
 * tests compare three places: the registration in the service, the active shortcut in the state
 * and the text in shortcut.txt. Tests that replace a working shortcut call
 * register_startup_shortcut first, since that is what makes one active.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/shortcut_settings.h"
#include "fake_session.h"
#include "fake_shell.h"

namespace tesvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeShortcutService;

// The host is declared after shell and state because members are built in that order and it is
// made from both. What a test changes in the shell later, such as its services or its
// configuration path, is seen through the host as well.
struct Settings : ::testing::Test {
  FakeShell shell;
  FakeShortcutService service;
  FakeAutostart autostart;
  AppState state;
  Host host{shell, state};
  fs::path folder;

  void SetUp() override {
    // The process id and the test name keep test programs that run at the same time out of each
    // other's folder. Whatever an earlier run left under the same name is removed first. The
    // folder is not created here, so a test can see whether the code under test creates it.
    folder = fs::temp_directory_path() / ("tesvo-settings-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    shell.config = (folder / "pl.tesvo.app").string();
    shell.shortcuts = &service;
    shell.autostart_setting = &autostart;
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path file() const { return fs::path(*shell.config) / "shortcut.txt"; }
  void save(const std::string& bytes) {
    // An output stream does not create missing folders, so this comes first. Binary mode keeps
    // "\n" and "\r\n" as given on Windows too, and the temporary stream is closed at the end of
    // its statement, so the bytes can be read back at once.
    fs::create_directories(*shell.config);
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // A missing file gives an empty string here, just like an empty file, so a test about absence
  // has to ask fs::exists.
  std::string saved() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> registrations() const {
    std::vector<std::string> out;
    // The match must be at position 0, so "unregister" entries are left out. The prefix with its
    // blank is nine characters: "register F8" gives "F8".
    for (const auto& l : service.log)
      if (l.rfind("register ", 0) == 0) out.push_back(l.substr(9));
    return out;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // Directory order is unspecified, so the result can be compared directly only where a single
    // entry is expected.
    for (const auto& e : fs::directory_iterator(*shell.config)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST(ShortcutChoice, OnlyTheFourTextsByteForByte) {
  for (const char* text : {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S", "F8"})
    EXPECT_TRUE(is_shortcut_choice(text)) << text;
  for (const char* text : {"f8", "printscreen", "Print Screen", "F8 ", " F8", "Alt + Shift + S", "Shift+Alt+S",
                           "Alt+Shift+s", "", "F8\n", "Ctrl+Shift+S+", "F9"})
    EXPECT_FALSE(is_shortcut_choice(text)) << '"' << text << '"';
  // The explicit length keeps the null byte in the string. A comparison that stopped at the null
  // would take this for "F8".
  EXPECT_FALSE(is_shortcut_choice(std::string("F8\0", 3)));
  EXPECT_FALSE(is_shortcut_choice(std::string(10'000'000, 'F')));
}

// Blanks are trimmed at both ends only, and what is left must be one of the choices as a whole:
// "F8 F8" keeps its inner blank and is refused. Bytes that are not valid UTF-8 are not trimmed
// away like blanks but make the content unusable.
TEST(ShortcutFile, ContentIsTrimmedOfUnicodeWhiteSpaceAndMustBeAChoice) {
  struct Case {
    std::string bytes;
    std::optional<std::string> choice;
  };
  // Some literals are split before "F8" because a hex escape takes in every hex digit that
  // follows: "\x80F8" would be read as one escape and not as a byte followed by two letters.
  const std::vector<Case> cases = {
      {"F8", "F8"},
      {"F8\n", "F8"},
      {"F8\r\n", "F8"},
      {"  Alt+Shift+S \t", "Alt+Shift+S"},
      {"\v\fCtrl+Shift+S\n\n", "Ctrl+Shift+S"},
      {"\xC2\x85PrintScreen\xC2\xA0", "PrintScreen"},  // U+0085, no-break space
      {"\xE3\x80\x80"
       "F8\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F",
       "F8"},  // ideographic space, line separator, ...
      {"\xE1\x9A\x80\xE2\x80\x80"
       "F8\xE2\x80\x8A",
       "F8"},  // U+1680, U+2000, U+200A
      {"f8", std::nullopt},
      {"Print Screen", std::nullopt},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"\xEF\xBB\xBF"
       "F8",
       std::nullopt},  // a byte-order mark is no white space
      {"\xE2\x80\x8B"
       "F8",
       std::nullopt},            // nor is a zero-width space
      {"F8\xFF", std::nullopt},  // not UTF-8
      {"\xC0\xA0"
       "F8",
       std::nullopt},                    // an overlong blank
      {"F8\xED\xA0\x80", std::nullopt},  // a surrogate
      {"F8\xE2\x80", std::nullopt},      // cut short
      {"F8\nF8", std::nullopt},
      {"F8 F8", std::nullopt},
      {std::string("F8\0", 3), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortcut_from_file_content(c.bytes), c.choice) << ::testing::PrintToString(c.bytes);
}

TEST(ShortcutFile, TheDefaultFollowsTheSnippingKey) {
  // True stands for a Print Screen key that is already in use, so the default moves to another
  // choice.
  EXPECT_EQ(default_shortcut(true), "Alt+Shift+S");
  EXPECT_EQ(default_shortcut(false), "PrintScreen");
}

TEST_F(Settings, ASavedChoiceIsReadAndAnythingElseGivesTheDefaultFromTheProbe) {
  // Both answers of the probe go through the same files, so a fallback that ignored the probe
  // would fail in one of the two rounds.
  for (bool kept : {true, false}) {
    service.print_kept = kept;
    const std::string fallback = kept ? "Alt+Shift+S" : "PrintScreen";
    fs::remove_all(folder);
    EXPECT_EQ(read_saved_shortcut(shell), fallback);  // missing file
    EXPECT_TRUE(fs::is_directory(*shell.config)) << "reading creates the folder";
    EXPECT_FALSE(fs::exists(file())) << "never the file";
    save(" F8\n");
    EXPECT_EQ(read_saved_shortcut(shell), "F8");
    save(
        "\xEF\xBB\xBF"
        "F8");
    EXPECT_EQ(read_saved_shortcut(shell), fallback);
    // The content is two bytes over the limit. Trimmed it would be "F8", so only the size check
    // can lead to the fallback.
    save("F8" + std::string(kShortcutFileLimit, ' '));  // valid, but too large to be read
    EXPECT_EQ(read_saved_shortcut(shell), fallback);
    fs::remove(file());
    // The path exists but cannot be read as a file, which must count the same as a missing one.
    fs::create_directory(file());  // a folder in its place
    EXPECT_EQ(read_saved_shortcut(shell), fallback);
  }
  // A file where the configuration folder should be, or no folder at all: the default.
  fs::remove_all(folder);
  // Only the parent is created. The configuration path itself then becomes a file, so no
  // shortcut.txt can exist below it.
  fs::create_directories(folder);
  std::ofstream(*shell.config) << "F8";
  service.print_kept = true;
  EXPECT_EQ(read_saved_shortcut(shell), "Alt+Shift+S");
  shell.config.reset();
  EXPECT_EQ(read_saved_shortcut(shell), "Alt+Shift+S");
}

TEST_F(Settings, StartUpFallsBackThroughTheFourChoicesInOrderWithoutSaving) {
  save("Ctrl+Shift+S");
  // The saved text is tried first and is taken. The list then starts from its head: PrintScreen is
  // taken too, Alt+Shift+S is free, and the search ends there without reaching F8.
  service.taken = {"Ctrl+Shift+S", "PrintScreen"};
  register_startup_shortcut(host);
  EXPECT_EQ(registrations(), (std::vector<std::string>{"Ctrl+Shift+S", "PrintScreen", "Alt+Shift+S"}));
  EXPECT_EQ(state.active_shortcut(), "Alt+Shift+S");
  // The file keeps the user's choice although another shortcut is working, so a later start can
  // try it again. This is why the settings carry "shortcut" and "active" as separate values.
  EXPECT_EQ(saved(), "Ctrl+Shift+S");
  Json settings = get_settings(host);
  EXPECT_EQ(settings["shortcut"], "Ctrl+Shift+S");
  EXPECT_EQ(settings["active"], "Alt+Shift+S");

  FakeShortcutService all_taken;
  all_taken.taken = {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S", "F8"};
  shell.shortcuts = &all_taken;
  register_startup_shortcut(host);
  // The first start left Alt+Shift+S active, so this also shows that a start where nothing can be
  // registered clears the old text.
  EXPECT_EQ(state.active_shortcut(), "");
  // Five attempts with two log entries each give 10. Ctrl+Shift+S is among them twice, once as the
  // saved text and once as a member of the list.
  EXPECT_EQ(all_taken.log.size(), 10u) << "the saved one, then each of the four, each after an unregistration";
}

TEST_F(Settings, GetSettingsGivesItsKeysInOrder) {
  service.print_kept = true;
  autostart.present = true;
  register_startup_shortcut(host);
  const Json settings = get_settings(host);
  // The whole text is compared because looking up single keys would not notice a changed order.
  EXPECT_EQ(settings.dump(),
            R"({"shortcut":"Alt+Shift+S","active":"Alt+Shift+S","choices":["PrintScreen","Alt+Shift+S",)"
            R"("Ctrl+Shift+S","F8"],"autostart":true,"snipping":true})");
  // Without the services: no autostart, the snipping key counted as on, nothing active.
  FakeShell bare;
  AppState fresh;
  EXPECT_EQ(get_settings(Host{bare, fresh}).dump(),
            R"({"shortcut":"Alt+Shift+S","active":"","choices":["PrintScreen",)"
            R"("Alt+Shift+S","Ctrl+Shift+S","F8"],"autostart":false,"snipping":true})");
}

TEST_F(Settings, SetShortcutRegistersThenSavesExactlyTheText) {
  save("F8");
  register_startup_shortcut(host);
  EXPECT_EQ(testing::failure_text(set_shortcut(host, "Ctrl+Shift+S")), std::nullopt);
  EXPECT_EQ(saved(), "Ctrl+Shift+S");
  EXPECT_EQ(state.active_shortcut(), "Ctrl+Shift+S");
  EXPECT_EQ(service.registered, "Ctrl+Shift+S");
  // The active one again: unregistered, registered and written again.
  service.log.clear();
  EXPECT_EQ(testing::failure_text(set_shortcut(host, "Ctrl+Shift+S")), std::nullopt);
  EXPECT_EQ(service.log, (std::vector<std::string>{"unregister", "register Ctrl+Shift+S"}));
  EXPECT_EQ(files(), std::vector<std::string>{"shortcut.txt"}) << "no temporary file is left";
}

TEST_F(Settings, SetShortcutRefusesOtherTextsAndChangesNothing) {
  save("F8");
  register_startup_shortcut(host);
  service.log.clear();
  for (const std::string& text :
       {std::string("f8"), std::string("Alt+Shift+S "), std::string(""), std::string(1'000'000, 'x')}) {
    EXPECT_EQ(testing::failure_text(set_shortcut(host, text)), "Nieznany skrót.");
  }
  // The empty log shows that the text is checked before the working shortcut is released. In the
  // other order a refused text could cost the user the shortcut that worked.
  EXPECT_TRUE(service.log.empty());
  EXPECT_EQ(state.active_shortcut(), "F8");
  EXPECT_EQ(saved(), "F8");
}

TEST_F(Settings, AnUnregistrationFailureIsTheServicesTextAndKeepsTheActiveShortcut) {
  register_startup_shortcut(host);
  const std::string before = state.active_shortcut();
  service.unregister_error = "cannot ungrab";
  EXPECT_EQ(testing::failure_text(set_shortcut(host, "F8")), "cannot ungrab");
  EXPECT_EQ(state.active_shortcut(), before);
  // Start-up does not save its choice, and the failed change ended before the writing step, so no
  // file has come into being.
  EXPECT_FALSE(fs::exists(file()));
}

// After any refusal the shortcut that was working still works, and a new one is active only once it is saved.
TEST(SetShortcut, ARefusalKeepsTheWorkingShortcutAndTheFileAndTheActiveOneAgree) {
  // Where the new choice would be saved. With FileIsAFolder a directory stands at the path of
  // shortcut.txt and the write fails; with Unknown the shell has no configuration path when the
  // request is made.
  enum class Config { Writable, FileIsAFolder, Unknown };
  // Two sets of taken shortcuts are needed because the first decides what start-up makes active
  // and the second whether the request can be registered. With different sets a row can begin on a
  // fallback or with nothing working at all.
  struct Case {
    const char* what;
    std::optional<std::string> saved;      // shortcut.txt at start
    std::set<std::string> taken_at_start;  // held elsewhere when the program started
    std::set<std::string> taken_at_call;   // held elsewhere when the page asks
    Config config;
    std::string request;
    std::string answer;                      // "" for success; a prefix of the error text otherwise
    std::string active;                      // the shortcut working afterwards
    std::optional<std::string> saved_after;  // shortcut.txt afterwards (none: no such file)
  };
  const std::string held = " jest zajęty przez inny program.";
  // In the third row F8 is taken at start, so PrintScreen from the head of the list becomes
  // active. F8 is free again at the call, yet the refusal returns to PrintScreen, the one that was
  // working. Only with nothing active, as in the fourth row, is the saved F8 tried.
  const std::vector<Case> cases = {
      {"on the fallback, a held request keeps the fallback",
       "PrintScreen",
       {"PrintScreen"},
       {"PrintScreen", "F8"},
       Config::Writable,
       "F8",
       "Skrót F8" + held,
       "Alt+Shift+S",
       "PrintScreen"},
      {"on the saved one, a held request keeps it",
       "F8",
       {},
       {"Ctrl+Shift+S"},
       Config::Writable,
       "Ctrl+Shift+S",
       "Skrót Ctrl+Shift+S" + held,
       "F8",
       "F8"},
      {"on the fallback with the saved one free again, the fallback stays",
       "F8",
       {"F8"},
       {"Ctrl+Shift+S"},
       Config::Writable,
       "Ctrl+Shift+S",
       "Skrót Ctrl+Shift+S" + held,
       "PrintScreen",
       "F8"},
      {"nothing working: the saved one is tried again",
       "F8",
       {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S", "F8"},
       {"Ctrl+Shift+S"},
       Config::Writable,
       "Ctrl+Shift+S",
       "Skrót Ctrl+Shift+S" + held,
       "F8",
       "F8"},
      {"a file that cannot be written keeps the working one",
       std::nullopt,
       {},
       {},
       Config::FileIsAFolder,
       "F8",
       "",
       "PrintScreen",
       std::nullopt},
      {"no configuration folder keeps the working one",
       std::nullopt,
       {},
       {},
       Config::Unknown,
       "Alt+Shift+S",
       "unknown path",
       "PrintScreen",
       std::nullopt},
      {"nothing working and no file written: still nothing",
       std::nullopt,
       {"PrintScreen", "Alt+Shift+S", "Ctrl+Shift+S", "F8"},
       {},
       Config::FileIsAFolder,
       "F8",
       "",
       "",
       std::nullopt},
      {"a free request is saved and active",
       "F8",
       {},
       {},
       Config::Writable,
       "Ctrl+Shift+S",
       "",
       "Ctrl+Shift+S",
       "Ctrl+Shift+S"},
  };
  const fs::path root = fs::temp_directory_path() / ("tesvo-set-shortcut-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with an empty folder and, below, with new fakes and a new state, so no
    // registration or file carries over from the row before.
    fs::remove_all(root);
    const fs::path config = root / "pl.tesvo.app";
    const fs::path file = config / "shortcut.txt";
    fs::create_directories(config);
    if (c.saved) std::ofstream(file, std::ios::binary) << *c.saved;
    // Rows of this kind have no saved text, so no file is in the way of the directory.
    if (c.config == Config::FileIsAFolder) fs::create_directories(file);
    FakeShell shell;
    FakeShortcutService service;
    AppState state;
    Host host{shell, state};
    shell.config = config.string();
    shell.shortcuts = &service;
    service.taken = c.taken_at_start;
    register_startup_shortcut(host);
    service.taken = c.taken_at_call;
    // Taken away only after start-up, so that start-up runs as usual and just the saving step
    // lacks a path.
    if (c.config == Config::Unknown) shell.config.reset();

    const auto answer = testing::failure_text(set_shortcut(host, c.request));
    // The wording of a system error differs between platforms, so only the part that introduces
    // its number is looked for.
    if (c.config == Config::FileIsAFolder) {
      ASSERT_TRUE(answer);
      EXPECT_NE(answer->find(" (os error "), std::string::npos) << *answer;
    } else if (c.answer.empty()) {
      EXPECT_EQ(answer, std::nullopt);
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(state.active_shortcut(), c.active);
    // The service and the state must name the same shortcut, or both be empty. A rollback that
    // restored only one of them would fail here.
    EXPECT_EQ(service.registered.empty() ? std::string() : service.registered, c.active);
    if (!c.active.empty()) {
      EXPECT_TRUE(service.on_press) << "the working shortcut still starts a capture";
    }
    if (c.config != Config::FileIsAFolder) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // Reading a missing file gives no bytes, the same as an empty one, so existence is asked
      // separately to tell the two apart.
      EXPECT_EQ(fs::exists(file) ? std::optional<std::string>(bytes.str()) : std::nullopt, c.saved_after);
    } else {
      EXPECT_TRUE(fs::is_directory(file));
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(config)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"shortcut.txt"}) << "no temporary file is left";
    }
  }
  // This test has no fixture and so no TearDown to clear the folder.
  fs::remove_all(root);
}

TEST_F(Settings, AutostartPresenceIsTheSetting) {
  // Switching off what is not on is an error, whereas switching on twice in a row succeeds.
  EXPECT_EQ(testing::failure_text(set_autostart(host, false)), "Nie udało się zmienić autostartu.");
  EXPECT_EQ(testing::failure_text(set_autostart(host, true)), std::nullopt);
  EXPECT_EQ(testing::failure_text(set_autostart(host, true)), std::nullopt);
  // A relative path would depend on the working directory of whatever launches the program.
  EXPECT_TRUE(fs::path(autostart.program).is_absolute());
  EXPECT_EQ(get_settings(host)["autostart"], true);
  EXPECT_EQ(testing::failure_text(set_autostart(host, false)), std::nullopt);
  EXPECT_EQ(get_settings(host)["autostart"], false);
  autostart.refuse = true;
  EXPECT_EQ(testing::failure_text(set_autostart(host, true)), "Nie udało się zmienić autostartu.");
}

TEST_F(Settings, APressOfTheRegisteredShortcutIsACaptureTrigger) {
  register_startup_shortcut(host);
  ASSERT_TRUE(service.on_press);
  // A cycle on screen: the trigger only focuses the window, so no capture thread starts here.
  state.set_shot_in_progress(true);
  service.on_press();
  EXPECT_EQ(shell.main.ops, std::vector<std::string>{"set_focus"});
  // The release that follows a press must not trigger again, so the list stays at one entry.
  handle_shortcut_event(host, ShortcutEventState::Released);
  EXPECT_EQ(shell.main.ops.size(), 1u);
}

}  // namespace
}  // namespace tesvo
