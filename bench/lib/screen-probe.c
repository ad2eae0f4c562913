// Watches one pixel of the X server's screen about every millisecond and sends pointer input through XTest on
// the same clock, so input and what reaches the screen are timed alike. Commands on stdin, one a line; answers
// and events on stdout, times in milliseconds of CLOCK_MONOTONIC (the clock of Node's process.hrtime).
//   watch X Y          report the pixel's colour now and at every change: "c T R G B"
//   unwatch
//   get X Y            "px R G B"
//   find R G B TOL     the first screen pixel within TOL of the colour: "at X Y" (-1 -1 when none)
//   click X Y          move there, press and release button 1: "k T"
//   drag MS X0 Y0 X1 Y1 ...   press at the first point, then one move every MS ms: "m T I" per move, "done T"
//   hover MS X0 Y0 X1 Y1 ...  the same moves with no button held
//   key NAME           press and release the key of that keysym name (e.g. F8): "k T"
//   root R G B         paint the root window (the desktop) in that colour: "ok"
//   now                "t T"
// Built by the benchmark: cc -O2 screen-probe.c -lX11 -lXtst
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static Window root;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long read_pixel(int x, int y) {
  XImage* im = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!im) return 0xFFFFFFFFul;
  unsigned long p = XGetPixel(im, 0, 0);
  XDestroyImage(im);
  return p & 0xFFFFFF;
}

static void pointer_to(int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
}

static void button(int down) {
  XTestFakeButtonEvent(dpy, 1, down, CurrentTime);
  XFlush(dpy);
}

#define MAX_POINTS 4096
static int path_x[MAX_POINTS], path_y[MAX_POINTS], path_n, path_i;
static double path_every, path_next;
static int dragging;
static int pressed;

static int watching, wx, wy;
static unsigned long last = 0xFFFFFFFFul;

static void report(unsigned long p, double t) {
  printf("c %.3f %lu %lu %lu\n", t, (p >> 16) & 255, (p >> 8) & 255, p & 255);
  fflush(stdout);
}

static void find(int r, int g, int b, int tol) {
  int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
  XImage* im = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
  int fx = -1, fy = -1;
  for (int y = 0; im && y < h && fx < 0; y++)
    for (int x = 0; x < w; x++) {
      unsigned long p = XGetPixel(im, x, y);
      if (abs((int)((p >> 16) & 255) - r) <= tol && abs((int)((p >> 8) & 255) - g) <= tol && abs((int)(p & 255) - b) <= tol) {
        fx = x;
        fy = y;
        break;
      }
    }
  if (im) XDestroyImage(im);
  printf("at %d %d\n", fx, fy);
  fflush(stdout);
}

static void command(char* line) {
  char* cmd = strtok(line, " \t\n");
  if (!cmd) return;
  if (!strcmp(cmd, "watch")) {
    wx = atoi(strtok(NULL, " \n"));
    wy = atoi(strtok(NULL, " \n"));
    watching = 1;
    last = read_pixel(wx, wy);
    report(last, now_ms());
  } else if (!strcmp(cmd, "unwatch")) {
    watching = 0;
  } else if (!strcmp(cmd, "get")) {
    int x = atoi(strtok(NULL, " \n")), y = atoi(strtok(NULL, " \n"));
    unsigned long p = read_pixel(x, y);
    printf("px %lu %lu %lu\n", (p >> 16) & 255, (p >> 8) & 255, p & 255);
    fflush(stdout);
  } else if (!strcmp(cmd, "find")) {
    int r = atoi(strtok(NULL, " \n")), g = atoi(strtok(NULL, " \n")), b = atoi(strtok(NULL, " \n"));
    int tol = atoi(strtok(NULL, " \n"));
    find(r, g, b, tol);
  } else if (!strcmp(cmd, "click")) {
    int x = atoi(strtok(NULL, " \n")), y = atoi(strtok(NULL, " \n"));
    pointer_to(x, y);
    double t = now_ms();
    button(1);
    button(0);
    printf("k %.3f\n", t);
    fflush(stdout);
  } else if (!strcmp(cmd, "drag") || !strcmp(cmd, "hover")) {
    int press = !strcmp(cmd, "drag");
    path_every = atof(strtok(NULL, " \n"));
    path_n = 0;
    char* a;
    while (path_n < MAX_POINTS && (a = strtok(NULL, " \n"))) {
      char* b = strtok(NULL, " \n");
      if (!b) break;
      path_x[path_n] = atoi(a);
      path_y[path_n] = atoi(b);
      path_n++;
    }
    if (path_n < 2) {
      printf("done %.3f\n", now_ms());
      fflush(stdout);
      return;
    }
    pointer_to(path_x[0], path_y[0]);
    if (press) button(1);
    pressed = press;
    path_i = 1;
    path_next = now_ms() + path_every;
    dragging = 1;
  } else if (!strcmp(cmd, "key")) {
    KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(strtok(NULL, " \n")));
    double t = now_ms();
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
    printf("k %.3f\n", t);
    fflush(stdout);
  } else if (!strcmp(cmd, "root")) {
    int r = atoi(strtok(NULL, " \n")), g = atoi(strtok(NULL, " \n")), b = atoi(strtok(NULL, " \n"));
    XSetWindowBackground(dpy, root, ((unsigned long)r << 16) | ((unsigned long)g << 8) | (unsigned long)b);
    XClearWindow(dpy, root);
    XSync(dpy, False);
    printf("ok\n");
    fflush(stdout);
  } else if (!strcmp(cmd, "now")) {
    printf("t %.3f\n", now_ms());
    fflush(stdout);
  }
}

int main(void) {
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "screen-probe: cannot open display\n");
    return 1;
  }
  int ev, er, maj, min;
  if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
    fprintf(stderr, "screen-probe: no XTest on this display\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  printf("ready %.3f\n", now_ms());
  fflush(stdout);
  char buf[65536];
  size_t have = 0;
  for (;;) {
    double t = now_ms();
    if (dragging && t >= path_next) {
      pointer_to(path_x[path_i], path_y[path_i]);
      printf("m %.3f %d\n", now_ms(), path_i);
      path_i++;
      path_next += path_every;
      if (path_i >= path_n) {
        if (pressed) button(0);
        dragging = 0;
        printf("done %.3f\n", now_ms());
      }
      fflush(stdout);
    }
    if (watching) {
      unsigned long p = read_pixel(wx, wy);
      if (p != last) {
        last = p;
        report(p, now_ms());
      }
    }
    // About a millisecond per turn, less when a move is due sooner.
    int wait = 1;
    if (dragging) {
      double left = path_next - now_ms();
      if (left < 1) wait = 0;
    }
    struct pollfd in = {0, POLLIN, 0};
    if (poll(&in, 1, wait) > 0) {
      ssize_t n = read(0, buf + have, sizeof buf - 1 - have);
      if (n <= 0) break;
      have += (size_t)n;
      char* nl;
      while ((nl = memchr(buf, '\n', have))) {
        *nl = 0;
        command(buf);
        size_t used = (size_t)(nl - buf) + 1;
        memmove(buf, nl + 1, have - used);
        have -= used;
      }
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
