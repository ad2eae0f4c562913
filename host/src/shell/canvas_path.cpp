#include "shell/canvas_path.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QStorageInfo>

#include <cstdio>
#include <string>

#include "shell/trace.h"

namespace tesvo::shell {

// Debian builds the engine's Skia with GCC, and its CPU raster pipeline then works one pixel at a time: a
// radial gradient or a "high" upscale of a large canvas costs 10-30x what it does in a clang-built browser.
// With an OpenGL to draw on, even Mesa's software one (llvmpipe), the engine puts the page's canvases on its
// GPU road instead, several times faster for those, at about 130 ms more start-up and 150 MiB more memory.
// That needs Qt Quick on OpenGL with shared contexts, and the engine told not to refuse a software OpenGL.
// TESVO_CANVAS=cpu keeps the canvas on the CPU and Qt Quick in software, which starts faster and lighter.
// A backend chosen through Qt's own variables is left alone.
namespace {

enum class Choice { UserSceneGraph, Cpu, Probe };
Choice choice = Choice::Probe;

// Lines nobody can act on: with OpenGL left out on purpose, Qt and the engine each still say once that they found
// none; and the engine's Qt Quick module, as it registers its types, says of three of them that they are not
// QML types (it never uses them as such).
QtMessageHandler next_message_handler = nullptr;
bool opengl_left_out = false;

bool notice_without_use(QtMsgType type, const QString& message) {
  if (type != QtWarningMsg) return false;
  if (message.endsWith(QLatin1String("is neither a QObject, nor default- and copy-constructible. You should not use "
                                     "it as a QML type.")))
    return true;
  return opengl_left_out &&
         (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")) ||
          message.trimmed() == QLatin1String("No suitable graphics backend found"));
}

void without_notices_of_no_use(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (notice_without_use(type, message)) return;
  if (next_message_handler)
    next_message_handler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void use_software_scene_graph(const char* why) {
  qputenv("QT_QUICK_BACKEND", "software");
  trace_start("graphics CPU canvas, software scene graph:", why);
}

// The renderer of the OpenGL the application got, empty when there is none.
QByteArray gl_renderer() {
  QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || !shared->isValid()) return {};
  QOffscreenSurface surface;
  surface.setFormat(shared->format());
  surface.create();
  QOpenGLContext probe;
  probe.setFormat(shared->format());
  if (!surface.isValid() || !probe.create() || !probe.makeCurrent(&surface)) return {};
  const auto* text = reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
  QByteArray renderer = text ? QByteArray(text) : QByteArray();
  probe.doneCurrent();
  return renderer;
}

bool software_renderer(const QByteArray& renderer) {
  static const char* const kSoftware[] = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "lavapipe", "microsoft basic render"};
  const QByteArray r = renderer.toLower();
  for (const char* name : kSoftware)
    if (r.contains(name)) return true;
  return false;
}

// After whatever the user gave the engine, so this one stands.
void append_engine_flag(const char* flag) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  if (!flags.isEmpty()) flags += ' ';
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

// The engine passes frames and pictures between its processes in files under /dev/shm. A full-screen capture
// needs tens of MiB there at once, and a container's default of 64 MiB, shared with other programs, runs out: the
// engine then dies. Where /dev/shm has less room than that, or is missing, the engine keeps those files in /tmp.
constexpr qint64 kEngineSharedMemoryRoom = qint64{512} << 20;

void keep_shared_memory_where_there_is_room() {
  const QStorageInfo shm(QStringLiteral("/dev/shm"));
  const qint64 free = shm.isValid() && shm.isReady() ? shm.bytesAvailable() : 0;
  if (free >= kEngineSharedMemoryRoom) return;
  append_engine_flag("--disable-dev-shm-usage");
  trace_start("engine shared memory in /tmp: /dev/shm has", (std::to_string(free >> 20) + " MiB free").c_str());
}

}  // namespace

void prepare_canvas_path() {
  next_message_handler = qInstallMessageHandler(without_notices_of_no_use);
  keep_shared_memory_where_there_is_room();
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
    choice = Choice::UserSceneGraph;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return;
  }
  const QByteArray asked = qgetenv("TESVO_CANVAS").trimmed().toLower();
  if (!asked.isEmpty() && asked != "cpu" && asked != "gpu")
    std::fprintf(stderr, "TESVO_CANVAS=%s is neither cpu nor gpu; taking the default (gpu)\n", asked.constData());
  if (asked == "cpu") {
    choice = Choice::Cpu;
    use_software_scene_graph("TESVO_CANVAS=cpu");
    // Then nothing in the program draws with OpenGL: loading a software one would cost about 100 ms and 40 MiB.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
      qputenv("QT_XCB_GL_INTEGRATION", "none");
      opengl_left_out = true;
    }
    return;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void choose_canvas_path() {
  if (choice == Choice::UserSceneGraph) {
    trace_start("graphics scene graph from the environment, canvas as the engine decides");
    return;
  }
  if (choice != Choice::Probe) return;
  const QByteArray renderer = gl_renderer();
  if (renderer.isEmpty()) {
    use_software_scene_graph("no OpenGL");
  } else if (software_renderer(renderer)) {
    qputenv("QSG_RHI_BACKEND", "opengl");
    append_engine_flag("--ignore-gpu-blocklist");
    // The page's tiles (the panels and their text) are rastered on the CPU: over llvmpipe the first picture
    // otherwise waits for Mesa to compile every program the tile rasterizer uses, half of a new profile's 3.4 s,
    // while the canvases, where the GPU road pays off, stay on it.
    append_engine_flag("--disable-gpu-rasterization");
    // A software OpenGL keeps its textures in the program's own memory, where the engine's budget for a GPU
    // (sized from the machine's memory) let its tile pools hold about 17 MiB more than one window needs.
    append_engine_flag("--force-gpu-mem-available-mb=64");
    trace_start("graphics GPU canvas over software OpenGL, OpenGL scene graph:", renderer.constData());
  } else {
    trace_start("graphics GPU canvas, OpenGL scene graph:", renderer.constData());
  }
}

}  // namespace tesvo::shell
