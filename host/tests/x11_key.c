/* One key as other programs use it, for the end-to-end tests and the benchmark:
     x11_key grab KEYSYM [shift|control|alt|capslock|numlock]...
                                                 holds a passive grab of the combination on every screen's root
                                                 window until it is ended, as a program owning a global shortcut;
                                                 prints "grabbed" or "refused" once the server has answered.
     x11_key press KEYSYM                        presses and releases the key through XTest, as a keyboard does,
                                                 and prints the wall-clock milliseconds of the press. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int refused = 0;
static int on_error(Display* d, XErrorEvent* e) {
  (void)d;
  if (e->error_code == BadAccess) refused = 1;
  return 0;
}

/* Holds the grab until the process is ended. */
_Noreturn static void grab(Display* d, KeyCode code, int count, char** names) {
  unsigned int modifiers = 0;
  for (int i = 0; i < count; i++) {
    if (!strcmp(names[i], "shift"))
      modifiers |= ShiftMask;
    else if (!strcmp(names[i], "control"))
      modifiers |= ControlMask;
    else if (!strcmp(names[i], "alt"))
      modifiers |= Mod1Mask;
    else if (!strcmp(names[i], "capslock"))
      modifiers |= LockMask;
    else if (!strcmp(names[i], "numlock"))
      modifiers |= Mod2Mask;
  }
  XSetErrorHandler(on_error);
  for (int s = 0; s < ScreenCount(d); s++)
    XGrabKey(d, code, modifiers, RootWindow(d, s), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  printf(refused ? "refused\n" : "grabbed\n");
  fflush(stdout);
  for (;;) pause();
}

static int press(Display* d, KeyCode code) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XFlush(d);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  printf("%.3f\n", t.tv_sec * 1e3 + t.tv_nsec / 1e6);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "grab") && strcmp(argv[1], "press"))) {
    fprintf(stderr, "usage: x11_key grab KEYSYM [shift|control|alt|capslock|numlock]... | x11_key press KEYSYM\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[2]));
  if (!code) {
    fprintf(stderr, "no key %s\n", argv[2]);
    return 1;
  }
  if (argv[1][0] == 'g') grab(d, code, argc - 3, argv + 3);
  return press(d, code);
}
