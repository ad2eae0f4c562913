#include "host_main.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/catalogue.h"
#include "app/commands.h"
#include "app/lifecycle.h"
#include "app/shell_context.h"
#include "app/tray.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace tesvo {

namespace {

// Reports of a failed start; fatal engine messages (no display, for instance) end the start the same way.
bool starting = true;
QtMessageHandler previous_handler = nullptr;

void start_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && starting) {
    std::fprintf(stderr, "Tesvo nie wystartowała: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(101);
  }
  if (previous_handler) previous_handler(type, context, message);
  // Qt calls exit(1) right after this warning, inside the event loop, while the engine's threads still draw;
  // exit handlers registered meanwhile (past the shell's guard) then tore down under them and crashed.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) {
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

// An icon that cannot be loaded gives nullopt, which is passed on and does not stop the start
// here.
std::optional<RgbaImage> program_icon() {
  QImage image(":/icons/icon.png");
  if (image.isNull()) return std::nullopt;
  image = image.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out{image.width(), image.height(), {}};
  out.pixels.resize(static_cast<std::size_t>(image.width()) * image.height() * 4);
  // Copying by scan line keeps the packed output independent of QImage's own row stride.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * image.width() * 4, image.constScanLine(y),
                static_cast<std::size_t>(image.width()) * 4);
  return out;
}

}  // namespace

int host_main(int argc, char** argv) {
  previous_handler = qInstallMessageHandler(start_message_handler);
  shell::QtShell::prepare_process();

  AppState state;
  std::vector<std::string> args(argv, argv + argc);

  // The configuration is built on a thread with a stack of known size (8 MiB), not on whatever stack the system
  // gave the main thread (1 MiB on Windows).
  std::optional<ShellContext> context;
  bool started =
      platform::run_with_stack(8u << 20, [&] { context = build_shell_context(Catalogue::embedded(), program_icon()); });
  if (!started || !context) {
    std::fprintf(stderr, "Tesvo: the built-in configuration could not be built\n");
    return 101;
  }

  shell::QtShell* shell_ptr = nullptr;
  shell::ShellHandlers handlers;
  handlers.command = [&](Call call) { return dispatch_command(Host{*shell_ptr, state}, std::move(call)); };
  handlers.setup = [&]() -> Result<Done> {
    starting = false;
    return setup_host(Host{*shell_ptr, state}, args);
  };
  handlers.close_request = [&](WindowHandle& window) { return handle_close_request(*shell_ptr, state, window); };
  handlers.second_instance = [&](const std::vector<std::string>& a, const std::string& cwd) {
    handle_second_instance(*shell_ptr, a, cwd);
  };
  handlers.tray_icon = [&](const TrayIconEvent& event) { handle_tray_icon_event(Host{*shell_ptr, state}, event); };
  handlers.tray_menu = [&](const std::string& id) { handle_tray_menu_event(Host{*shell_ptr, state}, id); };
  handlers.page_crashed = [&] { handle_page_crash(Host{*shell_ptr, state}); };

  shell::QtShell shell(*context, std::move(handlers));
  shell_ptr = &shell;
  auto result = shell.run(argc, argv);
  if (!result) {
    std::fprintf(stderr, "Tesvo nie wystartowała: %s\n", result.error().c_str());
    return 101;
  }
  return result.value();
}

}  // namespace tesvo
