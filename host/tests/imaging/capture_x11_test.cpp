/*
 * Captures the screen of a private Xvfb server and compares the decoded PNG, pixel by pixel, with
 * the picture painted on its root window. The fixture starts a server and paints it; a test then
 * builds an X11ScreenCapture on that display and decodes the data URL it returns. Monitors,
 * pointer position, a lost server and a server without extensions are covered too. A missing tool
 * skips a test on a developer's machine and fails it on CI.
 */
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "imaging/base64.h"
#include "imaging/xvfb_display.h"
#include "platform/linux/capture_x11.h"

namespace tesvo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Distinct colour per pixel with sharp edges, so a shift or channel swap shows.
Bytes test_pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // Red follows the column and wraps at 256, so another seed changes red in all pixels of the
      // picture.
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y * 3);
      // Blue is a checkerboard of 16-pixel squares, which supplies the sharp edges in both
      // directions.
      p[2] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 200 : 30);
      // The capture must deliver opaque pixels too, since alpha takes part in the comparison.
      p[3] = 255;
    }
  return px;
}

// The area has to lie inside the picture, as nothing is clipped. For the area at x 500 in a
// picture 1280 wide, row 2 starts at pixel 2 * 1280 + 500 = 3060, byte 12240.
Bytes crop(const Bytes& rgba, std::uint32_t full_width, const MonitorArea& a) {
  Bytes out;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    const auto* row = &rgba[((std::size_t{y} + a.y) * full_width + a.x) * 4];
    out.insert(out.end(), row, row + std::size_t{a.width} * 4);
  }
  return out;
}

struct DecodedShot {
  std::uint32_t width = 0, height = 0;
  std::uint8_t colour_type = 0;
  Bytes rgba;
};

DecodedShot decode_data_url(const std::string& url) {
  DecodedShot d;
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  auto png = imaging::decode_base64_payload(std::string_view(url).substr(prefix.size()));
  EXPECT_TRUE(png.ok());
  // Returns an empty shot, so the caller's comparison fails as well instead of the decoder being
  // given nothing.
  if (!png.ok()) return d;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.value().data(), png.value().size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx, &ihdr);
  d.width = ihdr.width, d.height = ihdr.height, d.colour_type = ihdr.color_type;
  std::size_t size = 0;
  // The size is asked for the output format, four bytes a pixel, whatever the file's own format
  // is; colour_type keeps the latter for the test to check.
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  d.rgba.resize(size);
  EXPECT_EQ(spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  return d;
}

// A tool the test needs is missing: a skip on a developer's machine, a failure on CI (CI=true), where every tool
// must be there.
void tool_missing(const std::string& what) {
  // Skip and failure return from this function only. Callers therefore write "return
  // tool_missing(...)", and when SetUp does so the test body is not run.
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") GTEST_FAIL() << what << " (CI=true: every tool must be installed)";
  GTEST_SKIP() << what;
}

class X11Capture : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kWidth = 1280, kHeight = 720;
  void SetUp() override {
    // A server for each test, so that monitors set up or a server stopped in one cannot disturb
    // another.
    auto started = testing::XvfbDisplay::start(kWidth, kHeight);
    if (!started) return tool_missing("no Xvfb: " + started.error());
    display_ = std::move(started).value();
    screen_ = test_pattern(kWidth, kHeight, 0);
    // screen_ keeps what was painted and is the expected result of a full capture.
    ASSERT_TRUE(testing::paint_root(display_->name(), screen_.data(), kWidth, kHeight));
  }
  std::unique_ptr<X11ScreenCapture> capture(bool shared_memory = true) {
    return std::make_unique<X11ScreenCapture>(X11ScreenCapture::Options{display_->name(), shared_memory});
  }
  // The captures are locals of the test bodies, so they are gone before the fixture's server is.
  std::unique_ptr<testing::XvfbDisplay> display_;
  Bytes screen_;
};

