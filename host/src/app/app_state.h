// The host's only shared state. Each value has its own lock, held for one read or write only;
// no code holds two of them at once.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tesvo {

class AppState {
 public:
  void store_shot(std::string data_url) {
    std::lock_guard lock(pending_shot_mutex_);
    pending_shot_ = std::move(data_url);
  }
  // Hands a waiting capture over once.
  std::optional<std::string> take_shot() {
    std::lock_guard lock(pending_shot_mutex_);
    std::optional<std::string> out = std::move(pending_shot_);
    pending_shot_.reset();
    return out;
  }

  // A capture that failed, told to the page by the next get_shot (the waiting picture stays as it was).
  void store_shot_failure(std::string text) {
    std::lock_guard lock(shot_failure_mutex_);
    shot_failure_ = std::move(text);
  }
  std::optional<std::string> take_shot_failure() {
    std::lock_guard lock(shot_failure_mutex_);
    std::optional<std::string> out = std::move(shot_failure_);
    shot_failure_.reset();
    return out;
  }

  void set_active_shortcut(std::string text) {
    std::lock_guard lock(active_shortcut_mutex_);
    active_shortcut_ = std::move(text);
  }
  std::string active_shortcut() const {
    std::lock_guard lock(active_shortcut_mutex_);
    return active_shortcut_;
  }

  void set_shot_in_progress(bool value) {
    std::lock_guard lock(shot_in_progress_mutex_);
    shot_in_progress_ = value;
  }
  bool shot_in_progress() const {
    std::lock_guard lock(shot_in_progress_mutex_);
    return shot_in_progress_;
  }
  // The busy check of a capture keeps this lock across its window queries, on the main thread only.
  template <class F>
  auto with_shot_in_progress(F&& f) {
    std::lock_guard lock(shot_in_progress_mutex_);
    return f(shot_in_progress_);
  }

 private:
  mutable std::mutex pending_shot_mutex_;
  std::optional<std::string> pending_shot_;
  mutable std::mutex shot_failure_mutex_;
  std::optional<std::string> shot_failure_;
  mutable std::mutex active_shortcut_mutex_;
  std::string active_shortcut_;
  mutable std::mutex shot_in_progress_mutex_;
  bool shot_in_progress_ = false;
};

}  // namespace tesvo
