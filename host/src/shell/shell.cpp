#include "shell/shell.h"

#include <QApplication>
#include <QThread>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QWebEngineScript>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <chrono>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/bridge_call.h"
#include "app/commands.h"
#include "app/export_commands.h"
#include "platform/platform.h"
#include "shell/bridge.h"
#include "shell/canvas_path.h"
#include "shell/drag.h"
#include "shell/idle_memory.h"
#include "shell/language.h"
#include "shell/page.h"
#include "shell/scheme.h"
#include "shell/single_instance.h"
#include "shell/trace.h"
#include "shell/window.h"

namespace tesvo::shell {

namespace {

// Qt ends the process with exit() from inside the event loop when the X connection breaks. The engine's threads
// still draw then, and tearing down statics under them crashed; such an end skips the teardown.
std::atomic<bool> loop_running{false};
void end_at_once_inside_loop() {
  if (loop_running) std::_Exit(1);
}

const char* kChannelPrefix = "__CHANNEL__:";

std::optional<double> channel_ref(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.rfind(kChannelPrefix, 0) != 0) return std::nullopt;
  char* end = nullptr;
  double id = std::strtod(s.c_str() + std::strlen(kChannelPrefix), &end);
  if (!end || *end != '\0' || id < 1) return std::nullopt;
  return id;
}

QString dump(const Json& v) { return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }

}  // namespace

void QtShell::prepare_process() {
  trace_start("process");
  // The engine cannot start its sandbox as root.
  if (platform::running_as_root()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Remote debugging only when asked for, and only on the loopback interface.
  const char* port = std::getenv("TESVO_DEBUG_PORT");
  if (port && *port) qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + port);
  register_page_scheme();
  prepare_canvas_path();
  QtWebEngineQuick::initialize();
}

QtShell::QtShell(const ShellContext& context, ShellHandlers handlers)
    : context_(context), handlers_(std::move(handlers)) {}

QtShell::~QtShell() = default;

Result<int> QtShell::run(int& argc, char** argv) {
  QApplication app(argc, argv);
  trace_start("application");
  trace_start("translations pl:", use_polish(&app).c_str());
  choose_canvas_path();
  QApplication::setApplicationName(QString::fromStdString(context_.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(context_.identity.version.text()));
  QApplication::setOrganizationDomain("tesvo.pl");
  QApplication::setWindowIcon(QIcon(":/icons/icon.png"));
  // Closing the window only hides it; the program ends on an exit request.
  QApplication::setQuitOnLastWindowClosed(false);

  auto folder = platform::config_folder(context_.identity.identifier);
  if (!folder) return Failure{"no configuration folder (HOME is not set)"};
  config_folder_ = *folder;
  if (!QDir().mkpath(QString::fromStdString(config_folder_)))
    return Failure{"cannot create the configuration folder " + config_folder_};

  std::vector<std::string> args(argv, argv + argc);
  guard_ = std::make_unique<SingleInstance>(handlers_.second_instance);
  // Chosen only by the first instance: the socket and the drag-out files share it for the whole session.
  auto choose_runtime_folder = [this]() -> Result<std::shared_ptr<platform::OpenFolder>> {
    Result<std::shared_ptr<platform::OpenFolder>> opened = platform::open_private_runtime_folder();
    if (!opened) {
      // A per-user folder in the shared temporary folder can be planted by another user before ours exists.
      std::fprintf(stderr,
                   "Tesvo: %s; the single-instance socket and the drag-out files go into the configuration folder\n",
                   opened.error().c_str());
      opened = platform::open_private_folder(config_folder_ + "/run");
    }
    if (opened) runtime_folder_ = opened.value();
    return opened;
  };
  auto guarded = guard_->hand_over_or_listen(config_folder_, context_.identity.identifier, args,
                                             QDir::currentPath().toStdString(), choose_runtime_folder);
  if (!guarded) return Failure{guarded.error()};
  if (guarded.value() == SingleInstance::Outcome::HandedOver) return 0;
  // Drag-out files are read by their drop targets soon after the drag; a day later they are only clutter.
  platform::remove_old_files(*runtime_folder_, std::chrono::hours(24));

  if (tracing_start()) {  // the main thread's stalls while starting: they hold back the page's requests
    auto* beat = new QTimer(&app);
    QElapsedTimer since;
    since.start();
    QObject::connect(beat, &QTimer::timeout, beat, [since]() mutable {
      qint64 gap = since.restart();
      if (gap > 40) trace_start("main thread stalled ms", QByteArray::number(gap).constData());
    });
    beat->start(10);
    QTimer::singleShot(5000, beat, &QTimer::stop);
  }
  start_session_services();
  if (auto built = build_main_window(); !built) return Failure{built.error()};
  trace_start("window built");
  // The set-up runs once the event loop is ready.
  std::optional<Failure> setup_failure;
  QTimer::singleShot(0, &app, [&] {
    trace_start("setup");
    if (!handlers_.setup) return;
    if (auto done = handlers_.setup(); !done) {
      setup_failure = Failure{done.error()};
      QApplication::exit(101);
    }
  });
  // A termination request ends the event loop normally, so the profile writes out the page's storage.
  if (int fd = platform::termination_descriptor(); fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
      notifier->setEnabled(false);
      QApplication::exit(0);
    });
  }
  // Registered after the engine's own handlers, so it runs before them.
  std::atexit(end_at_once_inside_loop);
  loop_running = true;
  int code = app.exec();
  loop_running = false;
  // An orderly end: no new calls, the running work finished while this thread still answers its window and
  // clipboard requests, then the page before its profile, and the profile before the application object.
  closing_ = true;
  const bool idle = wait_for_workers();
  tray_.reset();
  if (main_ && main_->window()) delete main_->window();
  delete profile_;
  profile_ = nullptr;
  if (!idle) {
    // Work still running would call into the application object as it goes: end here. The page is gone,
    // but the engine may not have written the page storage's last changes.
    std::fprintf(stderr, "Tesvo: work still running at the end was abandoned\n");
    std::fflush(nullptr);
    std::_Exit(setup_failure ? 101 : code);
  }
  main_.reset();
  if (setup_failure) return Failure{"set-up failed: " + setup_failure->text};
  return code;
}

