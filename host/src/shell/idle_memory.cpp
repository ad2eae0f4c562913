#include "shell/idle_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <chrono>
#include <string>

#include "platform/platform.h"
#include "shell/trace.h"

namespace tesvo::shell {

namespace {

// Long enough that a drag or typing, paused for a breath, is not interrupted; a trim walks every heap while
// holding its lock, which the engine's threads would wait for.
constexpr std::chrono::milliseconds kIdleDelay{2000};

bool user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Show:
    case QEvent::Hide:
      return true;
    default:
      return false;
  }
}

}  // namespace

IdleMemory::IdleMemory(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(kIdleDelay);
  connect(&timer_, &QTimer::timeout, this, [] {
    QElapsedTimer took;
    took.start();
    platform::return_free_memory();
    if (tracing_start()) trace_start("free memory returned, ms:", std::to_string(took.elapsed()).c_str());
  });
  QCoreApplication::instance()->installEventFilter(this);
}

void IdleMemory::busy() { timer_.start(); }

bool IdleMemory::eventFilter(QObject* watched, QEvent* event) {
  if (user_input(event->type())) busy();
  return QObject::eventFilter(watched, event);
}

}  // namespace tesvo::shell
