#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"

namespace tesvo::platform {

std::optional<std::string> config_folder(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/" + identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || *home != '/') return std::nullopt;
  return std::string(home) + "/.config/" + identifier;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto* job = new std::function<void()>(work);
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return nullptr;
      },
      job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return false;
  }
  return pthread_join(thread, nullptr) == 0;
}

bool running_as_root() { return geteuid() == 0; }

}  // namespace tesvo::platform

#include <csignal>
#include <fcntl.h>

namespace tesvo::platform {

namespace {
int termination_pipe[2] = {-1, -1};
void on_termination(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(termination_pipe[1], &byte, 1);
}
}  // namespace

int termination_descriptor() {
  if (termination_pipe[0] >= 0) return termination_pipe[0];
  if (pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa = {};
  sa.sa_handler = on_termination;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  return termination_pipe[0];
}

}  // namespace tesvo::platform