TEST_F(X11Capture, WholeScreenMatchesWhatWasPaintedBothWays) {
  for (bool shared : {true, false}) {
    auto cap = capture(shared);
    auto area = cap->monitor_at(10, 10);
    ASSERT_TRUE(area.ok()) << area.error();
    EXPECT_EQ(area.value().x, 0);
    EXPECT_EQ(area.value().width, kWidth);
    EXPECT_EQ(area.value().height, kHeight);
    CaptureTimings timings;
    auto shot = cap->capture_monitor(area.value(), &timings);
    ASSERT_TRUE(shot.ok()) << shot.error();
    // Shows which way the copy really went; without it, a quiet fall back to the plain copy would
    // pass the shared-memory round.
    EXPECT_EQ(cap->last_copy_used_shared_memory(), shared);
    const DecodedShot d = decode_data_url(shot.value().data_url);
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, kHeight);
    // 6 is PNG's colour type for RGB with alpha.
    EXPECT_EQ(d.colour_type, 6);
    EXPECT_TRUE(d.rgba == screen_) << (shared ? "shared memory" : "GetImage");
    EXPECT_GT(timings.png_bytes, 0u);
  }
}

TEST_F(X11Capture, ReusedBufferShowsTheNewScreen) {
  auto cap = capture();
  auto first = cap->capture_monitor_at(1, 1);
  ASSERT_TRUE(first.ok()) << first.error();
  // The same capture object is used again after the repaint, so pixels left in its buffer from the
  // first copy would show as a wrong red.
  const Bytes changed = test_pattern(kWidth, kHeight, 77);
  ASSERT_TRUE(testing::paint_root(display_->name(), changed.data(), kWidth, kHeight));
  auto second = cap->capture_monitor_at(1, 1);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(decode_data_url(second.value().data_url).rgba == changed);
}

TEST_F(X11Capture, ConcurrentCapturesShareTheBufferSafely) {
  auto cap = capture();
  // Sized before the threads start, and each thread writes its own element, so the strings need no
  // lock. They are read only after the joins.
  std::vector<std::string> urls(4);
  std::vector<std::thread> threads;
  for (auto& url : urls)
    threads.emplace_back([&cap, &url] {
      auto shot = cap->capture_monitor_at(5, 5);
      if (shot) url = std::move(shot.value().data_url);
    });
  for (auto& t : threads) t.join();
  for (const auto& url : urls) EXPECT_TRUE(decode_data_url(url).rgba == screen_);
}

TEST_F(X11Capture, TwoRandrMonitorsAreFoundAndCopiedApart) {
  // The geometry is width/mm x height/mm + x + y, and "none" ties the monitor to no output. The
  // two areas, 500 and 780 wide, fill the 1280 columns without a gap.
  if (display_->run("xrandr --setmonitor tesvo-left 500/130x720/190+0+0 none >/dev/null 2>&1") != 0 ||
      display_->run("xrandr --setmonitor tesvo-right 780/200x720/190+500+0 none >/dev/null 2>&1") != 0)
    return tool_missing("xrandr --setmonitor not available");
  auto cap = capture();
  // The border belongs to the right-hand monitor: 499.9 is cut to column 499, on the left, while
  // 500 is the first column of the other.
  const struct {
    double px, py;
    MonitorArea expected;
  } cases[] = {
      {0, 0, {0, 0, 500, 720}},
      {499.9, 719, {0, 0, 500, 720}},
      {500, 0, {500, 0, 780, 720}},
      {1279, 300, {500, 0, 780, 720}},
  };
  for (const auto& c : cases) {
    auto shot = cap->capture_monitor_at(c.px, c.py);
    ASSERT_TRUE(shot.ok()) << shot.error();
    const MonitorArea& a = shot.value().area;
    EXPECT_EQ(a.x, c.expected.x) << c.px;
    EXPECT_EQ(a.width, c.expected.width) << c.px;
    EXPECT_EQ(a.height, c.expected.height) << c.px;
    const DecodedShot d = decode_data_url(shot.value().data_url);
    EXPECT_EQ(d.width, c.expected.width);
    EXPECT_TRUE(d.rgba == crop(screen_, kWidth, c.expected)) << c.px;
  }
}

