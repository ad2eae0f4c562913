// Layout of the data that the build-time packer generates into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesvo::generated {

struct CatalogueRecord {
  const char* path;        // "/" + path below the page folder
  std::uint64_t offset;    // into the blob
  std::uint64_t size;      // compressed bytes
  std::uint64_t raw_size;  // bytes after decompression
};

struct DocumentHashes {
  const char* path;
  std::vector<std::string> hashes;  // of the document's inline scripts
};

struct InjectedScriptRecord {
  const char* name;
  const char* text;
  const char* hash;  // "'sha256-...'"
};

extern const CatalogueRecord kCatalogueRecords[];
extern const std::size_t kCatalogueCount;
extern const unsigned char* const kCatalogueBlob;
extern const std::size_t kCatalogueBlobSize;
extern const DocumentHashes kDocumentHashes[];
extern const std::size_t kDocumentHashCount;
extern const InjectedScriptRecord kInjectedScripts[];
extern const std::size_t kInjectedScriptCount;

}  // namespace tesvo::generated
