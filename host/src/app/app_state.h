// The host's only shared state. Each value has its own lock, held for one read or write only;
// no code holds two of them at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tesvo {

// A text handed over once, behind its own lock.
class HandOver {
 public:
  void store(std::string text) {
    std::lock_guard lock(mutex_);
    value_ = std::move(text);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> value_;
};

class AppState {
 public:
  void store_shot(std::string data_url) { pending_shot_.store(std::move(data_url)); }
  // Hands a waiting capture over once.
  std::optional<std::string> take_shot() { return pending_shot_.take(); }
  // A capture that failed, told to the page by the next get_shot (the waiting picture stays as it was).
  void store_shot_failure(std::string text) { shot_failure_.store(std::move(text)); }
  std::optional<std::string> take_shot_failure() { return shot_failure_.take(); }

  void set_active_shortcut(std::string text) {
    std::lock_guard lock(active_shortcut_mutex_);
    active_shortcut_ = std::move(text);
  }
  std::string active_shortcut() const {
    std::lock_guard lock(active_shortcut_mutex_);
    return active_shortcut_;
  }

  // A capture cycle runs from its trigger until the editor is back; each one has a number of its own, so the
  // work of a cycle that has ended can tell that a later one now holds the window.
  void set_shot_in_progress(bool value) {
    std::lock_guard lock(shot_in_progress_mutex_);
    const bool was = shot_in_progress_;
    shot_in_progress_ = value;
    count_begun(was);
  }
  bool shot_in_progress() const {
    std::lock_guard lock(shot_in_progress_mutex_);
    return shot_in_progress_;
  }
  // The number of the latest cycle.
  std::uint64_t shot_cycle() const {
    std::lock_guard lock(shot_in_progress_mutex_);
    return shot_cycle_;
  }
  bool shot_cycle_runs(std::uint64_t cycle) const {
    std::lock_guard lock(shot_in_progress_mutex_);
    return shot_in_progress_ && shot_cycle_ == cycle;
  }
  void end_shot_cycle(std::uint64_t cycle) {
    std::lock_guard lock(shot_in_progress_mutex_);
    if (shot_cycle_ == cycle) shot_in_progress_ = false;
  }
  // The busy check of a capture keeps this lock across its window queries, on the main thread only.
  template <class F>
  auto with_shot_in_progress(F&& f) {
    std::lock_guard lock(shot_in_progress_mutex_);
    const bool was = shot_in_progress_;
    auto result = f(shot_in_progress_);
    count_begun(was);
    return result;
  }

 private:
  // Under the lock, after a change from `was`: a cycle that has just begun takes the next number.
  void count_begun(bool was) {
    if (shot_in_progress_ && !was) ++shot_cycle_;
  }

  HandOver pending_shot_;
  HandOver shot_failure_;
  mutable std::mutex active_shortcut_mutex_;
  std::string active_shortcut_;
  mutable std::mutex shot_in_progress_mutex_;
  bool shot_in_progress_ = false;
  std::uint64_t shot_cycle_ = 0;
};

}  // namespace tesvo
