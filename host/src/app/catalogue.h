// The embedded page: path -> Brotli stream, decompressed on each request and never cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue_data.h"

namespace tesvo {

struct InjectedScript {
  std::string name;
  std::string text;
  std::string hash;
};

class Catalogue {
 public:
  Catalogue(const generated::CatalogueRecord* records, std::size_t count, const unsigned char* blob,
            std::size_t blob_size, std::vector<generated::DocumentHashes> documents,
            std::vector<InjectedScript> scripts);

  // The catalogue compiled into this program.
  static const Catalogue& embedded();

  // Exact, case-sensitive; a stream that does not decompress counts as missing.
  std::optional<std::string> lookup(std::string_view path) const;
  bool contains(std::string_view path) const;
  std::vector<std::string> paths() const;
  std::uint64_t compressed_size() const;
  std::uint64_t raw_size() const;

  // The shell's script hashes followed by those of the document's own inline scripts.
  std::vector<std::string> policy_hashes(std::string_view document_path) const;
  const std::vector<InjectedScript>& injected_scripts() const { return scripts_; }

 private:
  const generated::CatalogueRecord* find(std::string_view path) const;

  const generated::CatalogueRecord* records_;
  std::size_t count_;
  const unsigned char* blob_;
  std::size_t blob_size_;
  std::vector<generated::DocumentHashes> documents_;
  std::vector<InjectedScript> scripts_;
};

}  // namespace tesvo
