/*
 * Exercises private folders, sockets made inside them, the instance lock and the check of a
 * socket's peer, all on the real file system. Folder tests open a handle first and pass it to the
 * calls that clean up, listen or connect, then look at the disk by path to see where the effect
 * landed. Refused folders are recognised by their error text. Cases that need a second user are
 * skipped unless the tests run as root.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace tesvo::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder. The process id and the test name are both in the path,
// so test programs running side by side do not delete each other's files.
struct PrivateFolder : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("tesvo-private-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Uses lstat so that a link reports its own mode, not its target's. A path that cannot be read
  // gives 0, which matches none of the modes expected here.
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Success gives an empty string, so comparing with a message also proves that the call failed.
  static std::string error_of(const Result<std::shared_ptr<OpenFolder>>& r) { return r ? std::string() : r.error(); }
  // Puts the error in place of the path, so a failed open shows its reason in the mismatch.
  static std::string path_of(const Result<std::shared_ptr<OpenFolder>>& r) { return r ? r.value()->path() : r.error(); }
  // Returns null after recording a failure; callers assert on the result before they dereference
  // it.
  static std::shared_ptr<OpenFolder> opened(const fs::path& p) {
    auto r = open_private_folder(p.string());
    EXPECT_TRUE(r.ok()) << error_of(r);
    return r ? r.value() : nullptr;
  }
};

TEST_F(PrivateFolder, IsCreatedForTheUserAloneWhateverTheUmask) {
  // With a umask of 0 the system removes no permission bits, so the 0700 expected below has to
  // come from the code that makes the folder.
  const mode_t old = ::umask(0);
  auto made = open_private_folder((dir / "Tesvo").string());
  ::umask(old);
  ASSERT_TRUE(made.ok()) << error_of(made);
  EXPECT_EQ(path_of(made), (dir / "Tesvo").string());
  EXPECT_EQ(mode_of(dir / "Tesvo"), 0700u);
  EXPECT_TRUE(open_private_folder((dir / "Tesvo").string()).ok());  // and used again as it is
}

TEST_F(PrivateFolder, AFolderThatIsNotPrivatelyOursIsRefused) {
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  // Access for the group alone is enough to be refused, even with nothing granted to others.
  fs::create_directory(dir / "group");
  ::chmod((dir / "group").c_str(), 0750);
  // The target would pass by itself, so the refusal of "link" can only come from its being a link.
  fs::create_directory(dir / "target");
  ::chmod((dir / "target").c_str(), 0700);
  fs::create_directory_symlink(dir / "target", dir / "link");
  std::ofstream(dir / "file") << "x";
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"open", "is open to other users"},
      {"group", "is open to other users"},
      {"link", "is not a real folder (a link or a file)"},
      {"file", "is not a real folder (a link or a file)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(open_private_folder((dir / c.name).string())),
              "the folder " + (dir / c.name).string() + " " + c.why);
  EXPECT_EQ(mode_of(dir / "open"), 0777u);  // refused, not changed
  // rfind with position 0 gives 0 only if the text starts with the prefix. The system's own reason
  // follows the colon and is not compared.
  EXPECT_EQ(error_of(open_private_folder((dir / "missing" / "Tesvo").string()))
                .rfind("the folder " + (dir / "missing" / "Tesvo").string() + " cannot be created: ", 0),
            0u);
}

TEST_F(PrivateFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(dir / "theirs");
  ::chmod((dir / "theirs").c_str(), 0700);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(error_of(open_private_folder((dir / "theirs").string())),
            "the folder " + (dir / "theirs").string() + " belongs to another user");
}

// Puts environment variables back when the scope ends, also when an assertion or a skip leaves the
// test early. A variable that was not set is kept as nullopt and unset again, which is different
// from restoring it as empty.
struct SavedEnvironment {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv.
      saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~SavedEnvironment() {
    for (auto& [n, v] : saved) {
      if (v)
        ::setenv(n.c_str(), v->c_str(), 1);
      else
        ::unsetenv(n.c_str());
    }
  }
};

TEST_F(PrivateFolder, RuntimeFolderPrefersXdgRuntimeDirElseAPerUserFolderInTheTemporaryFolder) {
  SavedEnvironment keep{"XDG_RUNTIME_DIR", "TMPDIR"};
  ::chmod(dir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  auto in_runtime = open_private_runtime_folder();
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", dir.c_str(), 1);
  auto in_tmp = open_private_runtime_folder();
  EXPECT_EQ(path_of(in_runtime), (dir / "Tesvo").string());
  // The fallback name carries the user id, for example Tesvo-1000 for user 1000, so users who
  // share a temporary folder get separate ones.
  EXPECT_EQ(path_of(in_tmp), (dir / ("Tesvo-" + std::to_string(::geteuid()))).string());
}

TEST_F(PrivateFolder, ARuntimeFolderThatIsNotTheUsersOwnIsRefused) {
  SavedEnvironment keep{"XDG_RUNTIME_DIR"};
  ::chmod(dir.c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The message names the runtime folder itself: it is checked before Tesvo is created inside it,
  // as the next check confirms.
  EXPECT_EQ(error_of(open_private_runtime_folder()), "the runtime folder " + dir.string() + " is open to other users");
  EXPECT_FALSE(fs::exists(dir / "Tesvo"));
  if (::geteuid() != 0) GTEST_SKIP() << "a runtime folder of another user needs root";
  // As after a plain su: root with another user's runtime folder, which that user may fill as they like.
  ::chmod(dir.c_str(), 0700);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_EQ(error_of(open_private_runtime_folder()), "the runtime folder " + dir.string() + " belongs to another user");
  EXPECT_FALSE(fs::exists(dir / "Tesvo"));
}

TEST_F(PrivateFolder, OnlyTheProgramsOwnOldFilesAreRemoved) {
  auto file = [&](const char* name) {
    std::ofstream(dir / name) << "x";
    return dir / name;
  };
  ::chmod(dir.c_str(), 0700);
  // One hour past the 24-hour limit used below, so the running time of the test cannot change the
  // outcome.
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(25);
  // Both files are old enough, but only the first has the program's prefix; tesvo-2.png below has
  // the prefix but is new.
  for (const char* name : {"tesvo-1.png", "other.png"}) fs::last_write_time(file(name), day_ago);
  file("tesvo-2.png");
  fs::path outside = dir / "outside";
  fs::create_directory(outside);
  // An old file with the right prefix one level down, which would vanish if the clean-up went into
  // subfolders or followed the link made next.
  fs::last_write_time(file("outside/tesvo-3.png"), day_ago);
  fs::create_symlink(outside / "tesvo-3.png", dir / "tesvo-link.png");
  fs::create_directory(dir / "tesvo-folder");
  fs::last_write_time(dir / "tesvo-folder", day_ago);

  auto folder = opened(dir);
  ASSERT_TRUE(folder);
  EXPECT_EQ(remove_old_files(*folder, std::chrono::hours(24)), 1);
  EXPECT_FALSE(fs::exists(dir / "tesvo-1.png"));
  for (const char* kept : {"other.png", "tesvo-2.png", "outside/tesvo-3.png", "tesvo-folder"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  // fs::exists follows links, so the link itself needs its own check.
  EXPECT_TRUE(fs::is_symlink(dir / "tesvo-link.png"));
}

// Whoever owns the folder above may swap a link in for the checked folder; the work goes on in the folder
// that was checked, never where the link points (there: another user's saved exports).
TEST_F(PrivateFolder, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  const fs::path checked = dir / "Tesvo", moved = dir / "Tesvo-moved", victim = dir / "exports";
  auto folder = opened(checked);
  ASSERT_TRUE(folder);
  fs::create_directory(victim);
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(25);
  std::ofstream(victim / "tesvo-1.png") << "saved";
  fs::last_write_time(victim / "tesvo-1.png", day_ago);
  std::ofstream(checked / "tesvo-old.png") << "old";
  fs::last_write_time(checked / "tesvo-old.png", day_ago);
  // The open handle stays with the directory under its new name, while the old path soon names a
  // link to the victim folder.
  fs::rename(checked, moved);
  fs::create_directory_symlink(victim, checked);

  // Both folders hold an old file with the prefix, so the count alone does not tell which one
  // went; the next two checks do.
  EXPECT_EQ(remove_old_files(*folder, std::chrono::hours(24)), 1);
  EXPECT_TRUE(fs::exists(victim / "tesvo-1.png"));
  EXPECT_FALSE(fs::exists(moved / "tesvo-old.png"));
  // Files and sockets made through the folder's short path land in the checked folder too.
  std::ofstream(folder->reach() + "/tesvo-new.png") << "new";
  EXPECT_TRUE(fs::exists(moved / "tesvo-new.png"));
  auto listening = listen_in_folder(*folder, "socket");
  ASSERT_TRUE(listening) << listening.error();
  const int listener = listening.value();
  EXPECT_TRUE(fs::is_socket(moved / "socket"));
  EXPECT_FALSE(fs::exists(victim / "socket"));
  EXPECT_TRUE(remove_in_folder(*folder, "tesvo-new.png"));
  EXPECT_FALSE(fs::exists(moved / "tesvo-new.png"));
  ::close(listener);
}

TEST_F(PrivateFolder, ASocketInAFolderWithALongPathListensAndIsReached) {
  // Longer than a socket address can hold (107 bytes).
  fs::path deep = dir;
  while (deep.string().size() < 150) deep /= "a-rather-long-folder-name";
  fs::create_directories(deep);
  auto folder = opened(deep / "Tesvo");
  ASSERT_TRUE(folder);
  // The 30 is one slash plus the 29 characters of the socket name, so the full path could not fit
  // in the 108 bytes of sun_path.
  ASSERT_GT(folder->path().size() + 30, 108u);
  auto listening = listen_in_folder(*folder, "pl.tesvo.app-0123456789abcdef");
  ASSERT_TRUE(listening) << listening.error();
  const int listener = listening.value();
  auto again = opened(deep / "Tesvo");  // as a second launch opens it
  // One thread can play both sides because a connection to a listening socket completes in its
  // queue, before accept is called.
  const int client = connect_in_folder(*again, "pl.tesvo.app-0123456789abcdef");
  ASSERT_GE(client, 0);
  const int server = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(server, 0);
  EXPECT_TRUE(peer_is_this_user(server));
  EXPECT_EQ(connect_in_folder(*again, "nobody-listens"), -1);
  ::close(server);
  ::close(client);
  ::close(listener);
}

TEST_F(PrivateFolder, TheInstanceLockIsHeldByOneAndCarriesItsRecord) {
  auto first_opened = InstanceLock::open((dir / "instance.lock").string());
  // Opening does not take the lock, so a second holder of the file can read the record while the
  // first keeps the lock.
  auto second_opened = InstanceLock::open((dir / "instance.lock").string());
  ASSERT_TRUE(first_opened) << first_opened.error();
  ASSERT_TRUE(second_opened) << second_opened.error();
  std::unique_ptr<InstanceLock> first = std::move(first_opened).value();
  std::unique_ptr<InstanceLock> second = std::move(second_opened).value();
  EXPECT_TRUE(first->try_take());
  EXPECT_EQ(second->record(), "");
  first->set_record("/run/user/1000/Tesvo/pl.tesvo.app-0123");
  EXPECT_EQ(second->record(), "/run/user/1000/Tesvo/pl.tesvo.app-0123");
  // Another process: the lock is per open file, so a child's own opening shows whether it is free.
  auto taken_elsewhere = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      auto mine = InstanceLock::open((dir / "instance.lock").string());
      ::_exit(mine && mine.value()->try_take() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True means that the child got the lock, so it was free. The child's exit gives it up again.
    return WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(taken_elsewhere());
  // Destroying the first object must release the lock; the second is still open but never took it.
  first.reset();
  EXPECT_TRUE(taken_elsewhere());
}

TEST_F(PrivateFolder, APeerIsKnownByItsUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peer_is_this_user(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  // An invalid descriptor counts as a stranger instead of passing.
  EXPECT_FALSE(peer_is_this_user(-1));

  if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to switch users";
  // A listener in a folder anyone may enter, and a client that runs as another user.
  ::chmod(dir.c_str(), 0777);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "socket").string();
  // Strictly less leaves room for the terminating null that strcpy writes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Forking after listen means that the child cannot try to connect too early.
  const pid_t child = ::fork();
  if (child == 0) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The group has to change first: once setuid has given up root, setgid would no longer be
    // allowed.
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char byte;
    if (ok) [[maybe_unused]]
      ssize_t n = ::read(s, &byte, 1);  // until the listener has looked
    ::_exit(ok ? 0 : 1);
  }
  pollfd waiting{listener, POLLIN, 0};
  // The time limit keeps a child that failed to switch users or connect from leaving accept
  // waiting forever.
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the other user's client never connected";
  const int connection = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  EXPECT_FALSE(peer_is_this_user(connection));
  ::close(connection);
  ::close(listener);
  // Closing the connection above ends the child's read. Waiting for the child before that would
  // leave both processes blocked.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tesvo::platform
