/*
 * Sends one client message over a short-lived display connection of its own.
 */
#include "x_close.h"

#include <X11/Xlib.h>

bool SendDeleteWindow(const char* display, unsigned long window)
{
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers to the client that created the window.
    XSendEvent(connection, window, False, NoEventMask, &event);
    XCloseDisplay(connection); // flushes the request
    // True does not mean that the window has closed.
    return true;
}
