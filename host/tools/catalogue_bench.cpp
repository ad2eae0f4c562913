// Decompress-and-serve figures of the embedded catalogue.
#include <chrono>
#include <cstdio>

#include "app/catalogue.h"
#include "app/page_server.h"
#include "app/shell_context.h"

// Times two things on one shell context built from the embedded catalogue: serving every path
// once, and then serving /index.html alone. Building the context is not timed, and the sizes are
// printed beside the times.
int main() {
  using clock = std::chrono::steady_clock;
  const auto& catalogue = tesvo::Catalogue::embedded();
  auto context = tesvo::build_shell_context(catalogue);
  std::size_t bytes = 0;
  auto start = clock::now();
  for (const auto& path : catalogue.paths()) {
    auto r = tesvo::serve_page_path(context, path);
    // A path that is not served adds no bytes, but its time still counts.
    if (r) bytes += r->body.size();
  }
  double all_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
  start = clock::now();
  // Runs after the full pass on the same context, so it is a repeat request if the catalogue lists
  // this path.
  auto index = tesvo::serve_page_path(context, "/index.html");
  double index_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
  std::printf("catalogue entries: %zu\n", catalogue.paths().size());
  std::printf("catalogue raw bytes: %llu\n", static_cast<unsigned long long>(catalogue.raw_size()));
  std::printf("catalogue compressed bytes: %llu (reference 13,403,643 for 280 entries)\n",
              static_cast<unsigned long long>(catalogue.compressed_size()));
  std::printf("decompress and serve all entries: %.1f ms (%zu bytes)\n", all_ms, bytes);
  std::printf("decompress and serve /index.html: %.3f ms (%s)\n", index_ms, index ? "ok" : "missing");
  return 0;
}