bool QtShell::wait_for_workers() {
  QThreadPool* pool = QThreadPool::globalInstance();
  QDeadlineTimer deadline(kShutdownGrace);
  for (;;) {
    const bool pool_idle = pool->waitForDone(5);
    if (pool_idle && threads_running_ == 0) return true;
    if (deadline.hasExpired()) return false;
    if (pool_idle) QThread::msleep(5);
    // Workers may be waiting for this thread (a window operation, the clipboard): keep serving them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

Result<Done> QtShell::build_main_window() {
  const MainWindowDefinition& def = context_.main_window();
  // A named profile keeps localStorage and IndexedDB between runs.
  profile_ = new QQuickWebEngineProfile(qApp);
  profile_->setStorageName(QStringLiteral("tesvo"));
  profile_->setOffTheRecord(false);
  const QString storage = QString::fromStdString(config_folder_) + "/webview";
  profile_->setPersistentStoragePath(storage);
  profile_->setCachePath(storage + "/cache");
  profile_->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
  speak_polish(profile_);
  profile_->installUrlSchemeHandler(kPageScheme, new AssetSchemeHandler(context_, profile_));

  auto made =
      WebWindow::make(profile_, [this] { return main_ && handlers_.close_request && handlers_.close_request(*main_); });
  if (!made) return Failure{made.error()};
  WebWindow* window = made.value();
  window->set_setting("javascriptCanAccessClipboard", true);
  window->set_setting("javascriptCanPaste", true);
  window->set_setting("localContentCanAccessRemoteUrls", false);
  window->set_setting("pluginsEnabled", false);
  // On the view, not the profile: the engine hands a profile's scripts to the first render process only,
  // and a page that comes back after a crash of that process would lack its bridge.
  for (const auto& s : context_.scripts) {
    QWebEngineScript script;
    script.setName(QString::fromStdString(s.name));
    script.setSourceCode(QString::fromStdString(s.text));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    window->add_script(script);
  }

  bridge_ = new Bridge([this](double id, std::string text) { on_call(id, text); }, window);
  channel_ = new QQmlWebChannel(window);
  channel_->registerObject(QStringLiteral("tesvo"), bridge_);
  window->set_web_channel(channel_);
  QObject::connect(window, &WebWindow::load_started, bridge_, [this] {
    listeners_.clear();
    bridge_->reset();
    trace_start("load started");
  });
  idle_memory_ = new IdleMemory(window);
  QObject::connect(window, &WebWindow::load_finished, window, [this](bool ok) {
    trace_start("load finished", ok ? "ok" : "failed");
    idle_memory_->busy();
  });
  QObject::connect(window, &WebWindow::render_process_crashed, window,
                   [this](int code) { on_render_process_crash(code); });

  window->setTitle(QString::fromStdString(def.title));
  window->resize(def.size.width, def.size.height);
  window->setMinimumSize(QSize(def.min_size.width, def.min_size.height));
  main_ = std::make_unique<QtWindowHandle>(def.label, window);
  if (def.centred) main_->center();
  window->load(page_url());
  if (def.visible_on_create) window->show();
  return Done{};
}

QUrl QtShell::page_url() const {
  return QUrl(QString("%1://%2/%3").arg(kPageScheme, kPageHost, QString::fromStdString(context_.main_window().page)));
}

void QtShell::on_render_process_crash(int exit_code) {
  if (closing_) return;  // a logout may end the render process first
  if (crashes_.count(RenderCrashes::Clock::now())) {
    std::fprintf(stderr,
                 "Tesvo: the page's render process ended abnormally %zu times within a minute; the program ends\n",
                 crashes_.recent());
    QApplication::exit(kCrashLoopExitCode);
    return;
  }
  std::fprintf(stderr, "Tesvo: the page's render process ended abnormally (exit code %d); loading the page again\n",
               exit_code);
  // A fresh load of the page, with its injected scripts and channel; its storage lives in the profile and is kept.
  if (main_ && main_->window()) main_->window()->load(page_url());
  if (handlers_.page_crashed) handlers_.page_crashed();
}

void QtShell::start_session_services() {
  autostart_ = platform::make_autostart(context_.identity.identifier, [] {
    QFile icon(QStringLiteral(":/icons/icon.png"));
    return icon.open(QIODevice::ReadOnly) ? icon.readAll().toStdString() : std::string();
  });
  // Key presses of the capture shortcut arrive on a connection of the service's own, read on the main thread.
  auto service = platform::make_shortcut_service("");
  if (!service) {
    std::fprintf(stderr, "Tesvo: the capture shortcut is not available: %s\n", service.error().c_str());
    return;
  }
  shortcuts_ = std::move(service).value();
  if (int fd = shortcuts_->event_descriptor(); fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier] {
      if (shortcuts_->dispatch()) return;
      notifier->setEnabled(false);
      std::fprintf(stderr, "Tesvo: the connection to the X server for the capture shortcut is lost\n");
    });
  }
}

