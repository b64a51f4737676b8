/* Asks a window to close the way a window manager does (WM_DELETE_WINDOW),
 * and prints the monotonic clock, in seconds, at the moment it was asked.
 * The benchmark's display has no window manager to do it.
 *   close WINDOW-ID */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) return 1;
  Window w = (Window)strtoul(argv[1], NULL, 0);
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  printf("%.6f\n", t.tv_sec + t.tv_nsec / 1e9);
  XCloseDisplay(d);
  return 0;
}
