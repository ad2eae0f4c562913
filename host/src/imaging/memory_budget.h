// One memory budget shared by every picture decode and clipboard copy of the process, so that many
// large copies at once wait for each other instead of taking the machine's memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "imaging/result.h"

namespace tesvo::imaging {

class MemoryBudget;

// Bytes taken from a budget; given back when it ends.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  std::size_t bytes() const { return bytes_; }
  // Gives back what is above `bytes` (once the real need is known).
  void shrink_to(std::size_t bytes);
  // Moves `bytes` of this lease into a new one that lasts: it belongs to content kept for a long time
  // (the clipboard's), which no waiting call can count on being given back soon.
  Lease split_lasting(std::size_t bytes);

 private:
  friend class MemoryBudget;
  Lease(MemoryBudget* budget, std::size_t bytes, bool lasting) : budget_(budget), bytes_(bytes), lasting_(lasting) {}
  void release();
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
  bool lasting_ = false;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t capacity, std::chrono::milliseconds patience = std::chrono::seconds(60));

  // Takes `bytes`, waiting while other work that will give memory back holds what is missing.
  // Refused at once when even that would not free enough, and after `patience` of waiting.
  Result<Lease> acquire(std::size_t bytes);

  std::size_t capacity() const { return capacity_; }
  std::size_t in_use() const;
  std::size_t peak() const;
  // Called with the bytes in use after every change, under the budget's lock (for tests and figures).
  void set_observer(std::function<void(std::size_t)> observer);

 private:
  friend class Lease;
  void give_back(std::size_t bytes, bool lasting);
  void make_lasting(std::size_t bytes);
  void changed();

  const std::size_t capacity_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t in_use_ = 0;
  std::size_t lasting_ = 0;  // part of in_use_ held by lasting leases
  std::size_t peak_ = 0;
  std::function<void(std::size_t)> observer_;
};

// The text of a refusal: "Za mało pamięci …".
std::string memory_refusal_text(std::size_t needed, std::size_t available);

}  // namespace tesvo::imaging