Result<TrayIconState> QtShell::build_tray(const TrayDefinition& definition) {
  auto tray = platform::make_tray_icon(definition, {handlers_.tray_icon, handlers_.tray_menu});
  if (!tray) return Failure{tray.error()};
  tray_ = std::move(tray).value();
  return tray_->state();
}

std::optional<std::string> QtShell::config_folder() {
  if (config_folder_.empty()) return std::nullopt;
  return config_folder_;
}

WindowHandle* QtShell::window(const std::string& label) {
  return main_ && main_->label() == label ? main_.get() : nullptr;
}

void QtShell::spawn(std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); }

void QtShell::start_thread(std::function<void()> task) {
  ++threads_running_;
  std::thread([this, task = std::move(task)] {
    task();
    --threads_running_;
  }).detach();
}

void QtShell::emit_event(const std::string& event, const Json& payload) {
  QMetaObject::invokeMethod(
      qApp,
      [this, event, payload] {
        for (const auto& l : listeners_)
          if (l.event == event) post_to_channel(l.channel, Json{{"event", event}, {"id", l.id}, {"payload", payload}});
      },
      Qt::QueuedConnection);
}

void QtShell::request_exit(int code) {
  QMetaObject::invokeMethod(
      qApp, [code] { QApplication::exit(code); }, Qt::QueuedConnection);
}

std::optional<std::string> QtShell::pictures_folder() { return platform::pictures_folder(); }

Result<std::string> QtShell::drag_out_folder() {
  if (!runtime_folder_) return Failure{"no drag-out folder"};
  return runtime_folder_->path();
}

Result<std::string> QtShell::drag_out_write_folder() {
  if (!runtime_folder_) return Failure{"no drag-out folder"};
  return runtime_folder_->reach();
}

