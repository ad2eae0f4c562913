// The catalogue generated into this program by the build-time packer.
#include "app/catalogue.h"

namespace tesvo {

const Catalogue& Catalogue::embedded() {
  // Built on the first call, and only once even when several threads arrive together. Hashes and
  // scripts are copied into the instance, while records and blob stay in the program's constant
  // data, which outlives it.
  static const Catalogue instance = [] {
    using namespace generated;
    std::vector<DocumentHashes> docs(kDocumentHashes, kDocumentHashes + kDocumentHashCount);
    std::vector<InjectedScript> scripts;
    for (std::size_t i = 0; i < kInjectedScriptCount; ++i)
      scripts.push_back({kInjectedScripts[i].name, kInjectedScripts[i].text, kInjectedScripts[i].hash});
    return Catalogue(kCatalogueRecords, kCatalogueCount, kCatalogueBlob, kCatalogueBlobSize, std::move(docs),
                     std::move(scripts));
  }();
  return instance;
}

}  // namespace tesvo
