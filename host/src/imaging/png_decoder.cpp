/*
 * Decodes a PNG into RGBA with libspng while holding the memory it takes to a budget. decode_png
 * makes an AllocationBudget current for its thread, and the allocator hooks given to libspng
 * charge it; the scratch row, the row blocks and the interlaced picture are charged by hand.
 * PngDecode opens a context and reads the header, then each_row drives the stream into a sink.
 * Plain pictures are gathered in blocks and joined at the end, while interlaced ones are decoded
 * twice. The BudgetScope has to outlive the contexts, because their frees look up the thread's
 * budget.
 */
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/picture.h"

namespace tesvo::imaging {
namespace {

// libspng's allocator hooks take no context: the budget of the decode running on this thread.
struct AllocationBudget {
  std::size_t left = 0;
  // Stays set once a request has been refused, so that decoder_failure can tell a spent budget
  // from a system that is out of memory.
  bool exceeded = false;
  AllocationMeter* meter = nullptr;
  bool take(std::size_t bytes) {
    // Comparing before subtracting keeps the unsigned `left` from wrapping. A refused request
    // changes neither `left` nor the meter.
    if (bytes > left) {
      exceeded = true;
      return false;
    }
    left -= bytes;
    if (meter) meter->add(bytes);
    return true;
  }
  void give(std::size_t bytes) {
    left += bytes;
    if (meter) meter->remove(bytes);
  }
};
// One pointer per thread, so decodes on different threads charge their own budgets.
thread_local AllocationBudget* current_budget = nullptr;

// Each block carries its size in front so frees and reallocations give the budget back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// The budget is charged for the requested size without the header. The overflow test comes before
// take(), so an absurd size is refused without marking the budget as exceeded. The caller gets the
// address past the header, whose length keeps malloc's alignment.
void* budget_malloc(std::size_t size) {
  AllocationBudget* budget = current_budget;
  if (!budget || size > std::numeric_limits<std::size_t>::max() - kHeader || !budget->take(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) {
    budget->give(size);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void budget_free(void* ptr) {
  if (!ptr) return;
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  // With no budget current the block is still freed, just not credited.
  if (current_budget) current_budget->give(size);
  std::free(block);
}

// Just the difference is charged: growing from 100 to 250 bytes takes 150 first and gives them
// back if realloc fails. When shrinking, the credit waits until realloc has succeeded. On a failed
// resize the old block and its stored size stay valid, as realloc's contract asks.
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
  if (!budget || size > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  if (size > old_size && !budget->take(size - old_size)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) {
    if (size > old_size) budget->give(size - old_size);
    return nullptr;
  }
  if (size < old_size) budget->give(old_size - size);
  // The header still holds the old size after realloc; without this a later free would credit the
  // wrong amount.
  std::memcpy(grown, &size, sizeof size);
  return grown + kHeader;
}

void* budget_calloc(std::size_t count, std::size_t size) {
  // Guards the product against wrapping to a small number; the test for zero avoids dividing by
  // it.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* p = budget_malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

// Restores the earlier budget on every way out, including the early returns of decode_png, so the
// thread is not left pointing at a dead local.
struct BudgetScope {
  explicit BudgetScope(AllocationBudget* budget) : previous(current_budget) { current_budget = budget; }
  ~BudgetScope() { current_budget = previous; }
  AllocationBudget* previous;
};

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Failure decoder_failure(int code, const AllocationBudget& budget) {
  if (code == SPNG_EMEM && budget.exceeded) return Failure{kMemoryLimitText};
  return Failure{std::string("Format error decoding Png: ") + spng_strerror(code)};
}

constexpr int kDecodeFlags = SPNG_DECODE_TRNS;
// Decoded rows are gathered in blocks of about this size until the last row has arrived.
constexpr std::size_t kRowBlockBytes = std::size_t{4} << 20;

// One PNG decode under its allocation budget.
struct PngDecode {
  AllocationBudget& budget;
  const StopCheck& stop;
  spng_alloc alloc{budget_malloc, budget_realloc, budget_calloc, budget_free};

  Result<Context> open(std::span<const std::uint8_t> bytes, spng_ihdr& ihdr) {
    Context ctx(spng_ctx_new2(&alloc, 0));
    if (!ctx) return Failure{budget.exceeded ? kMemoryLimitText : "Out of memory"};
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (!rc) rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc) return decoder_failure(rc, budget);
    return ctx;
  }

  // Feeds every row to `sink(row_number, row)`; the row buffer is the decoder's scratch row.
  template <class Sink>
  std::optional<Failure> each_row(spng_ctx* ctx, std::size_t row_bytes, Sink&& sink) {
    int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, kDecodeFlags | SPNG_DECODE_PROGRESSIVE);
    if (rc) return decoder_failure(rc, budget);
    std::vector<std::uint8_t> scratch;
    // The scratch row comes from std::vector and bypasses the hooks, so it is charged here and
    // given back after the loop, whichever way the loop ends.
    if (!budget.take(row_bytes)) return Failure{kMemoryLimitText};
    scratch.resize(row_bytes);
    std::optional<Failure> failure;
    for (;;) {
      if (stop && stop()) {
        failure = Failure{kStoppedText};
        break;
      }
      spng_row_info info{};
      if ((rc = spng_get_row_info(ctx, &info))) {
        failure = decoder_failure(rc, budget);
        break;
      }
      rc = spng_decode_row(ctx, scratch.data(), row_bytes);
      // SPNG_EOI comes with the last row, whose pixels are valid. It is therefore not a failure,
      // and the loop ends only after the sink has had that row.
      if (rc && rc != SPNG_EOI) {
        failure = decoder_failure(rc, budget);
        break;
      }
      if (auto f = sink(info.row_num, scratch.data())) {
        failure = std::move(f);
        break;
      }
      if (rc == SPNG_EOI) break;
    }
    budget.give(row_bytes);
    return failure;
  }
};

}  // namespace

Result<Picture> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit, AllocationMeter* meter,
                           const StopCheck& stop) {
  AllocationBudget budget;
  budget.left = memory_limit;
  budget.meter = meter;
  BudgetScope scope(&budget);
  PngDecode decode{budget, stop};

  spng_ihdr ihdr{};
  auto ctx = decode.open(bytes, ihdr);
  if (!ctx) return Failure{ctx.error()};
  // PNG dimensions go up to 2^31 - 1, so width * height * 4 still fits in 64 bits. The check
  // refuses an oversized picture from its header, before pixels are decoded.
  const std::uint64_t out_bytes = std::uint64_t{ihdr.width} * ihdr.height * 4;
  if (out_bytes > budget.left) return Failure{kMemoryLimitText};
  std::size_t size = 0;
  int rc = spng_decoded_image_size(ctx.value().get(), SPNG_FMT_RGBA8, &size);
  if (rc) return decoder_failure(rc, budget);
  // The row size and the copies below are worked out from the width and height, so libspng has to
  // agree on the total.
  if (size != out_bytes) return Failure{"Format error decoding Png: unexpected decoded size"};
  const std::size_t row_bytes = std::size_t{ihdr.width} * 4;

  Picture picture;
  picture.width = ihdr.width;
  picture.height = ihdr.height;

  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    // Each pass touches rows all over the picture: read the whole stream once to prove it before the
    // picture's buffer exists, then decode it for real.
    if (auto f = decode.each_row(ctx.value().get(), row_bytes,
                                 [](std::uint32_t, const std::uint8_t*) { return std::optional<Failure>(); }))
      return *f;
    // The first context has used up its stream. Dropping it gives its memory back to the budget
    // before the second one opens.
    ctx.value().reset();
    auto again = decode.open(bytes, ihdr);
    if (!again) return Failure{again.error()};
    if (!budget.take(size)) return Failure{kMemoryLimitText};
    picture.rgba.resize(size);
    rc = spng_decode_image(again.value().get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, kDecodeFlags);
    budget.give(size);
    if (rc) return decoder_failure(rc, budget);
    return picture;
  }

