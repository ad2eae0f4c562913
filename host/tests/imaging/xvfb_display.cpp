#include "imaging/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace tesvo::testing {

namespace {

// The numbers tools/dev/xserver.mjs picks for the end-to-end tests, wine and the benchmarks, above those people
// pick by hand. Xvfb's lock file settles a clash: a server that cannot take its number ends, and the next one is
// tried; a random start keeps suites that start together from walking the same numbers.
constexpr unsigned kFirstDisplay = 1000, kDisplayCount = 1000;

std::string display_name(unsigned n) {
  std::string name = ":";
  name += std::to_string(n);  // not ":" + ...: GCC 12 warns wrongly (-Wrestrict) on that
  return name;
}

bool taken(unsigned n) {
  const std::string number = std::to_string(n);
  return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0;
}

// Xvfb on display n; its pid once it accepts clients (it says so on -displayfd), else -1.
pid_t start_on(unsigned n, const std::string& screen, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", display_name(n), "-displayfd", fd_text, "-screen",
                                   "0",    screen,          "-nolisten",  "tcp",   "-noreset"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string said;
  pollfd p{fds[0], POLLIN, 0};
  while (said.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
    char buf[32];
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;  // the server ended: its number was taken meanwhile
    said.append(buf, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (said.find('\n') != std::string::npos) return pid;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

Result<std::unique_ptr<XvfbDisplay>> XvfbDisplay::start(std::uint32_t width, std::uint32_t height,
                                                        const std::vector<std::string>& extra) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const unsigned offset = std::random_device{}() % kDisplayCount;
  for (unsigned i = 0; i < kDisplayCount; ++i) {
    const unsigned n = kFirstDisplay + (offset + i) % kDisplayCount;
    if (taken(n)) continue;
    const pid_t pid = start_on(n, screen, extra);
    if (pid > 0) return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, display_name(n)));
  }
  return Failure{"Xvfb did not start on any free display number"};
}

XvfbDisplay::~XvfbDisplay() { stop(); }

void XvfbDisplay::stop() {
  // Makes a second stop harmless, and keeps -1 away from kill, where it would mean every process
  // we may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int XvfbDisplay::run(const std::string& command) const {
  return std::system(("DISPLAY=" + name_ + " " + command).c_str());
}

bool paint_root(const std::string& display, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                std::int32_t x, std::int32_t y) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  // Requests are bounded in size: paint in strips of rows.
  const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
  const std::size_t row_bytes = std::size_t{width} * 4;
  const std::uint32_t strip = static_cast<std::uint32_t>(std::max<std::size_t>(1, max_bytes / row_bytes));
  std::vector<std::uint8_t> bgrx;
  for (std::uint32_t top = 0; top < height; top += strip) {
    const std::uint32_t rows = std::min(strip, height - top);
    bgrx.assign(rows * row_bytes, 0);
    for (std::size_t i = 0; i < rows * row_bytes; i += 4) {
      const std::uint8_t* s = rgba + top * row_bytes + i;
      bgrx[i] = s[2], bgrx[i + 1] = s[1], bgrx[i + 2] = s[0];
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + top), 0,
                  24, static_cast<std::uint32_t>(bgrx.size()), bgrx.data());
  }
  xcb_free_gc(c, gc);
  // A round trip makes sure the server has drawn everything before the caller looks.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

}  // namespace tesvo::testing
