/*
 * Runs the save, temp and copy commands through dispatch_command against a fake shell, and calls
 * copy_png directly where a test needs its own memory budget. The outcome of a command lands in
 * the fixture's answer, while its effects are read back from disk or from the fake clipboard. The
 * fake shell normally runs a task inside spawn, so the answer is there once dispatch_command
 * returns. The test of the call bound turns this off and runs the waiting tasks by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/export_commands.h"
#include "fake_shell.h"
#include "imaging/base64.h"
#include "imaging/picture.h"
#include "imaging/png_writer.h"

namespace tesvo {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeShell;

struct ExportFixture : ::testing::Test {
  FakeShell shell;
  AppState state;
  Answer answer;
  // The process id and the test's name keep runs and tests apart. The folder is not made here: the
  // commands have to create what they need below it.
  fs::path dir = fs::temp_directory_path() / ("tesvo-export-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // The answer is cleared first, so that a result left by an earlier call cannot pass for this
  // one. The responder writes into this same object, so a deferred task has to run while the
  // fixture still exists.
  void call(const std::string& name, Json args) {
    answer = {};
    dispatch_command(Host{shell, state}, Call{name, std::move(args), answer.responder()});
  }
  static std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(ExportFixture, SaveWritesIntoTesvoUnderPicturesAndTempUnderTheTemporaryFolder) {
  shell.pictures = (dir / "Obrazy").string();
  shell.temp = (dir / "tmp" / "Tesvo").string();
  struct Case {
    const char* command;
    const char* ext;
    const char* want_ext;
    fs::path base;
  };
  // An extension is kept only on an exact lower-case match: "JPG" and "jpeg" both end as .png, for
  // either command.
  const Case cases[] = {
      {"save_image", "jpg", ".jpg", dir / "Obrazy" / "Tesvo"},
      {"save_image", "JPG", ".png", dir / "Obrazy" / "Tesvo"},
      {"save_image", "webm", ".webm", dir / "Obrazy" / "Tesvo"},
      {"temp_image", "jpeg", ".png", dir / "tmp" / "Tesvo"},
      {"temp_image", "mp4", ".mp4", dir / "tmp" / "Tesvo"},
  };
  for (const auto& c : cases) {
    // The payload is base64 for "hello", which the bytes read back below must equal.
    call(c.command, {{"data", "aGVsbG8="}, {"ext", c.ext}});
    ASSERT_TRUE(answer.ok) << c.command << " " << answer.value.dump();
    fs::path written = answer.value.get<std::string>();
    EXPECT_EQ(written.parent_path(), c.base);
    EXPECT_EQ(written.extension(), c.want_ext) << c.ext;
    EXPECT_EQ(written.filename().string().rfind("tesvo-", 0), 0u);
    EXPECT_EQ(bytes_of(written), "hello");
    // The drag-out file is the user's alone; a saved picture follows the user's file-creation mask. (Windows
    // keeps the user's temporary folder private and has no such bits.)
    if (std::string(c.command) == "temp_image" && fs::path::preferred_separator == '/') {
      // The mask leaves the nine read, write and execute bits, and the comparison is exact: one
      // extra bit for the group or others fails it.
      EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

TEST_F(ExportFixture, NoPicturesFolderOrABadPayloadRejectsAndWritesNoFile) {
  // The fake shell has no pictures folder until a test sets one, so this call fails before there
  // is a place to write to.
  call("save_image", {{"data", "aGVsbG8="}, {"ext", "png"}});
  EXPECT_EQ(answer.value, "unknown path");
  shell.pictures = dir.string();
  // The space is the fifth character, hence code 32 at offset 4.
  call("save_image", {{"data", "aGVs bG8="}, {"ext", "png"}});
  EXPECT_EQ(answer.value, "Invalid symbol 32, offset 4.");
  ASSERT_TRUE(fs::is_directory(dir / "Tesvo"));  // the folder comes first, the file never
  EXPECT_TRUE(fs::is_empty(dir / "Tesvo"));
}

TEST_F(ExportFixture, CopyPutsAFreshPngAndAVersion5BitmapOnTheClipboard) {
  // Six pixels whose alpha runs 0, 50, up to 250. The first is fully transparent yet has green 10
  // and blue 200, so a step that multiplies colour by alpha or drops hidden colour shows up in the
  // comparisons below.
  imaging::Picture picture{3, 2, {}};
  for (int i = 0; i < 6; i++)
    picture.rgba.insert(picture.rgba.end(), {std::uint8_t(i * 40), 10, 200, std::uint8_t(i * 50)});
  imaging::PngWriter writer;
  auto png = writer.encode_rgba(picture.rgba.data(), picture.width, picture.height);
  ASSERT_TRUE(png);
  call("copy_png", {{"data", imaging::encode_base64(png.value())}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(shell.clipboard.size(), 2u);
  // The order is part of the check: the PNG is offered first, the bitmap second.
  EXPECT_EQ(shell.clipboard[0].mime, "image/png");
  EXPECT_EQ(shell.clipboard[1].mime, "image/bmp");
  auto back = imaging::decode_picture(
      std::span<const std::uint8_t>(shell.clipboard[0].bytes.data(), shell.clipboard[0].bytes.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value().rgba, picture.rgba);
  auto bmp = imaging::decode_picture(
      std::span<const std::uint8_t>(shell.clipboard[1].bytes.data(), shell.clipboard[1].bytes.size()));
  ASSERT_TRUE(bmp);
  // The bitmap has to carry alpha as well, since all four channels are compared.
  EXPECT_EQ(bmp.value().rgba, picture.rgba);
}

TEST_F(ExportFixture, CopyRejectsWhatItCannotDecodeAndLeavesTheClipboard) {
  // The faults come from different steps: no bytes to tell a format from, a format that is
  // recognised but refused, and base64 of 11 characters that lacks its last "=", which fails
  // before any format is looked at.
  const std::pair<const char*, const char*> cases[] = {
      {"", "The image format could not be determined"},
      {"/9j/4AAQ", "The image format Jpeg is not supported"},
      {"iVBORw0KGgo", "Invalid padding"},
  };
  for (const auto& [data, text] : cases) {
    call("copy_png", {{"data", data}});
    EXPECT_EQ(answer.value, text) << data;
  }
  EXPECT_TRUE(shell.clipboard.empty());
  // From here the picture is good and the clipboard itself refuses; its text must reach the page
  // unchanged.
  shell.clipboard_error = "busy";
  imaging::PngWriter writer;
  std::vector<std::uint8_t> one{1, 2, 3, 255};
  call("copy_png", {{"data", imaging::encode_base64(writer.encode_rgba(one.data(), 1, 1).value())}});
  EXPECT_EQ(answer.value, "busy");
}

TEST_F(ExportFixture, CopyStopsWhenTheProgramEnds) {
  shell.is_ending = true;
  imaging::PngWriter writer;
  std::vector<std::uint8_t> one{1, 2, 3, 255};
  call("copy_png", {{"data", imaging::encode_base64(writer.encode_rgba(one.data(), 1, 1).value())}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "the program is ending");
  EXPECT_TRUE(shell.clipboard.empty());
}

std::string one_colour_png(std::uint32_t width, std::uint32_t height) {
  // Widening to size_t first keeps the product out of 32-bit arithmetic. The fill covers alpha
  // too, so the pixels are half transparent.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0x80);
  imaging::PngWriter writer;
  return imaging::encode_base64(writer.encode_rgba(pixels.data(), width, height).value());
}

TEST_F(ExportFixture, ACopyUnderWayStopsBetweenRowsWhenTheProgramBeginsToEnd) {
  const std::string data = one_colour_png(64, 3000);
  // The fake shell answers no to its first 39 questions and yes from the 40th on, which falls
  // inside the work on 3000 rows.
  shell.end_at_question = 40;
  call("copy_png", {{"data", data}});
  EXPECT_EQ(answer.value, "the program is ending");
  EXPECT_TRUE(shell.clipboard.empty());
  // Not the thousands of rows first: the end is not held up by the rest of the picture.
  EXPECT_LT(shell.ending_asked, 45);
}

TEST_F(ExportFixture, ACopyTakesItsMemoryFromTheBudgetAndTheClipboardKeepsOnlyWhatItHolds) {
  imaging::MemoryBudget budget(std::size_t{1} << 30);
  const std::string payload = one_colour_png(1000, 800);
  const std::size_t need = copy_memory_need(imaging::decode_base64_payload(payload).value().size(), 1000, 800);
  ASSERT_TRUE(copy_png(shell, payload, budget).ok());
  // Equality, not an upper bound: copy_memory_need must name the exact peak. A change to what
  // copy_png reserves has to be matched in that function.
  EXPECT_EQ(budget.peak(), need);
  ASSERT_EQ(shell.clipboard.size(), 2u);
  // What stays taken is exactly what the clipboard holds, until its content is replaced.
  EXPECT_EQ(budget.in_use(), shell.clipboard[0].bytes.size() + shell.clipboard[1].bytes.size());
  // Dropping the kept object stands for the clipboard's content being replaced; the reservation is
  // tied to it and goes back to the budget.
  shell.clipboard_keep.reset();
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST_F(ExportFixture, ACopyOverTheBudgetIsRefusedWithAClearTextAndLeavesTheClipboard) {
  const std::string payload = one_colour_png(1000, 800);
  const std::size_t need = copy_memory_need(imaging::decode_base64_payload(payload).value().size(), 1000, 800);
  // One copy fits with 1 MiB to spare. Afterwards the clipboard's bitmap alone, four bytes for
  // each of 800,000 pixels, holds about 3.2 MB, so a second copy of nearly the same need cannot
  // fit.
  imaging::MemoryBudget budget(need + (std::size_t{1} << 20));
  ASSERT_TRUE(copy_png(shell, payload, budget).ok());
  auto first_content = shell.clipboard;
  // The clipboard's copy of the first picture leaves too little for a second copy: refused, not kept waiting.
  auto refused = copy_png(shell, one_colour_png(1000, 801), budget);
  ASSERT_FALSE(refused.ok());
  // Only the start is compared, because the amount that follows depends on the picture.
  EXPECT_EQ(refused.error().rfind("Za mało pamięci na ten obraz: potrzeba ", 0), 0u) << refused.error();
  EXPECT_EQ(shell.clipboard[0].bytes, first_content[0].bytes);
  // A picture whose header asks for more than one decode may take is refused before anything is taken.
  auto huge = copy_png(
      shell, imaging::encode_base64(std::vector<std::uint8_t>{0x89, 'P', 'N',  'G',  '\r', '\n', 0x1A, '\n', 0,    0,
                                                              0,    13,  'I',  'H',  'D',  'R',  0,    0,    0x4E, 0x20,
                                                              0,    0,   0x4E, 0x20, 8,    6,    0,    0,    0}),
      budget);
  // The header names 20000 by 20000 pixels (0x4E20 each way), 1.6 GB at four bytes a pixel. The
  // text differs from the one above because this is the limit on a single decode, not a lack of
  // free budget.
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "Memory limit exceeded");
  // The kept object gives its bytes back to the budget, which is local to this test, while the
  // shell lives on in the fixture. It must be let go before the budget is destroyed.
  shell.clipboard_keep.reset();
}

TEST_F(ExportFixture, HeavyCallsBeyondTheBoundAreRefusedUntilOthersEnd) {
  shell.pictures = dir.string();
  shell.defer_tasks = true;
  // Sized once and not grown afterwards, because the responders hold the addresses of the
  // elements.
  std::vector<Answer> answers(kHeavyCallLimit + 1);
  for (int i = 0; i < kHeavyCallLimit + 1; ++i) {
    // The three commands take turns, which shows that they share one bound instead of having one
    // each.
    const char* name = i % 3 == 0 ? "copy_png" : i % 3 == 1 ? "save_image" : "temp_image";
    dispatch_command(Host{shell, state}, Call{name, {{"data", "aGVsbG8="}, {"ext", "png"}}, answers[i].responder()});
  }
  // The call over the bound gets no task and is answered at once, while the others still wait.
  EXPECT_EQ(shell.deferred.size(), std::size_t{kHeavyCallLimit});
  EXPECT_TRUE(answers.back().answered);
  EXPECT_EQ(answers.back().value, kTooManyCallsText);
  // show_editor is light work and is never held back.
  call("show_editor", Json::object());
  EXPECT_EQ(shell.deferred.size(), std::size_t{kHeavyCallLimit} + 1);
  // Running the tasks ends the calls and frees their places. The list is then emptied so that the
  // next count starts from zero.
  for (auto& task : shell.deferred) task();
  shell.deferred.clear();
  call("save_image", {{"data", "aGVsbG8="}, {"ext", "png"}});
  ASSERT_EQ(shell.deferred.size(), 1u);
  shell.deferred.front()();
  EXPECT_TRUE(answer.ok) << answer.value.dump();
}

}  // namespace
}  // namespace tesvo
