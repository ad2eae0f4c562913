#include "app/capture.h"

#include <cstdio>
#include <string>
#include <thread>

namespace tesvo {

void begin_shot(Host host, CaptureWaits waits) {
  WindowHandle* w = host.shell.window(std::string(kMainWindow));
  if (!w) return;
  // One capture at a time: while a cycle runs, a trigger only brings its overlay forward (once it is up).
  const bool busy = host.state.with_shot_in_progress([w](bool& busy) {
    if (!busy) {
      busy = true;
      return false;
    }
    if (w->is_visible().value_or(false)) {
      if (w->is_minimized() == std::optional<bool>(true)) w->unminimize();
      w->set_focus();
    }
    return true;
  });
  if (busy) return;
  // Read once the cycle has begun: nothing ends it before its thread has started.
  const std::uint64_t cycle = host.state.shot_cycle();
  host.shell.start_thread([host, waits, cycle] { capture_shot(host, waits, cycle); });
}

Result<MonitorShot> capture_monitor_under_pointer(platform::ScreenCapture* capture) {
  if (!capture) return Failure{"no screen capture"};
  auto pointer = capture->pointer_position();
  if (!pointer) return Failure{pointer.error()};
  auto shot = capture->capture_monitor_at(pointer.value().x, pointer.value().y);
  if (!shot) return Failure{shot.error()};
  auto& s = shot.value();
  return MonitorShot{s.area.x, s.area.y, s.area.width, s.area.height, std::move(s.data_url)};
}

void capture_shot(Host host, CaptureWaits waits, std::optional<std::uint64_t> cycle) {
  const std::uint64_t mine = cycle.value_or(host.state.shot_cycle());
  WindowHandle* w = host.shell.window(std::string(kMainWindow));
  if (!w) {
    host.state.end_shot_cycle(mine);
    return;
  }
  const bool was_on_screen = w->is_visible().value_or(false) && w->is_minimized() != std::optional<bool>(true);
  w->hide();
  if (was_on_screen) std::this_thread::sleep_for(waits.after_hide);

  auto copied = capture_monitor_under_pointer(host.shell.screen_capture());
  if (!copied) {
    const std::string text = "Zrzut się nie udał: " + copied.error();
    std::fprintf(stderr, "%s\n", text.c_str());
    w->show();
    // The page answers the event with get_shot, whose rejection it shows in the editor's status line.
    host.state.store_shot_failure(text);
    host.shell.emit_event("tesvo:shot", nullptr);
    host.state.end_shot_cycle(mine);  // last: a cycle that has ended touches nothing more
    return;
  }
  MonitorShot& shot = copied.value();
  host.state.take_shot_failure();  // an earlier failure is no news once a picture is there
  host.state.store_shot(std::move(shot.data_url));
  // The cycle was ended meanwhile (the page's process crashed and the editor came back): no overlay now.
  if (!host.state.shot_cycle_runs(mine)) return;

  w->unminimize();
  w->unmaximize();
  w->set_min_size(std::nullopt);
  w->set_decorations(false);
  w->set_shadow(false);
  w->set_always_on_top(true);
  w->set_physical_position(shot.x, shot.y);
  w->set_physical_size(shot.width, shot.height);
  host.shell.emit_event("tesvo:shot", nullptr);
  // By half the wait the page has drawn the picture; from then on the window is readied out of sight, so the
  // overlay is on the screen within a frame of its showing.
  std::this_thread::sleep_for(waits.before_show / 2);
  if (!host.state.shot_cycle_runs(mine)) return;
  w->prepare_show();
  std::this_thread::sleep_for(waits.before_show - waits.before_show / 2);
  // The page may end the cycle as soon as it has the picture: the editor it has brought back stays as it is.
  if (!host.state.shot_cycle_runs(mine)) return;
  w->show();
  w->set_physical_position(shot.x, shot.y);
  w->set_physical_size(shot.width, shot.height);
  w->set_focus();
}

}  // namespace tesvo