void QtShell::drag_out_written(const std::string& name, std::uint64_t ticket) {
  for (const auto& earlier : drag_out_files_.written(name, ticket))
    platform::remove_in_folder(*runtime_folder_, earlier);
}

Result<Done> QtShell::set_clipboard(const std::vector<ClipboardItem>& items, std::shared_ptr<void> keep) {
  return platform::set_clipboard(items, std::move(keep));
}

platform::ScreenCapture* QtShell::screen_capture() {
  // Made by the first capture, off the main thread: connecting to the display does not delay the start.
  std::call_once(capture_made_, [this] { capture_ = platform::make_screen_capture(); });
  return capture_.get();
}

void QtShell::post_to_channel(double channel, const Json& message) {
  QPointer<Bridge> bridge = bridge_;
  QString text = dump(message);
  QMetaObject::invokeMethod(
      qApp,
      [bridge, channel, text] {
        if (bridge) emit bridge->channelMessage(channel, text);
      },
      Qt::QueuedConnection);
}

bool QtShell::local_page() const { return main_ && main_->window() && own_origin(main_->window()->url()); }

void QtShell::on_call(double id, const std::string& text) {
  if (idle_memory_) idle_memory_->busy();
  QPointer<Bridge> bridge = bridge_;
  // Answers may come from a worker thread; the signal is always sent from the main thread.
  Responder responder([bridge, id](bool ok, Json value) {
    QString body = dump(value);
    QMetaObject::invokeMethod(
        qApp,
        [bridge, id, ok, body] {
          if (bridge) emit bridge->reply(id, ok, body);
        },
        Qt::QueuedConnection);
  });
  if (closing_) {
    responder.reject("call refused: " + std::string(kEndingText));
    return;
  }
  // The bridge is the program's own page's alone; no other page may reach a command through it.
  if (!local_page()) {
    responder.reject("call refused: the page in the window is not the program's own page");
    return;
  }
  const std::string window = main_ ? main_->label() : "";
  // The arguments of a call that nothing here answers are not even built.
  auto decoded = decode_bridge_call(text, [&](std::string_view name) {
    return name.find(':') != std::string_view::npos ? context_.admits(window, true, name) : is_host_command(name);
  });
  if (!decoded) {
    responder.reject(decoded.error());
    return;
  }
  auto& [name, args] = decoded.value();
  if (name.find(':') != std::string::npos) {
    if (!context_.admits(main_ ? main_->label() : "", true, name)) {
      responder.reject("command " + clipped(name) + " not allowed on window " +
                       (main_ ? main_->label() : std::string("?")) + ": no permission of the page grants it");
      return;
    }
    shell_command(name, args, responder);
    return;
  }
  if (!handlers_.command || !handlers_.command(Call{name, std::move(args), responder}))
    responder.reject(command_not_found_text(name));
}

void QtShell::shell_command(const std::string& name, const Json& args, const Responder& responder) {
  if (name == "event:listen") {
    auto event = decode_string(args, name, "event");
    if (!event) return responder.reject(event.error());
    auto channel = args.is_object() && args.contains("handler") ? channel_ref(args["handler"]) : std::nullopt;
    if (!channel) return responder.reject(missing_key_text(name, "handler"));
    long long id = next_listener_++;
    listeners_.push_back({id, event.value(), *channel});
    return responder.resolve(id);
  }
  if (name == "event:unlisten") {
    const Json* id = args.is_object() && args.contains("eventId") ? &args["eventId"] : nullptr;
    if (!id) return responder.reject(missing_key_text(name, "eventId"));
    if (!id->is_number_integer()) return responder.reject(wrong_type_text(name, "eventId", id->dump(), "an integer"));
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id->get<long long>(); });
    return responder.resolve(nullptr);
  }
  if (name == "event:emit") {
    auto event = decode_string(args, name, "event");
    if (!event) return responder.reject(event.error());
    emit_event(event.value(), args.contains("payload") ? args["payload"] : Json());
    return responder.resolve(nullptr);
  }
  if (name == "drag:start")
    return start_drag(main_ ? main_->window() : nullptr, name, args, responder,
                      [this](double channel, const Json& m) { post_to_channel(channel, m); });
  responder.reject("shell command " + name + " is granted but this shell does not provide it");
}

}  // namespace tesvo::shell
