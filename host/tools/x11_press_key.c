/* Presses and releases one key through XTest, as a keyboard does, and prints the wall-clock time in
   milliseconds at which the press was handed to the server. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x11_press_key KEYSYM\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
  if (!code) {
    fprintf(stderr, "no key %s\n", argv[1]);
    return 1;
  }
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XFlush(d);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  printf("%.3f\n", t.tv_sec * 1e3 + t.tv_nsec / 1e6);
  XCloseDisplay(d);
  return 0;
}
