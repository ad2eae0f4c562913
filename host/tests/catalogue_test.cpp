/*
 * Checks the catalogue of compressed page files: lookup by exact path, unpacking, and the policy
 * hashes given for a document. Small builds a four-file catalogue in memory, with Brotli streams
 * laid end to end in one blob and records pointing into it by offset and length. The last test
 * holds the embedded catalogue to the page directory on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/catalogue.h"

namespace tesvo {
namespace {

// Compresses at quality 5 with a 22-bit window. n goes in as the room available and comes back as
// the bytes written, so the string is cut to it afterwards.
std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(n);
  return out;
}

// A small catalogue built like the packer builds one: sorted records over one blob.
struct Small {
  std::string blob;
  std::vector<generated::CatalogueRecord> records;
  std::vector<std::string> keep;
  Small() {
    // Already in byte order of the paths, and nothing sorts the records later, so a new entry has
    // to go in its sorted place.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/a.js", "let a = 1;"},
        {"/devices/iphone_-32.webp", std::string(3000, 'w')},
        {"/empty.txt", ""},
        {"/index.html", "<!doctype html><head></head>"}};
    for (const auto& [path, raw] : files) {
      std::string c = compress(raw);
      keep.push_back(path);
      // The offset is the blob's size before this stream is added, so the record must be pushed
      // before the append.
      records.push_back({nullptr, blob.size(), c.size(), raw.size()});
      blob += c;
    }
    // Paths are set only once keep is complete. A growing vector moves its strings, and a short
    // string holds its characters inside itself, so an earlier c_str() could be left dangling.
    for (size_t i = 0; i < records.size(); ++i) records[i].path = keep[i].c_str();
  }
  Catalogue make() const {
    return Catalogue(records.data(), records.size(), reinterpret_cast<const unsigned char*>(blob.data()), blob.size(),
                     {{"/index.html", {"'sha256-doc'"}}}, {{"bridge", "x", "'sha256-shell'"}});
  }
};

TEST(Catalogue, ExactCaseSensitiveLookup) {
  Small s;
  Catalogue c = s.make();
  EXPECT_EQ(c.lookup("/a.js"), "let a = 1;");
  EXPECT_EQ(c.lookup("/empty.txt"), "");
  EXPECT_EQ(c.lookup("/devices/iphone_-32.webp")->size(), 3000u);
  for (const char* miss : {"/A.js", "a.js", "/a.js/", "/a.jsx", "/devices", "", "/devices/IPHONE_-32.webp", "/../a.js"})
    EXPECT_FALSE(c.lookup(miss).has_value()) << miss;
  EXPECT_EQ(c.paths(), (std::vector<std::string>{"/a.js", "/devices/iphone_-32.webp", "/empty.txt", "/index.html"}));
}

// Changes two bytes within the second file's stream only. That file then counts as missing, while
// its neighbour in the same blob still reads.
TEST(Catalogue, BrokenStreamCountsAsMissing) {
  Small s;
  s.blob[s.records[1].offset + 2] ^= 0x5a;
  s.blob[s.records[1].offset + 3] ^= 0x33;
  Catalogue c = s.make();
  EXPECT_FALSE(c.lookup("/devices/iphone_-32.webp").has_value());
  EXPECT_EQ(c.lookup("/a.js"), "let a = 1;");
}

TEST(Catalogue, PolicyHashesShellFirstThenDocument) {
  Catalogue c = Small().make();
  EXPECT_EQ(c.policy_hashes("/index.html"), (std::vector<std::string>{"'sha256-shell'", "'sha256-doc'"}));
  EXPECT_EQ(c.policy_hashes("/other.html"), (std::vector<std::string>{"'sha256-shell'"}));
}

TEST(Catalogue, EmbeddedHoldsEveryPageFileExactly) {
  namespace fs = std::filesystem;
  const Catalogue& c = Catalogue::embedded();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(TESVO_PAGE_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string path = fs::relative(e.path(), TESVO_PAGE_DIR).generic_string();
    path.insert(path.begin(), '/');
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream raw;
    raw << in.rdbuf();
    auto got = c.lookup(path);
    ASSERT_TRUE(got.has_value()) << path;
    // Compared as a bool, so that a mismatch prints the path and not two whole files.
    EXPECT_TRUE(*got == raw.str()) << path;
  }
  // Every file on disk was found above, so equal counts also prove that the catalogue has no path
  // beyond them.
  EXPECT_EQ(c.paths().size(), files);
  EXPECT_LT(c.compressed_size(), c.raw_size());
  EXPECT_EQ(c.policy_hashes("/index.html").size(), c.injected_scripts().size());  // the page has no inline script
}

}  // namespace
}  // namespace tesvo
