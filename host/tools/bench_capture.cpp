// Capture path figures on a private Xvfb showing a real page: copy, conversion, PNG, Base64, the whole
// capture, libpng's defaults as the reference, and a capture's peak memory against the raw frame.
//
//   tesvo_bench_capture [--page URL] [--content FILE.png] [--runs N] [--save DIR]
//
// The screen shows the page in Chromium (kiosk window over the whole screen); --content paints a PNG
// instead. Without either (or without Chromium) a synthetic desktop of panels and text-like strokes.
#include <png.h>
#include <signal.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/base64.h"
#include "imaging/clipboard_payload.h"
#include "app/export_file.h"
#include "imaging/picture.h"
#include "imaging/pixel_rows.h"
#include "imaging/png_writer.h"
#include "imaging/xvfb_display.h"
#include "platform/linux/capture_x11.h"

#ifndef TESVO_PAGE_INDEX
#define TESVO_PAGE_INDEX ""
#endif

namespace {

using namespace tesvo;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Runs the work `runs` times and returns the middle of the sorted wall-clock times, so one slow
// first run or a scheduler hiccup does not move the figure. `runs` must be at least 1, since the
// list is indexed without a check. An even count takes the upper middle: 4 runs give index 2, the
// third smallest.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Expects tightly packed rows of w * 4 bytes. Neither a compression level nor a filter is set, so
// the result stands for what libpng does by itself.
Bytes libpng_default(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng hands over the stream in pieces. Each is appended to `out`, which is reached
        // through the io pointer because a captureless lambda has to serve as the C callback.
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, rgba + std::size_t{y} * w * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Panels, title bars, a gradient and rows of glyph-like strokes: compresses like a desktop, not like noise.
Bytes synthetic_desktop(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // Red runs from 40 at the top to 99 in the last row and green from 60 to 139 across, so both
      // stay within a byte.
      std::uint8_t r = static_cast<std::uint8_t>(40 + y * 60 / h), g = static_cast<std::uint8_t>(60 + x * 80 / w),
                   b = 140;
      // At 1920x1080 the tiles are 640x540. Columns 41 to 639 and rows 61 to 539 of each tile form
      // the panel, the rest shows the gradient.
      const bool panel = x % (w / 3) > 40 && y % (h / 2) > 60;
      if (panel) r = g = b = 245;
      // The first panel rows, 61 to 99 of each tile, become the title bar. This has to follow the
      // panel fill, which would otherwise paint over it.
      if (panel && y % (h / 2) < 100) r = 50, g = 90, b = 160;
      // Text lines are 22 rows high with strokes in rows 7 to 17. Three of 11 neighbouring columns
      // are dark, the y / 22 term shifts that pattern from line to line, and x % 97 leaves a 17
      // pixel gap between words.
      const bool glyph = panel && y % 22 > 6 && y % 22 < 18 && (x * 7 + y / 22 * 13) % 11 < 3 && x % 97 < 80;
      if (glyph) r = g = b = 30;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return px;
}

// Returns the number after the first line that starts with `key`, which must include the colon.
// strtoull skips the padding and stops before the unit. A missing key gives 0.
std::size_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

// Peak resident growth of one capture, measured in a fresh process so that no memory freed earlier
// in this one hides the capture's own allocations.
int measure_peak_memory(const std::string& display, std::uint32_t w, std::uint32_t h) {
  platform::X11ScreenCapture capture({display, true});
  const platform::MonitorArea area{0, 0, w, h};
  (void)capture.monitor_at(0, 0);                 // connects
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  // Read after the connection is made and the peak is reset, so the cost of connecting counts as
  // baseline and not as growth.
  const std::size_t before = status_kib("VmRSS:");
  auto shot = capture.capture_monitor(area);
  if (!shot) return 1;
  const std::size_t first_peak = status_kib("VmHWM:");
  // The old text stays alive until the new capture is assigned, so both can be in memory at once.
  // The peak is not reset in between, which is why the second figure covers both captures.
  shot = capture.capture_monitor(area);  // the next capture replaces the first text, as the host does
  const std::size_t second_peak = status_kib("VmHWM:");
  const double raw_kib = double(w) * h * 4 / 1024;
  std::printf("  peak memory growth of a capture    %7.2f MiB = %.2fx the raw frame (after a second: %.2fx)\n",
              (first_peak - before) / 1024.0, (first_peak - before) / raw_kib, (second_peak - before) / raw_kib);
  return 0;
}

// Runs this same program again with --measure-peak, which main answers by calling
// measure_peak_memory. The wait keeps the caller, and with it the X display, alive until the child
// has printed its line.
void peak_memory(const std::string& display, const platform::MonitorArea& area) {
  // Text still buffered here would otherwise come out after the child's line when stdout is a pipe
  // or a file.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string w = std::to_string(area.width), h = std::to_string(area.height);
    execl("/proc/self/exe", "tesvo_bench_capture", "--measure-peak", display.c_str(), w.c_str(), h.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if the exec failed. _exit leaves without running the exit handlers and
    // destructors copied from the parent.
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// Owns the browser process and its profile folder. The negative pid signals the whole process
// group, so Chromium's helper processes get it too, and the folder is removed only after the main
// process has been reaped. A copy would end the same process twice, so it is passed by reference.
struct Chromium {
  pid_t pid = -1;
  std::string profile;
  ~Chromium() {
    if (pid > 0) {
      kill(-pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!profile.empty()) std::system(("rm -rf '" + profile + "'").c_str());
  }
};

bool start_chromium(Chromium& chromium, const std::string& display, const std::string& url, std::uint32_t w,
                    std::uint32_t h, int scale) {
  char dir[] = "/tmp/tesvo-bench-chromium-XXXXXX";
  if (!mkdtemp(dir)) return false;
  chromium.profile = dir;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setpgid(0, 0);
    setenv("DISPLAY", display.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    const std::string size = "--window-size=" + std::to_string(w / scale) + "," + std::to_string(h / scale);
    const std::string factor = "--force-device-scale-factor=" + std::to_string(scale);
    const std::string profile = std::string("--user-data-dir=") + dir;
    execlp("chromium", "chromium", "--no-sandbox", "--kiosk", "--no-first-run", "--disable-gpu", "--disable-extensions",
           "--noerrdialogs", "--disable-features=Translate,TranslateUI", "--lang=pl", "--window-position=0,0",
           size.c_str(), factor.c_str(), profile.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  chromium.pid = pid;
  return true;
}

// Waits until the screen has shown the same many-coloured picture twice in a row (the page has settled).
bool wait_for_content(platform::X11ScreenCapture& capture, const platform::MonitorArea& area) {
  std::string previous;
  // Sixty rounds of half a second give the page about 30 seconds plus the capture time. A failed
  // capture uses up a round but keeps the previous picture.
  for (int i = 0; i < 60; ++i) {
    usleep(500 * 1000);
    auto shot = capture.capture_monitor(area);
    if (!shot) continue;
    // The length test rejects an empty or nearly plain screen, which is also stable but compresses
    // to a short text.
    if (shot.value().data_url.size() > 40000 && shot.value().data_url == previous) return true;
    previous = std::move(shot.value().data_url);
  }
  return false;
}

void bench_size(std::uint32_t w, std::uint32_t h, const std::string& page, const std::string& content, int runs,
                const std::string& save_dir) {
  auto started = testing::XvfbDisplay::start(w, h);
  if (!started) {
    std::printf("%ux%u: no Xvfb (%s)\n", w, h, started.error().c_str());
    return;
  }
  std::unique_ptr<testing::XvfbDisplay> display = std::move(started).value();
  platform::X11ScreenCapture capture({display->name(), true});
  const platform::MonitorArea area{0, 0, w, h};

  Chromium chromium;
  std::string shown = "synthetic desktop";
  bool painted = false;
  if (!content.empty()) {
    std::ifstream in(content, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto picture = imaging::decode_picture(file);
    if (picture && picture.value().width >= w && picture.value().height >= h) {
      Bytes cropped;
      for (std::uint32_t y = 0; y < h; ++y) {
        const auto* row = picture.value().rgba.data() + std::size_t{y} * picture.value().width * 4;
        cropped.insert(cropped.end(), row, row + std::size_t{w} * 4);
      }
      painted = testing::paint_root(display->name(), cropped.data(), w, h);
      shown = content;
    } else {
      std::printf("  %s: not a PNG of at least %ux%u\n", content.c_str(), w, h);
    }
  } else if (!page.empty()) {
    const int scale = w >= 3840 ? 2 : 1;
    if (start_chromium(chromium, display->name(), page, w, h, scale) && wait_for_content(capture, area)) {
      painted = true;
      shown = page + " in Chromium, scale " + std::to_string(scale);
    }
  }
  if (!painted) {
    const Bytes desktop = synthetic_desktop(w, h);
    testing::paint_root(display->name(), desktop.data(), w, h);
    shown = "synthetic desktop";
  }

  std::printf("\n%ux%u, screen: %s, median of %d\n", w, h, shown.c_str(), runs);
  const double raw_mib = double(w) * h * 4 / (1 << 20);

  // Whole capture as the capture thread runs it.
  std::vector<double> copy, encode, base64, whole;
  std::size_t png_bytes = 0;
  std::string last_url;
  for (int i = 0; i < runs; ++i) {
    platform::CaptureTimings t;
    const auto start = Clock::now();
    auto shot = capture.capture_monitor(area, &t);
    whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!shot) {
      std::printf("  capture failed: %s\n", shot.error().c_str());
      return;
    }
    copy.push_back(t.copy_ms), encode.push_back(t.encode_ms), base64.push_back(t.base64_ms);
    png_bytes = t.png_bytes;
    if (i + 1 == runs) last_url = std::move(shot.value().data_url);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("  copy (%s)                  %7.2f ms\n",
              capture.last_copy_used_shared_memory() ? "MIT-SHM" : "GetImage", median(copy));
  std::printf("  conversion + PNG (fused)           %7.2f ms  (%.2f MB, %.1f%% of raw)\n", median(encode),
              png_bytes / 1e6, 100.0 * png_bytes / (double(w) * h * 4));
  std::printf("  Base64 data URL                    %7.2f ms\n", median(base64));
  std::printf("  whole capture (copy..data URL)     %7.2f ms\n", median(whole));

  platform::X11ScreenCapture plain({display->name(), false});
  const double plain_ms = median_ms(std::max(3, runs / 4), [&] { (void)plain.capture_monitor(area); });
  std::printf("  whole capture with plain GetImage  %7.2f ms\n", plain_ms);

  // The steps alone, on the frame as the screen delivers it (BGRX).
  auto png = imaging::decode_base64_payload(std::string_view(last_url).substr(22));
  if (!save_dir.empty())
    std::ofstream(save_dir + "/capture-" + std::to_string(w) + "x" + std::to_string(h) + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), static_cast<std::streamsize>(png.value().size()));
  auto frame_rgba = imaging::decode_picture(png.value());
  const Bytes& rgba = frame_rgba.value().rgba;
  Bytes bgrx = rgba;
  imaging::convert_to_rgba_in_place(bgrx.data(), w, h, std::size_t{w} * 4, imaging::PixelOrder::Bgra,
                                    imaging::AlphaRule::Keep);  // swaps back to B, G, R
  Bytes work(bgrx.size());
  const double memcpy_ms = median_ms(runs, [&] { std::memcpy(work.data(), bgrx.data(), bgrx.size()); });
  const double convert_ms = median_ms(runs, [&] {
    std::memcpy(work.data(), bgrx.data(), bgrx.size());
    imaging::convert_to_rgba_in_place(work.data(), w, h, std::size_t{w} * 4, imaging::PixelOrder::Bgra,
                                      imaging::AlphaRule::Opaque);
  });
  std::printf("  memcpy of the frame (reference)    %7.2f ms\n", memcpy_ms);
  std::printf("  conversion alone (in place)        %7.2f ms\n", convert_ms - memcpy_ms);

  double ours_ms = 0;
  for (auto engine : {imaging::DeflateEngine::Isal, imaging::DeflateEngine::Libdeflate}) {
    if (!imaging::deflate_engine_available(engine)) continue;
    imaging::PngWriter writer(engine);
    std::size_t size = 0;
    const double ms = median_ms(runs, [&] {
      auto out = writer.encode_rgba(rgba.data(), w, h);
      size = out.value().size();
    });
    if (engine == imaging::fastest_deflate_engine()) ours_ms = ms;
    std::printf("  PNG, own writer + %-10s level 1 %7.2f ms  (%.2f MB)\n",
                engine == imaging::DeflateEngine::Isal ? "ISA-L" : "libdeflate", ms, size / 1e6);
  }
  std::size_t libpng_size = 0;
  const int libpng_runs = w >= 3840 ? std::max(3, runs / 4) : runs;
  const double libpng_ms = median_ms(libpng_runs, [&] { libpng_size = libpng_default(rgba.data(), w, h).size(); });
  std::printf("  PNG, libpng defaults (%2d runs)     %7.2f ms  (%.2f MB)  -> own writer %.1fx faster\n", libpng_runs,
              libpng_ms, libpng_size / 1e6, libpng_ms / ours_ms);
  const double decode_ms = median_ms(runs, [&] { (void)imaging::decode_picture(png.value()); });
  std::printf("  decode of the capture's PNG (spng) %7.2f ms\n", decode_ms);
  std::printf("  raw monitor buffer                 %7.2f MiB\n", raw_mib);

  // An image copy and an export of a picture this size, as the page sends it (a default-settings PNG).
  const Bytes sent = libpng_default(rgba.data(), w, h);
  const std::string payload = imaging::encode_base64(sent);
  const double payload_ms = median_ms(runs, [&] { (void)imaging::decode_base64_payload(payload); });
  imaging::Picture picture;
  const double picture_ms = median_ms(runs, [&] { picture = std::move(imaging::decode_picture(sent).value()); });
  const double clip_png_ms = median_ms(runs, [&] {
    imaging::PngWriter writer;  // a fresh one per copy, as copy_png makes it
    (void)imaging::clipboard_png(writer, picture);
  });
  const double bitmap_ms = median_ms(runs, [&] { (void)imaging::bmp_file_v5(picture); });
  char dir[] = "/tmp/tesvo-bench-export-XXXXXX";
  double export_ms = 0;
  if (mkdtemp(dir)) {
    export_ms = median_ms(runs, [&] { (void)tesvo::write_export_file(dir, payload, "png"); });
    std::system((std::string("rm -rf '") + dir + "'").c_str());
  }
  std::printf(
      "  image copy of a %.1f MB PNG payload: Base64 %.2f ms, decode %.2f ms, clipboard PNG %.2f ms, "
      "V5 bitmap %.2f ms\n",
      payload.size() / 1e6, payload_ms, picture_ms, clip_png_ms, bitmap_ms);
  std::printf("  export file of the same payload (decode + exclusive write) %.2f ms\n", export_ms);
  peak_memory(display->name(), area);
}

}  // namespace

int main(int argc, char** argv) {
  std::string page = TESVO_PAGE_INDEX[0] ? std::string("file://") + TESVO_PAGE_INDEX : std::string();
  if (argc == 5 && std::string(argv[1]) == "--measure-peak")
    return measure_peak_memory(argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])),
                               static_cast<std::uint32_t>(std::atoi(argv[4])));
  std::string content, save_dir;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--page")
      page = argv[i + 1];
    else if (flag == "--content")
      content = argv[i + 1];
    else if (flag == "--save")
      save_dir = argv[i + 1];
    else if (flag == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::printf("Capture path (single thread; PNG via %s)\n",
              imaging::fastest_deflate_engine() == imaging::DeflateEngine::Isal ? "ISA-L" : "libdeflate");
  bench_size(1920, 1080, page, content, runs, save_dir);
  bench_size(3840, 2160, page, content, runs, save_dir);
  return 0;
}
