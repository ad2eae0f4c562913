/*
 * Checks the folder that the program keeps for itself, the lock that marks the running instance,
 * and the check of who is at the other end of a pipe. The folder tests open a folder with
 * open_private_folder and pass the opened object on to the calls that remove files in it. Each of
 * them works in a directory named after the process and the test, so leftovers of one test cannot
 * change another. The lock is tried through two objects in one process, and the pipe check both
 * within this process and against a helper program.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace tesvo::platform::win32 {
namespace {

// True for files and folders alike.
bool exists(const std::string& path) { return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

void make_file(const std::string& path) {
  HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  // An ASSERT in a helper leaves only the helper, so the calling test goes on after this failure.
  // It also needs the helper to return void.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

// Sets the entry's last change `age` into the past.
void age_entry(const std::string& path, std::chrono::seconds age) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder this way, and one of the aged entries is
  // a folder. Changing the times needs only FILE_WRITE_ATTRIBUTES.
  HANDLE entry = CreateFileW(to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(entry, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // File times count steps of 100 nanoseconds, 10,000,000 to the second. An age of 25 hours is
  // 90,000 seconds, so 900,000,000,000 steps are taken off.
  ULONGLONG ticks =
      ((ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime) - ULONGLONG(age.count()) * 10'000'000ULL;
  // The structure takes the low 32 bits first and then the high ones.
  FILETIME then{DWORD(ticks), DWORD(ticks >> 32)};
  // The two null pointers leave the creation and last access times as they are.
  ASSERT_TRUE(SetFileTime(entry, nullptr, nullptr, &then));
  CloseHandle(entry);
}

struct PrivateFolder : ::testing::Test {
  std::string dir = temp_folder() + "\\tesvo-private-" + std::to_string(GetCurrentProcessId()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override { ASSERT_TRUE(CreateDirectoryW(to_wide(dir).c_str(), nullptr)); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(to_wide(dir)), ignored);
  }
  // Success gives an empty string, so a comparison with an expected error text also fails when the
  // folder was opened after all.
  static std::string error_of(const Result<std::shared_ptr<OpenFolder>>& r) { return r ? std::string() : r.error(); }
};

TEST_F(PrivateFolder, IsCreatedAndUsedAgainAsItIs) {
  const std::string folder = dir + "\\Tesvo";
  auto made = open_private_folder(folder);
  ASSERT_TRUE(made.ok()) << error_of(made);
  EXPECT_EQ(made.value()->path(), folder);
  const DWORD attributes = GetFileAttributesW(to_wide(folder).c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  // `made` is still alive, so this also shows that a folder already opened can be opened a second
  // time.
  auto again = open_private_folder(folder);
  EXPECT_TRUE(again.ok()) << error_of(again);
}

TEST_F(PrivateFolder, AFileOrAFolderThatCannotBeMadeIsRefusedWithTheSystemsText) {
  make_file(dir + "\\file");
  EXPECT_EQ(error_of(open_private_folder(dir + "\\file")),
            "the folder " + dir + "\\file is not a real folder (a link or a file)");
  // The parent is missing too. Only the last folder of the path may be created, so this has to
  // fail and leave nothing behind.
  const std::string missing = dir + "\\missing\\Tesvo";
  const std::string refused = error_of(open_private_folder(missing));
  const std::string head = "the folder " + missing + " cannot be created: ";
  ASSERT_EQ(refused.rfind(head, 0), 0u) << refused;
  // ERROR_PATH_NOT_FOUND, after the system's description.
  EXPECT_GT(refused.size(), head.size() + std::string(" (os error 3)").size()) << refused;
  // The text " (os error 3)" is 13 characters long. The size check above it makes sure that a
  // description stands between the head and this ending.
  EXPECT_EQ(refused.substr(refused.size() - 13), " (os error 3)") << refused;
  EXPECT_FALSE(exists(missing));
}

TEST_F(PrivateFolder, ALinkToAFolderIsRefused) {
  CreateDirectoryW(to_wide(dir + "\\target").c_str(), nullptr);
  // The second flag lets a user without the special right make the link where developer mode is
  // on. Elsewhere the call can fail, and the test is skipped.
  if (!CreateSymbolicLinkW(to_wide(dir + "\\link").c_str(), to_wide(dir + "\\target").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no symbolic links for this user (error " << GetLastError() << ")";
  // GetFileAttributesW describes the link itself and not its target, so a real link shows the
  // reparse point flag.
  const DWORD attributes = GetFileAttributesW(to_wide(dir + "\\link").c_str());
  // Wine makes the link but reports no reparse point for it.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "this system shows no reparse point for a link";
  EXPECT_EQ(error_of(open_private_folder(dir + "\\link")),
            "the folder " + dir + "\\link is not a real folder (a link or a file)");
}

// Uses the user's real folder and not the fixture's, so nothing is removed afterwards.
TEST(PrivateRuntimeFolder, IsTesvoInTheUsersTemporaryFolder) {
  auto folder = open_private_runtime_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value()->path(), temp_folder() + "\\Tesvo");
  EXPECT_STREQ(system_name(), "windows");
}

TEST_F(PrivateFolder, OnlyTheProgramsOwnOldFilesAreRemoved) {
  struct Case {
    const char* name;
    bool folder;
    std::chrono::seconds age;
    bool removed;
  };
  using std::chrono::hours;
  // With a limit of 24 hours only the first entry may go. The others are too new, have another
  // prefix, have the prefix but not at the start, or are a folder.
  const Case cases[] = {
      {"tesvo-old.png", false, hours(25), true},  {"tesvo-new.png", false, hours(23), false},
      {"other-old.png", false, hours(25), false}, {"xtesvo-old.png", false, hours(25), false},
      {"tesvo-folder", true, hours(25), false},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "\\" + c.name;
    if (c.folder)
      ASSERT_TRUE(CreateDirectoryW(to_wide(path).c_str(), nullptr));
    else
      make_file(path);
    // The age is set last, because making the entry gives it the present time.
    age_entry(path, c.age);
  }
  auto folder = open_private_folder(dir);
  ASSERT_TRUE(folder.ok()) << error_of(folder);
  EXPECT_EQ(remove_old_files(*folder.value(), hours(24)), 1);
  for (const auto& c : cases) EXPECT_EQ(exists(dir + "\\" + c.name), !c.removed) << c.name;
}

TEST_F(PrivateFolder, HeldFolderRemovesOnlyItsOwnFiles) {
  const std::string path = dir + "\\Tesvo";
  auto opened = open_private_folder(path);
  ASSERT_TRUE(opened.ok()) << error_of(opened);
  const OpenFolder& folder = *opened.value();
  make_file(path + "\\tesvo-1.png");
  ASSERT_TRUE(CreateDirectoryW(to_wide(path + "\\sub").c_str(), nullptr));
  EXPECT_TRUE(remove_in_folder(folder, "tesvo-1.png"));
  EXPECT_FALSE(exists(path + "\\tesvo-1.png"));
  // The file is already gone, so a second removal reports false.
  EXPECT_FALSE(remove_in_folder(folder, "tesvo-1.png"));
  // A folder is not removed, even an empty one.
  EXPECT_FALSE(remove_in_folder(folder, "sub"));
  EXPECT_FALSE(remove_in_folder(folder, "..\\outside"));
  EXPECT_TRUE(exists(path + "\\sub"));
}

TEST_F(PrivateFolder, InstanceLockIsHeldByOneHandleAndItsRecordReadByOthers) {
  auto first_opened = InstanceLock::open(dir + "\\instance.lock");
  ASSERT_TRUE(first_opened) << first_opened.error();
  // Opening does not take the lock, so both objects can be open at once; try_take decides who
  // holds it.
  auto second_opened = InstanceLock::open(dir + "\\instance.lock");
  ASSERT_TRUE(second_opened) << second_opened.error();
  std::unique_ptr<InstanceLock> first = std::move(first_opened).value();
  std::unique_ptr<InstanceLock> second = std::move(second_opened).value();
  EXPECT_EQ(second->record(), "");
  ASSERT_TRUE(first->try_take());
  EXPECT_FALSE(second->try_take());
  first->set_record("\\\\.\\pipe\\tesvo-a");
  // The record must stay readable while the other object holds the lock, as a second instance
  // learns the pipe's name from it.
  EXPECT_EQ(second->record(), "\\\\.\\pipe\\tesvo-a");
  // The new record is shorter than the old one, so this also shows that nothing of the old text
  // remains behind it.
  first->set_record("b");
  EXPECT_EQ(second->record(), "b");
  // Destroying the holder releases the lock, and the other object can then take it.
  first.reset();
  EXPECT_TRUE(second->try_take());
}

TEST(PeerCheck, BothEndsOfAPipeOfThisUserAreTheUsersAndOtherHandlesAreNot) {
  const std::wstring name = L"\\\\.\\pipe\\tesvo-peer-" + std::to_wstring(GetCurrentProcessId());
  // With FILE_FLAG_OVERLAPPED the wait for a client returns at once. This single thread can then
  // open the client end itself; a blocking wait would never finish.
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  OVERLAPPED waiting{};
  waiting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ConnectNamedPipe(server, &waiting);
  HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  // The last argument makes this wait until the connection is complete, so both ends are joined
  // before they are checked.
  GetOverlappedResult(server, &waiting, &ignored, TRUE);
  EXPECT_TRUE(peer_is_this_user(reinterpret_cast<std::intptr_t>(server)));
  EXPECT_TRUE(peer_is_this_user(reinterpret_cast<std::intptr_t>(client)));

  const std::string path = temp_folder() + "\\tesvo-peer-" + std::to_string(GetCurrentProcessId());
  // An ordinary file has no other end, so the check must answer false for it. The file deletes
  // itself when its handle is closed.
  HANDLE file =
      CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_FALSE(peer_is_this_user(reinterpret_cast<std::intptr_t>(file)));
  EXPECT_FALSE(peer_is_this_user(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
  CloseHandle(file);
  CloseHandle(client);
  CloseHandle(server);
  CloseHandle(waiting.hEvent);
}

TEST(PeerCheck, AProcessOfThisUserAtTheOtherEndIsTheUsers) {
  const std::wstring name = L"\\\\.\\pipe\\tesvo-peer-child-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  // The helper program is expected in the same folder as the test program.
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"pipe_client.exe";
  // CreateProcessW may write into the command line, so it must be a changeable string. The first
  // word becomes argv[0] and the pipe's name argv[1].
  std::wstring command = L"pipe_client " + name;
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &child));
  // Blocks until the child has connected.
  const bool connected = ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  // If the child connects before the wait begins, ConnectNamedPipe fails with
  // ERROR_PIPE_CONNECTED, which counts as connected too.
  EXPECT_TRUE(connected);
  ULONG client = 0;
  EXPECT_TRUE(GetNamedPipeClientProcessId(server, &client));
  EXPECT_EQ(client, child.dwProcessId) << "the other end is the child, not this process";
  EXPECT_TRUE(peer_is_this_user(reinterpret_cast<std::intptr_t>(server)));
  // Closing the server end makes the child's read fail, and this ends the child. The wait below
  // would run out if it came first.
  CloseHandle(server);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
}

}  // namespace
}  // namespace tesvo::platform::win32