TEST_F(X11Capture, PointsOutsideEveryMonitorAreNotFound) {
  auto cap = capture();
  // The width and height themselves are already outside, as the last column is 1279 and the last
  // row 719. The huge and infinite values must not wrap round to a point on the screen.
  const double points[][2] = {
      {-1, 5}, {5, -1}, {kWidth, 0}, {0, kHeight}, {1e12, 0}, {0, -1e12}, {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& p : points) {
    auto shot = cap->capture_monitor_at(p[0], p[1]);
    ASSERT_FALSE(shot.ok()) << p[0] << "," << p[1];
    EXPECT_EQ(shot.error(), "Not found monitor");
  }
  // A NaN coordinate counts as 0, which lies on the screen.
  EXPECT_TRUE(cap->capture_monitor_at(std::nan(""), 3).ok());
}

TEST_F(X11Capture, PointerPositionIsReported) {
  auto cap = capture();
  if (display_->run("xdotool mousemove 321 123 >/dev/null 2>&1") != 0) return tool_missing("no xdotool");
  auto position = cap->pointer_position();
  ASSERT_TRUE(position.ok()) << position.error();
  EXPECT_EQ(position.value().x, 321);
  EXPECT_EQ(position.value().y, 123);
}

TEST_F(X11Capture, LostDisplayGivesAnErrorAndNoCrash) {
  auto cap = capture();
  // A working copy first, so that the connection is in use when the server goes away.
  ASSERT_TRUE(cap->capture_monitor_at(0, 0).ok());
  display_->stop();
  auto shot = cap->capture_monitor_at(0, 0);
  ASSERT_FALSE(shot.ok());
  EXPECT_FALSE(shot.error().empty());
  // The loss must also be reported by later calls, not just by the copy that ran into it.
  EXPECT_FALSE(cap->monitor_at(0, 0).ok());
}

TEST(X11CaptureFallbacks, WithoutSharedMemoryOrRandrTheWholeScreenIsCopiedPlainly) {
  // The server runs without both extensions, yet the capture below is still asked to use shared
  // memory: it has to find out by itself and fall back.
  auto started = testing::XvfbDisplay::start(640, 480, {"-extension", "MIT-SHM", "-extension", "RANDR"});
  if (!started) return tool_missing("no Xvfb: " + started.error());
  std::unique_ptr<testing::XvfbDisplay> display = std::move(started).value();
  const Bytes screen = test_pattern(640, 480, 5);
  ASSERT_TRUE(testing::paint_root(display->name(), screen.data(), 640, 480));
  X11ScreenCapture cap({display->name(), true});
  // The last pixel of the screen; 640, tried at the end, is one column too far.
  auto shot = cap.capture_monitor_at(639, 479);
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_FALSE(cap.last_copy_used_shared_memory());
  EXPECT_EQ(shot.value().area.width, 640u);
  EXPECT_EQ(shot.value().area.height, 480u);
  EXPECT_TRUE(decode_data_url(shot.value().data_url).rgba == screen);
  EXPECT_EQ(cap.monitor_at(640, 0).error(), "Not found monitor");
}

TEST(ScreenCoordinates, ClampAndTruncate) {
  // Fractions are cut towards zero, so -12.9 gives -12 and not -13. Values beyond 32 bits stop at
  // the nearest limit, and NaN gives 0. The lowest limit is written as a subtraction because
  // 2147483648 does not fit an int.
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{0.0, 0},           {12.9, 12},
               {-12.9, -12},       {2147483647.5, 2147483647},
               {3e10, 2147483647}, {-3e10, -2147483647 - 1},
               {std::nan(""), 0},  {-std::numeric_limits<double>::infinity(), -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(to_screen_coordinate(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tesvo::platform
