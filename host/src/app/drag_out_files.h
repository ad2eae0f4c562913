// The session's drag-out files: each temp_image call writes one, and only the file of the newest-begun call
// stays, so the private folder never fills up while the page keeps dragging. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tesvo {

class DragOutFiles {
 public:
  // Numbers the calls in the order they began.
  std::uint64_t begin() { return ++tickets_; }
  // Records the file that the call `ticket` wrote; gives the files to remove now. A call that began earlier but
  // ended later is not the page's current file: it goes with the next newer one.
  std::vector<std::string> written(const std::string& name, std::uint64_t ticket);

 private:
  std::atomic<std::uint64_t> tickets_ = 0;
  std::mutex mutex_;
  std::uint64_t newest_ = 0;        // the latest-begun call whose file is written
  std::vector<std::string> files_;  // written and not removed yet
};

}  // namespace tesvo
