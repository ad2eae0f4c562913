// Build-time packer: compresses every file of the page folder with Brotli into one blob plus a small
// index source, and carries the shell's injected scripts with their SHA-256 policy hashes.
// Output: <out>/catalogue.bin, <out>/catalogue_blob.S (.incbin of the blob), <out>/catalogue_index.cpp.
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "policy_hash.h"

namespace fs = std::filesystem;

namespace {

using tesvo::build::policy_hash;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites only on change, so an unchanged page does not recompile or relink anything.
void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec) && fs::file_size(p, ec) == content.size() && read_file(p) == content) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Inline scripts of an HTML document: <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> found;
  size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = html.substr(pos, tag_end - pos);
    size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) found.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 9;
  }
  return found;
}

std::string cpp_string(const std::string& s) {
  // Raw literal split in pieces: compilers cap the length of one literal.
  std::string out;
  const size_t piece = 8000;
  for (size_t i = 0; i < s.size() || i == 0; i += piece) {
    out += "R\"tesvo(" + s.substr(i, piece) + ")tesvo\"\n";
    if (s.empty()) break;
  }
  return out;
}

struct Entry {
  std::string path;
  fs::path file;
  std::string compressed;
  uint64_t raw_size = 0;
  uint64_t offset = 0;
  fs::path cache_file;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path src, out;
  int quality = 9;
  std::vector<std::pair<std::string, fs::path>> scripts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--src" && i + 1 < argc)
      src = argv[++i];
    else if (a == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--quality" && i + 1 < argc)
      quality = std::stoi(argv[++i]);
    else if (a == "--script" && i + 1 < argc) {
      std::string v = argv[++i];
      auto eq = v.find('=');
      scripts.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      std::cerr << "usage: pack_catalogue --src DIR --out DIR [--quality N] [--script NAME=FILE]...\n";
      return 2;
    }
  }
  try {
    std::vector<Entry> entries;
    for (auto& e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), src).generic_string();
      entries.push_back({"/" + rel, e.path(), {}, 0, 0, {}});
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
    // Largest first, so the long WebAssembly module does not start last.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (auto& e : entries) e.raw_size = fs::file_size(e.file);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].raw_size > entries[b].raw_size; });

    const fs::path cache = out / "cache";
    fs::create_directories(cache);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
      try {
        for (size_t k; (k = next++) < order.size();) {
          Entry& e = entries[order[k]];
          std::string raw = read_file(e.file);
          const int window = raw.size() > (1u << 22) ? 24 : 22;
          // Small files get the best quality at no noticeable cost; big ones the configured one.
          const int q = raw.size() < (1u << 20) ? BROTLI_MAX_QUALITY : quality;
          // Unchanged files are taken from the cache: the WebAssembly module alone takes seconds to compress.
          auto digest = tesvo::build::sha256(raw);
          std::string key;
          for (uint8_t b : digest) key += "0123456789abcdef"[b >> 4], key += "0123456789abcdef"[b & 15];
          e.cache_file = cache / (key + "-q" + std::to_string(q) + "w" + std::to_string(window) + ".br");
          std::error_code ec;
          if (fs::exists(e.cache_file, ec)) {
            e.compressed = read_file(e.cache_file);
            continue;
          }
          size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
          if (cap == 0) cap = raw.size() + 1024;
          e.compressed.resize(cap);
          size_t n = cap;
          if (!BrotliEncoderCompress(q, window, BROTLI_MODE_GENERIC, raw.size(),
                                     reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                     reinterpret_cast<uint8_t*>(e.compressed.data()))) {
            failed = true;
            return;
          }
          e.compressed.resize(n);
          write_if_changed(e.cache_file, e.compressed);
        }
      } catch (const std::exception& ex) {
        std::cerr << "pack_catalogue: " << ex.what() << "\n";
        failed = true;
      }
    };
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (failed) throw std::runtime_error("brotli compression failed");

    // Streams of files that are gone or changed are dropped from the cache.
    std::vector<fs::path> used;
    for (auto& e : entries) used.push_back(e.cache_file);
    for (auto& c : fs::directory_iterator(cache))
      if (std::find(used.begin(), used.end(), c.path()) == used.end()) fs::remove(c.path());

    std::string blob;
    for (auto& e : entries) {
      e.offset = blob.size();
      blob += e.compressed;
    }
    fs::create_directories(out);
    write_if_changed(out / "catalogue.bin", blob);
    std::string bin = fs::absolute(out / "catalogue.bin").string();
    write_if_changed(out / "catalogue_blob.S",
                     "  .section .rodata.tesvo_catalogue,\"a\"\n"
                     "  .balign 64\n"
                     "  .global tesvo_catalogue_blob\n"
                     "tesvo_catalogue_blob:\n"
                     "  .incbin \"" +
                         bin +
                         "\"\n"
                         "  .byte 0\n"
                         "  .section .note.GNU-stack,\"\",@progbits\n");

    std::ostringstream idx;
    idx << "// Generated by pack_catalogue; do not edit.\n#include \"app/catalogue_data.h\"\n\n"
           "extern \"C\" const unsigned char tesvo_catalogue_blob[];\n\nnamespace tesvo::generated {\n\n";
    idx << "const CatalogueRecord kCatalogueRecords[] = {\n";
    uint64_t raw_total = 0;
    for (auto& e : entries) {
      idx << "  {\"" << e.path << "\", " << e.offset << "u, " << e.compressed.size() << "u, " << e.raw_size << "u},\n";
      raw_total += e.raw_size;
    }
    idx << "};\nconst std::size_t kCatalogueCount = " << entries.size() << ";\n";
    idx << "const unsigned char* const kCatalogueBlob = tesvo_catalogue_blob;\n";
    idx << "const std::size_t kCatalogueBlobSize = " << blob.size() << "u;\n\n";

    idx << "const DocumentHashes kDocumentHashes[] = {\n";
    size_t docs = 0;
    for (auto& e : entries) {
      if (e.path.size() < 5 || e.path.substr(e.path.size() - 5) != ".html") continue;
      idx << "  {\"" << e.path << "\", {";
      for (auto& s : inline_scripts(read_file(e.file))) idx << "\"" << policy_hash(s) << "\", ";
      idx << "}},\n";
      ++docs;
    }
    if (docs == 0) idx << "  {\"\", {}},\n";
    idx << "};\nconst std::size_t kDocumentHashCount = " << docs << ";\n\n";

    idx << "const InjectedScriptRecord kInjectedScripts[] = {\n";
    for (auto& [name, file] : scripts) {
      std::string text = read_file(file);
      idx << "  {\"" << name << "\",\n" << cpp_string(text) << ", \"" << policy_hash(text) << "\"},\n";
    }
    idx << "};\nconst std::size_t kInjectedScriptCount = " << scripts.size()
        << ";\n\n}  // namespace tesvo::generated\n";
    write_if_changed(out / "catalogue_index.cpp", idx.str());
    std::printf(
        "catalogue: %zu entries, %llu bytes raw, %zu bytes compressed (quality %d for files of 1 MiB and more, 11 "
        "below)\n",
        entries.size(), static_cast<unsigned long long>(raw_total), blob.size(), quality);
  } catch (const std::exception& ex) {
    std::cerr << "pack_catalogue: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
