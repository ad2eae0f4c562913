/*
 * Finds monitors and copies their pixels from an X server, then has them encoded as PNG. The
 * public calls lock one mutex and get the connection through connection(), which opens it on first
 * use and again after it broke. A capture asks the server to write into a shared-memory segment
 * and falls back to an image sent over the connection. Connection, segment and PNG writer outlive
 * a capture, so the lock must cover their whole use.
 */
#include "platform/linux/capture_x11.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace tesvo::platform {

using imaging::Failure;
using imaging::Result;

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::string x_error_text(const char* request, const xcb_generic_error_t* error) {
  return std::string(request) + " failed with X error " + std::to_string(error->error_code);
}

}  // namespace

// A null name leaves the option empty, which connection() passes to xcb_connect as null, and that
// selects $DISPLAY.
std::unique_ptr<ScreenCapture> make_screen_capture(const char* display) {
  X11ScreenCapture::Options options;
  if (display) options.display = display;
  return std::make_unique<X11ScreenCapture>(std::move(options));
}

// One X connection with what it learnt about the server, and the shared-memory segment that is
// kept between captures so repeated copies of a monitor touch no fresh pages.
struct X11ScreenCapture::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  std::uint16_t screen_width = 0, screen_height = 0;
  bool pixels_are_bgrx = false;
  bool has_monitors = false;  // RandR 1.5
  // Cleared when the server refuses a shared copy, and then stays off until a new connection asks
  // again.
  bool has_shm = false;
  // Meaningful only while segment_memory is set; that pointer is the mark for an attached segment.
  xcb_shm_seg_t segment = 0;
  int segment_id = -1;
  std::uint8_t* segment_memory = nullptr;
  std::size_t segment_size = 0;

  // Harmless without a segment. The id was marked for removal when attached, so the two detaches
  // here are what frees the memory.
  void release_segment() {
    if (segment_memory) {
      if (xcb) xcb_shm_detach(xcb, segment);
      shmdt(segment_memory);
    }
    segment_memory = nullptr;
    segment_size = 0;
  }
  // The segment goes first because its detach request needs the connection still open.
  ~Connection() {
    release_segment();
    if (xcb) xcb_disconnect(xcb);
  }

  // A segment of at least `size` bytes attached on both sides, or false.
  bool ensure_segment(std::size_t size) {
    // A larger segment serves smaller monitors too, so switching between screens does not
    // reallocate: one for 1920x1080 holds 8,294,400 bytes and is replaced only when more is
    // needed.
    if (segment_memory && segment_size >= size) return true;
    release_segment();
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(xcb);
    // Waits for the server's answer, so its attach has succeeded or failed before the id is marked
    // for removal below.
    xcb_generic_error_t* error = xcb_request_check(xcb, xcb_shm_attach_checked(xcb, seg, id, 0));
    // Marked for removal at once: the kernel frees it when both sides have detached, also after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(memory);
      return false;
    }
    segment = seg;
    segment_id = id;
    segment_memory = static_cast<std::uint8_t*>(memory);
    segment_size = size;
    return true;
  }
};

X11ScreenCapture::X11ScreenCapture(Options options) : options_(std::move(options)) {}

X11ScreenCapture::~X11ScreenCapture() = default;

bool X11ScreenCapture::last_copy_used_shared_memory() const {
  std::lock_guard lock(mutex_);
  return last_copy_shared_;
}

void X11ScreenCapture::drop_connection() { connection_.reset(); }

