/*
 * Lists the written files and, when the newest call so far reports, hands back the others for
 * removal.
 */
#include "app/drag_out_files.h"

namespace tesvo {

std::vector<std::string> DragOutFiles::written(const std::string& name, std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  files_.push_back(name);
  // If ticket 2 reports before ticket 1, the file of 1 stays listed until ticket 3 reports.
  if (ticket < newest_) return {};
  newest_ = ticket;
  std::vector<std::string> gone;
  for (const auto& earlier : files_)
    if (earlier != name) gone.push_back(earlier);
  files_.assign(1, name);
  return gone;
}

}  // namespace tesvo
