/*
 * Serves the page's files from one compressed blob: a path is resolved to its record, the record's
 * slice is decompressed into a fresh string, and a document's script hashes are gathered from two
 * lists. The object only borrows the record table and the blob, so both must outlive it, while the
 * two lists are moved in and owned. No method changes a member.
 */
#include "app/catalogue.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace tesvo {

Catalogue::Catalogue(const generated::CatalogueRecord* records, std::size_t count, const unsigned char* blob,
                     std::size_t blob_size, std::vector<generated::DocumentHashes> documents,
                     std::vector<InjectedScript> scripts)
    : records_(records),
      count_(count),
      blob_(blob),
      blob_size_(blob_size),
      documents_(std::move(documents)),
      scripts_(std::move(scripts)) {}

// The packer sorts records by path, so a binary search finds an exact match.
const generated::CatalogueRecord* Catalogue::find(std::string_view path) const {
  const auto* end = records_ + count_;
  const auto* it = std::lower_bound(records_, end, path,
                                    [](const generated::CatalogueRecord& r, std::string_view p) { return r.path < p; });
  // lower_bound gives the first path not less than the asked one: "/b" among "/a" and "/c" lands
  // on "/c", and only this comparison turns that neighbour into a miss.
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

bool Catalogue::contains(std::string_view path) const { return find(path) != nullptr; }

std::optional<std::string> Catalogue::lookup(std::string_view path) const {
  const auto* r = find(path);
  if (!r || r->offset + r->size > blob_size_) return std::nullopt;
  std::string out(r->raw_size, '\0');
  std::size_t decoded = out.size();
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // `decoded` goes in as the room available and comes out as the bytes written. A longer stream
  // fails for lack of room; a shorter one succeeds, so the length is compared too.
  if (BrotliDecoderDecompress(r->size, blob_ + r->offset, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != r->raw_size)
    return std::nullopt;
  return out;
}

std::vector<std::string> Catalogue::paths() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.emplace_back(records_[i].path);
  return out;
}

std::uint64_t Catalogue::compressed_size() const {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < count_; ++i) n += records_[i].size;
  return n;
}

std::uint64_t Catalogue::raw_size() const {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < count_; ++i) n += records_[i].raw_size;
  return n;
}

std::vector<std::string> Catalogue::policy_hashes(std::string_view document_path) const {
  std::vector<std::string> out;
  // Added for whatever path is asked, so a document without an entry still gets these.
  for (const auto& s : scripts_) out.push_back(s.hash);
  for (const auto& d : documents_)
    if (document_path == d.path) out.insert(out.end(), d.hashes.begin(), d.hashes.end());
  return out;
}

}  // namespace tesvo