// Callers hold mutex_. The pointer belongs to connection_ and ends with the next reset, so it must
// not be kept past the lock.
Result<X11ScreenCapture::Connection*> X11ScreenCapture::connection() {
  if (connection_ && !xcb_connection_has_error(connection_->xcb)) return connection_.get();
  connection_.reset();
  int screen_number = 0;
  auto c = std::make_unique<Connection>();
  c->xcb = xcb_connect(options_.display.empty() ? nullptr : options_.display.c_str(), &screen_number);
  // Returning early destroys `c`, which closes the connection; connection_ stays empty and the
  // next call tries anew.
  if (!c->xcb || xcb_connection_has_error(c->xcb)) return Failure{"Cannot connect to the X display"};
  const xcb_setup_t* setup = xcb_get_setup(c->xcb);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The display name chooses the screen: ":0.1" gives number 1 and one step along the list.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return Failure{"The X display has no screen"};
  const xcb_screen_t* screen = screens.data;
  c->root = screen->root;
  c->screen_width = screen->width_in_pixels;
  c->screen_height = screen->height_in_pixels;

  // The copy expects 32-bit pixels in memory order B, G, R, padding.
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
    // Only the format for the root window's depth counts; if none matches, the flag stays false
    // and captures are refused.
    if (formats.data->depth == screen->root_depth)
      c->pixels_are_bgrx = formats.data->bits_per_pixel == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
                           (screen->root_depth == 24 || screen->root_depth == 32);
  }

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c->xcb, &xcb_randr_id);
  if (randr && randr->present) {
    auto* version = xcb_randr_query_version_reply(c->xcb, xcb_randr_query_version(c->xcb, 1, 5), nullptr);
    if (version) {
      // The monitor list request came with RandR 1.5: a server answering 1.4 is treated as having
      // no monitors, 1.5 or 2.0 as having them.
      c->has_monitors = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
      std::free(version);
    }
  }
  if (options_.use_shared_memory) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c->xcb, &xcb_shm_id);
    if (shm && shm->present) {
      auto* version = xcb_shm_query_version_reply(c->xcb, xcb_shm_query_version(c->xcb), nullptr);
      c->has_shm = version != nullptr;
      std::free(version);
    }
  }
  // Stored only once every query is done, so later calls never see a half-filled connection.
  connection_ = std::move(c);
  return connection_.get();
}

Result<PointerPosition> X11ScreenCapture::pointer_position() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return Failure{c.error()};
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_query_pointer_reply(c.value()->xcb, xcb_query_pointer(c.value()->xcb, c.value()->root), &error);
  if (!reply) {
    // No reply and no error object means that the connection itself failed.
    std::string text = error ? x_error_text("QueryPointer", error) : "The X display connection was lost";
    std::free(error);
    return Failure{text};
  }
  PointerPosition position{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
  std::free(reply);
  return position;
}

Result<MonitorArea> X11ScreenCapture::monitor_at(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return Failure{c.error()};
  Connection& conn = *c.value();
  if (conn.has_monitors) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_randr_get_monitors_reply(conn.xcb, xcb_randr_get_monitors(conn.xcb, conn.root, 1), &error);
    // The error is not reported: without a reply the lookup goes on with the whole screen.
    std::free(error);
    if (reply) {
      std::optional<MonitorArea> found;
      bool any = false;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        any = true;
        const MonitorArea area{it.data->x, it.data->y, it.data->width, it.data->height};
        // The first match wins where monitors overlap, as mirrored ones do.
        if (!found && area.contains(x, y)) found = area;
      }
      std::free(reply);
      if (found) return *found;
      // A point in a gap between monitors is a failure; the whole screen stands in only when the
      // server lists none.
      if (any) return Failure{kNotFoundMonitorText};
    }
  }
  // Without RandR monitors the whole screen is the one monitor.
  const MonitorArea screen{0, 0, conn.screen_width, conn.screen_height};
  if (screen.contains(x, y)) return screen;
  return Failure{kNotFoundMonitorText};
}