  // Rows gather in blocks as they arrive; the picture's one buffer is made once the last row is in.
  const std::size_t rows_per_block = std::max<std::size_t>(1, kRowBlockBytes / row_bytes);
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t held = 0;
  auto failure = decode.each_row(ctx.value().get(), row_bytes,
                                 [&](std::uint32_t row, const std::uint8_t* pixels) -> std::optional<Failure> {
                                   // Relies on rows arriving in order from 0, as they do without
                                   // interlacing: a multiple of rows_per_block opens a new block,
                                   // and the last block is cut to the rows that remain.
                                   const std::size_t in_block = row % rows_per_block;
                                   if (in_block == 0) {
                                     const std::size_t rows = std::min<std::size_t>(rows_per_block, ihdr.height - row);
                                     if (!budget.take(rows * row_bytes)) return Failure{kMemoryLimitText};
                                     held += rows * row_bytes;
                                     blocks.emplace_back(rows * row_bytes);
                                   }
                                   std::memcpy(blocks.back().data() + in_block * row_bytes, pixels, row_bytes);
                                   return std::nullopt;
                                 });
  // Frees the decoder's memory before the picture's buffer is built.
  ctx.value().reset();
  if (failure) {
    budget.give(held);
    return *failure;
  }
  // The buffer's pages are only taken as the blocks are copied in, each block given back right after.
  picture.rgba.reserve(size);
  for (auto& block : blocks) {
    picture.rgba.insert(picture.rgba.end(), block.begin(), block.end());
    budget.give(block.size());
    // The bytes have moved from the block to the picture, so the meter's current count ends each
    // step unchanged.
    if (meter) meter->add(block.size());
    std::vector<std::uint8_t>().swap(block);
  }
  // The finished picture passes to the caller and leaves the count; the peak keeps it.
  if (meter) meter->remove(size);
  return picture;
}

}  // namespace tesvo::imaging
