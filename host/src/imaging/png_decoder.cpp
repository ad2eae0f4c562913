#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "imaging/picture.h"

namespace tesvo::imaging {
namespace {

// libspng's allocator hooks take no context: the budget of the decode running on this thread.
struct AllocationBudget {
  std::size_t left = 0;
  bool exceeded = false;
};
thread_local AllocationBudget* current_budget = nullptr;

// Each block carries its size in front so frees and reallocations give the budget back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* budget_malloc(std::size_t size) {
  AllocationBudget* budget = current_budget;
  if (!budget || size > budget->left || size > std::numeric_limits<std::size_t>::max() - kHeader) {
    if (budget) budget->exceeded = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  budget->left -= size;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void budget_free(void* ptr) {
  if (!ptr) return;
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  if (current_budget) current_budget->left += size;
  std::free(block);
}

void* budget_realloc(void* ptr, std::size_t size) {
  if (!ptr) return budget_malloc(size);
  if (size == 0) {
    budget_free(ptr);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old_size;
  std::memcpy(&old_size, block, sizeof old_size);
  AllocationBudget* budget = current_budget;
  if (!budget) return nullptr;
  if (size > old_size && size - old_size > budget->left) {
    budget->exceeded = true;
    return nullptr;
  }
  if (size > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  budget->left = budget->left + old_size - size;
  std::memcpy(grown, &size, sizeof size);
  return grown + kHeader;
}

void* budget_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* p = budget_malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

struct BudgetScope {
  explicit BudgetScope(AllocationBudget* budget) : previous(current_budget) { current_budget = budget; }
  ~BudgetScope() { current_budget = previous; }
  AllocationBudget* previous;
};

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Failure decoder_failure(int code, const AllocationBudget& budget) {
  if (code == SPNG_EMEM && budget.exceeded) return Failure{kMemoryLimitText};
  return Failure{std::string("Format error decoding Png: ") + spng_strerror(code)};
}

}  // namespace

Result<Picture> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit) {
  AllocationBudget budget;
  budget.left = memory_limit;
  BudgetScope scope(&budget);

  spng_alloc alloc{budget_malloc, budget_realloc, budget_calloc, budget_free};
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new2(&alloc, 0));
  if (!ctx) return Failure{budget.exceeded ? kMemoryLimitText : "Out of memory"};
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  if (rc) return decoder_failure(rc, budget);

  spng_ihdr ihdr{};
  rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc) return decoder_failure(rc, budget);

  // Checked before anything of the picture's size is allocated.
  const std::uint64_t out_bytes = std::uint64_t{ihdr.width} * ihdr.height * 4;
  if (out_bytes > budget.left) return Failure{kMemoryLimitText};
  std::size_t size = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (rc) return decoder_failure(rc, budget);
  if (size != out_bytes) return Failure{"Format error decoding Png: unexpected decoded size"};
  budget.left -= size;

  Picture picture;
  picture.width = ihdr.width;
  picture.height = ihdr.height;
  picture.rgba.resize(size);
  rc = spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (rc) return decoder_failure(rc, budget);
  return picture;
}

}  // namespace tesvo::imaging
