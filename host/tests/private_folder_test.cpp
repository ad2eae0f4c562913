/*
 * Checks on the real file system, and with real sockets, that the platform code keeps folders and
 * connections to the current user. The fixture gives each test an empty directory and removes it
 * afterwards. Cases involving another user need root to change owner or identity, and are skipped
 * without it.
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

#include "platform/platform.h"

namespace tesvo::platform {
namespace {

namespace fs = std::filesystem;

struct PrivateFolder : ::testing::Test {
  // The process id and test name keep parallel runs and other tests out of this directory.
  fs::path dir = fs::temp_directory_path() / ("tesvo-private-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    // lstat does not follow links, so a link reports its own mode. 0 stands for a path that cannot
    // be examined.
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Alternative 0 holds the folder's path and alternative 1 the reason for refusal.
  static std::string error_of(const FolderOrError& r) { return r.index() == 1 ? std::get<1>(r) : std::string(); }
};

TEST_F(PrivateFolder, IsCreatedForTheUserAloneWhateverTheUmask) {
  // With a umask of 0 nothing trims the mode, so the 0700 seen below must come from private_folder
  // itself. The old value is put back before the first ASSERT, which could leave the test early.
  const mode_t old = ::umask(0);
  auto made = private_folder((dir / "Tesvo").string());
  ::umask(old);
  ASSERT_EQ(made.index(), 0u) << error_of(made);
  EXPECT_EQ(std::get<0>(made), (dir / "Tesvo").string());
  EXPECT_EQ(mode_of(dir / "Tesvo"), 0700u);
  EXPECT_EQ(private_folder((dir / "Tesvo").string()).index(), 0u);  // and used again as it is
}

TEST_F(PrivateFolder, AFolderThatIsNotPrivatelyOursIsRefused) {
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  fs::create_directory(dir / "group");
  ::chmod((dir / "group").c_str(), 0750);
  fs::create_directory(dir / "target");
  ::chmod((dir / "target").c_str(), 0700);
  // The target is private and ours, so being a link is the only ground for refusing this one.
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
    EXPECT_EQ(error_of(private_folder((dir / c.name).string())), "the folder " + (dir / c.name).string() + " " + c.why);
  EXPECT_EQ(mode_of(dir / "open"), 0777u);  // refused, not changed
  // rfind with position 0 tests for a prefix, leaving the system's own reason after it open. A
  // missing parent is an error and is not created.
  EXPECT_EQ(error_of(private_folder((dir / "missing" / "Tesvo").string())).rfind("the folder " + (dir / "missing" / "Tesvo").string() + " cannot be created: ", 0), 0u);
}

TEST_F(PrivateFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(dir / "theirs");
  ::chmod((dir / "theirs").c_str(), 0700);
  // The mode is already 0700, which leaves the owner as the only thing wrong.
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(error_of(private_folder((dir / "theirs").string())), "the folder " + (dir / "theirs").string() + " belongs to another user");
}

TEST_F(PrivateFolder, RuntimeFolderPrefersXdgRuntimeDirElseAPerUserFolderInTheTemporaryFolder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  // Copied to strings because the pointers from getenv may not survive the setenv calls below.
  const std::string saved_runtime = runtime ? runtime : "", saved_tmp = tmp ? tmp : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  auto in_runtime = private_runtime_folder();
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", dir.c_str(), 1);
  auto in_tmp = private_runtime_folder();
  // Restored before the expectations. XDG_RUNTIME_DIR needs no else branch, as it is already unset
  // here, while TMPDIR still holds the test's value.
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  if (tmp) ::setenv("TMPDIR", saved_tmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(in_runtime, FolderOrError(std::in_place_index<0>, (dir / "Tesvo").string()));
  EXPECT_EQ(in_tmp, FolderOrError(std::in_place_index<0>, (dir / ("Tesvo-" + std::to_string(::geteuid()))).string()));
}

TEST_F(PrivateFolder, OnlyTheProgramsOwnOldFilesAreRemoved) {
  auto file = [&](const char* name) {
    std::ofstream(dir / name) << "x";
    return dir / name;
  };
  // One hour past the 24-hour limit used below.
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const char* name : {"tesvo-1.png", "other.png"}) fs::last_write_time(file(name), day_ago);
  file("tesvo-2.png");
  fs::path outside = dir / "outside";
  fs::create_directory(outside);
  fs::last_write_time(file("outside/tesvo-3.png"), day_ago);
  // The link's name fits and its target is old, yet both the link and the target must stay.
  fs::create_symlink(outside / "tesvo-3.png", dir / "tesvo-link.png");
  fs::create_directory(dir / "tesvo-folder");
  fs::last_write_time(dir / "tesvo-folder", day_ago);

  // Only tesvo-1.png is an old regular file with a fitting name directly in the folder. Each other
  // entry misses at least one of these conditions.
  EXPECT_EQ(remove_old_files(dir.string(), std::chrono::hours(24)), 1);
  EXPECT_FALSE(fs::exists(dir / "tesvo-1.png"));
  for (const char* kept : {"other.png", "tesvo-2.png", "outside/tesvo-3.png", "tesvo-folder"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(dir / "tesvo-link.png"));
  EXPECT_EQ(remove_old_files((dir / "missing").string(), std::chrono::hours(24)), 0);
}

TEST_F(PrivateFolder, APeerIsKnownByItsUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // This process made both ends, so the peer is the same user. The -1 below shows that a failed
  // lookup counts as a stranger.
  EXPECT_TRUE(peer_is_this_user(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(peer_is_this_user(-1));

  if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to switch users";
  // A listener in a folder anyone may enter, and a client that runs as another user.
  ::chmod(dir.c_str(), 0777);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "socket").string();
  // sun_path is a fixed array, and strcpy also needs room for the closing null.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener, 1), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Both come before connect, so that the connection is made as the other user.
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char byte;
    if (ok) [[maybe_unused]] ssize_t n = ::read(s, &byte, 1);  // until the listener has looked
    ::_exit(ok ? 0 : 1);
  }
  // Waiting with a limit keeps accept from blocking forever when the child fails to connect.
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the other user's client never connected";
  const int connection = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  EXPECT_FALSE(peer_is_this_user(connection));
  ::close(connection);
  ::close(listener);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit status 0 confirms that the child really switched user before it connected, so the refusal
  // above was tested against another user.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tesvo::platform
