/* Holds a passive grab of one key combination on every screen's root window until it is ended, as another
   program that owns a global shortcut does. Prints "grabbed" or "refused" once the server has answered. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int refused = 0;
static int on_error(Display* d, XErrorEvent* e) {
  (void)d;
  if (e->error_code == BadAccess) refused = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: x11_grab_key KEYSYM [shift|control|alt]...\n");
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
  unsigned int modifiers = 0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "shift")) modifiers |= ShiftMask;
    else if (!strcmp(argv[i], "control")) modifiers |= ControlMask;
    else if (!strcmp(argv[i], "alt")) modifiers |= Mod1Mask;
  }
  XSetErrorHandler(on_error);
  for (int s = 0; s < ScreenCount(d); s++) XGrabKey(d, code, modifiers, RootWindow(d, s), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  printf(refused ? "refused\n" : "grabbed\n");
  fflush(stdout);
  for (;;) pause();
}
