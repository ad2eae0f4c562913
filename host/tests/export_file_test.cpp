/*
 * Runs write_export_file in a fresh folder under /tmp and checks the name, bytes, permissions and
 * error text it gives. Most tests pass a fixed time, so that the full path can be expected
 * exactly; one uses the real clock and compares it with readings taken before and after. The kill
 * test forks a child that dies inside the write, and the parent then looks at what is left in the
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/export_file.h"

namespace tesvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters with the name it chose, so the pattern must be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/tesvo-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts direct entries, hidden ones included, so a leftover temporary file is noticed. A
  // missing folder counts as 0.
  std::size_t file_count(const std::string& folder) const {
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  static constexpr std::uint64_t kMs = 1766131200123;  // 2025-12-19
  const system_clock::time_point at_ = system_clock::time_point(milliseconds(kMs));
  std::string root_;
};

// The match is exact, so case, a leading dot or a trailing space is enough to turn the extension
// into png, and "../x" does not reach the file name.
TEST(ExportExtension, OnlyThreeTextsAreKept) {
  const struct {
    const char* ext;
    const char* kept;
  } cases[] = {{"jpg", "jpg"}, {"mp4", "mp4"}, {"webm", "webm"}, {"png", "png"},  {"jpeg", "png"}, {"JPG", "png"},
               {"Mp4", "png"}, {"", "png"},    {"gif", "png"},   {"jpg ", "png"}, {".jpg", "png"}, {"../x", "png"}};
  for (const auto& c : cases) EXPECT_EQ(export_extension(c.ext), c.kept) << c.ext;
  EXPECT_EQ(export_file_name(1766131200123, "jpg"), "tesvo-1766131200123.jpg");
}

TEST_F(ExportFile, CreatesMissingFoldersAndWritesTheDecodedBytes) {
  // Both levels are missing here, so the parents have to be made too.
  const std::string folder = root_ + "/Pictures/Tesvo";
  auto path = write_export_file(folder, "aGVsbG8=", "jpeg", at_);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), folder + "/tesvo-1766131200123.png");
  EXPECT_EQ(read(path.value()), "hello");
}

// No text is valid base64 for no bytes, so this is a success and not a payload fault.
TEST_F(ExportFile, EmptyPayloadWritesAnEmptyFile) {
  auto path = write_export_file(root_, "", "webm", at_);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), root_ + "/tesvo-1766131200123.webm");
  EXPECT_EQ(fs::file_size(path.value()), 0u);
}

// The time is the same for all three, so the name clashes: the first file keeps the plain name and
// later ones get -2 and -3 before the extension, with nothing overwritten.
TEST_F(ExportFile, SameMillisecondKeepsBothFiles) {
  auto first = write_export_file(root_, "Zmlyc3Q=", "png", at_);
  auto second = write_export_file(root_, "c2Vjb25k", "png", at_);
  auto third = write_export_file(root_, "dGhpcmQ=", "png", at_);
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  EXPECT_EQ(first.value(), root_ + "/tesvo-1766131200123.png");
  EXPECT_EQ(second.value(), root_ + "/tesvo-1766131200123-2.png");
  EXPECT_EQ(third.value(), root_ + "/tesvo-1766131200123-3.png");
  EXPECT_EQ(read(first.value()), "first");
  EXPECT_EQ(read(second.value()), "second");
  EXPECT_EQ(read(third.value()), "third");
}

TEST_F(ExportFile, PayloadFaultLeavesTheFolderButNoFile) {
  const std::string folder = root_ + "/Tesvo";
  // The line feed is refused, not skipped: code 10 at offset 4. The folder is made before the
  // payload is decoded, which is why it stays.
  auto path = write_export_file(folder, "aGVs\nbG8=", "png", at_);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "Invalid symbol 10, offset 4.");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(file_count(folder), 0u);
}

TEST_F(ExportFile, FolderFaultsGiveTheSystemText) {
  std::ofstream(root_ + "/file") << "x";
  const struct {
    std::string folder;
    const char* error;
  } cases[] = {
      {root_ + "/file", "File exists (os error 17)"},
      {root_ + "/file/Tesvo", "Not a directory (os error 20)"},
      {root_ + "/file/a/b", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto path = write_export_file(c.folder, "aGVsbG8=", "png", at_);
    ASSERT_FALSE(path.ok()) << c.folder;
    EXPECT_EQ(path.error(), c.error) << c.folder;
  }
  // The file that stood in the way must be untouched.
  EXPECT_EQ(read(root_ + "/file"), "x");
}

TEST_F(ExportFile, ClockBefore1970IsAnError) {
  // Five milliseconds before the epoch: there is no non-negative count to put in the name.
  auto path = write_export_file(root_, "aGVsbG8=", "png", system_clock::time_point(milliseconds(-5)));
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "second time provided was later than self");
}

TEST_F(ExportFile, RealClockNamesTheFileByMilliseconds) {
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  auto path = write_export_file(root_, "aGVsbG8=", "mp4");
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(path.ok()) << path.error();
  const std::string name = fs::path(path.value()).filename();
  // 6 characters for "tesvo-", 13 digits and 4 for ".mp4". A count of milliseconds has 13 digits
  // from 2001 until 2286.
  ASSERT_EQ(name.size(), 6 + 13 + 4) << name;
  const long long ms = std::stoll(name.substr(6, 13));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

// A process killed while it writes (here by the file-size limit's signal, at a known byte) must leave no
// truncated file under the export's name: the name appears only once the whole file is there.
TEST_F(ExportFile, AKillDuringTheWriteLeavesNoTruncatedFileUnderTheName) {
  const std::string payload(4 * 1024 * 1024, 'A');  // 3 MiB of bytes
  // The limit is set in the child alone, so the test process can still write. The child leaves by
  // _exit, which skips the test runner's own exit work and the removal of the folder.
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)write_export_file(root_, payload, "png", at_);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Unless the child really died of this signal, the checks below would prove nothing: a finished
  // write or an early error would not test a kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not stopped inside the write";
  EXPECT_FALSE(fs::exists(fs::path(root_) / ("tesvo-" + std::to_string(kMs) + ".png")));
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().rfind('.', 0), 0u) << entry.path() << " is not hidden";
}

TEST_F(ExportFile, AWrittenFileKeepsTheUsualPermissionsAndLeavesNothingBeside) {
  // With mask 022 the usual 0666 becomes 0644. The mask belongs to the whole process, so the old
  // one is put back before the assertions, which may leave the test early.
  const mode_t old = ::umask(022);
  auto shared = write_export_file(root_, "aGVsbG8=", "png", at_);
  auto own = write_export_file(root_, "aGVsbG8=", "png", at_, FileAccess::Owner);
  ::umask(old);
  ASSERT_TRUE(shared.ok() && own.ok());
  struct stat st;
  ASSERT_EQ(::stat(shared.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(own.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(shared.value()), "hello");
  // Both calls used the same time, so two differently named files are expected, and no temporary
  // one beside them.
  EXPECT_EQ(file_count(root_), 2u);
}

}  // namespace
}  // namespace tesvo