// The lock is held until the data URL is built, since the pixels may lie in the shared segment and
// the PNG in the writer's buffer, both of which the next capture overwrites.
Result<Screenshot> X11ScreenCapture::capture_monitor(const MonitorArea& area, CaptureTimings* timings) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return Failure{c.error()};
  Connection& conn = *c.value();
  if (!conn.pixels_are_bgrx) return Failure{"The screen's pixel format is not 32-bit BGRX"};
  // The area comes from the caller and may be out of date after a change of layout. The sums are
  // 64-bit so that they cannot wrap: on a screen 3840 wide, x 1920 with width 1920 just fits, and
  // x 1921 does not.
  if (area.width == 0 || area.height == 0 || area.width > 0xFFFF || area.height > 0xFFFF || area.x < 0 || area.y < 0 ||
      std::int64_t{area.x} + area.width > conn.screen_width || std::int64_t{area.y} + area.height > conn.screen_height)
    return Failure{"The monitor lies outside the screen"};

  const std::size_t stride = std::size_t{area.width} * 4;
  const std::size_t needed = stride * area.height;
  const auto copy_start = std::chrono::steady_clock::now();
  std::uint8_t* pixels = nullptr;
  std::size_t delivered = 0;
  xcb_get_image_reply_t* plain_reply = nullptr;  // owns the pixels when shared memory was not used
  // Reset first, so a capture that fails does not leave the previous answer standing.
  last_copy_shared_ = false;

  // A segment that cannot be made leaves has_shm set: this capture uses GetImage, and the next one
  // tries again.
  if (conn.has_shm && conn.ensure_segment(needed)) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        conn.xcb,
        xcb_shm_get_image(conn.xcb, conn.root, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, conn.segment, 0),
        &error);
    if (reply) {
      // The reply carries only the size; the pixels are already in the segment.
      pixels = conn.segment_memory;
      delivered = std::size_t{reply->size};
      last_copy_shared_ = true;
      std::free(reply);
    } else {
      // Some servers refuse shared memory (e.g. a remote display): plain requests from now on.
      conn.release_segment();
      conn.has_shm = false;
    }
    std::free(error);
  }
  // Reached without shared memory, without a segment, or after a refusal, so a refused shared copy
  // still yields a picture in the same call.
  if (!pixels) {
    xcb_generic_error_t* error = nullptr;
    plain_reply = xcb_get_image_reply(
        conn.xcb,
        xcb_get_image(conn.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, conn.root, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), ~0u),
        &error);
    if (!plain_reply) {
      std::string text = error ? x_error_text("GetImage", error) : "The X display connection was lost";
      std::free(error);
      // Destroys what `conn` refers to, so nothing may use it afterwards. The next call then
      // reconnects.
      if (xcb_connection_has_error(conn.xcb)) drop_connection();
      return Failure{text};
    }
    pixels = xcb_get_image_data(plain_reply);
    delivered = static_cast<std::size_t>(xcb_get_image_data_length(plain_reply));
  }
  // Frees the reply on every way out below, but not before the encoder has read the pixels inside
  // it. After a shared copy the pointer is null and free does nothing.
  struct ReplyGuard {
    xcb_get_image_reply_t* reply;
    ~ReplyGuard() { std::free(reply); }
  } guard{plain_reply};
  if (timings) timings->copy_ms = elapsed_ms(copy_start);

  // The encoder takes the size on trust from width, height and stride, so a short image must stop
  // here or it would read past the end.
  if (delivered < needed) return Failure{"The screen image holds fewer bytes than the monitor's pixels"};

  // The fourth byte of a screen pixel is padding: the picture is made opaque.
  const auto encode_start = std::chrono::steady_clock::now();
  // Rewrites the pixels where they lie, in the segment or the reply; the next capture fetches
  // fresh ones.
  auto png = png_writer_.encode_converting(pixels, area.width, area.height, stride, imaging::PixelOrder::Bgra,
                                           imaging::AlphaRule::Opaque);
  if (!png) return Failure{png.error()};
  if (timings) timings->encode_ms = elapsed_ms(encode_start);

  return make_screenshot(area, png.value(), timings);
}

}  // namespace tesvo::platform
