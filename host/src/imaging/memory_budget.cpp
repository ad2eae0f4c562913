/*
 * Counts bytes promised to picture work against a fixed capacity; it allocates nothing itself.
 * acquire hands out a Lease, and the lease returns its bytes through give_back, which wakes the
 * waiting calls. Leases point at their budget, so the budget must outlive them.
 */
#include "imaging/memory_budget.h"

#include <string>
#include <utility>

namespace tesvo::imaging {

namespace {
std::size_t mebibytes_up(std::size_t bytes) { return (bytes + (std::size_t{1} << 20) - 1) >> 20; }
}  // namespace

// The need is rounded up and the free amount down: 1048577 bytes show as 2 MB needed, 1048575 as 0
// MB free.
std::string memory_refusal_text(std::size_t needed, std::size_t available) {
  return "Za mało pamięci na ten obraz: potrzeba " + std::to_string(mebibytes_up(needed)) + " MB, wolne " +
         std::to_string(available >> 20) + " MB. Spróbuj mniejszej skali.";
}

Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      lasting_(other.lasting_) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    lasting_ = other.lasting_;
  }
  return *this;
}

Lease::~Lease() { release(); }

void Lease::release() {
  if (budget_ && bytes_) budget_->give_back(bytes_, lasting_);
  budget_ = nullptr;
  bytes_ = 0;
}

void Lease::shrink_to(std::size_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  budget_->give_back(bytes_ - bytes, lasting_);
  bytes_ = bytes;
}

Lease Lease::split_lasting(std::size_t bytes) {
  if (!budget_) return {};
  if (bytes > bytes_) bytes = bytes_;
  bytes_ -= bytes;
  // The total in use stays the same; the bytes just move into the lasting part, unless they are
  // counted there already.
  if (!lasting_) budget_->make_lasting(bytes);
  return Lease(budget_, bytes, true);
}

MemoryBudget::MemoryBudget(std::size_t capacity, std::chrono::milliseconds patience)
    : capacity_(capacity), patience_(patience) {}

Result<Lease> MemoryBudget::acquire(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // Fixed once, so repeated wake-ups do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  while (bytes > capacity_ - in_use_) {
    // Only memory held by running work comes back by itself; the clipboard's stays until it is replaced.
    const bool can_come_back = in_use_ > lasting_ && bytes <= capacity_ - lasting_;
    // With capacity 100, 80 in use and 50 of it lasting, a request for 40 waits, but one for 60 is
    // refused at once.
    if (!can_come_back || freed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Memory may have come back just as the wait timed out.
      if (bytes <= capacity_ - in_use_) break;
      return Failure{memory_refusal_text(bytes, capacity_ - in_use_)};
    }
  }
  in_use_ += bytes;
  changed();
  return Lease(this, bytes, false);
}

std::size_t MemoryBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t MemoryBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

// The observer must not call back into the budget, because the mutex is already held and is not
// recursive.
void MemoryBudget::set_observer(std::function<void(std::size_t)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void MemoryBudget::give_back(std::size_t bytes, bool lasting) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
    if (lasting) lasting_ -= bytes;
    changed();
  }
  // Waiters need different amounts, so all of them check again.
  freed_.notify_all();
}

void MemoryBudget::make_lasting(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    lasting_ += bytes;
  }
  // A waiter that counted on these bytes coming back may now have to be refused.
  freed_.notify_all();
}

// Callers hold the mutex.
void MemoryBudget::changed() {
  if (in_use_ > peak_) peak_ = in_use_;
  if (observer_) observer_(in_use_);
}

}  // namespace tesvo::imaging
