#pragma once

// Asks an X window to close as a window manager does: the WM_DELETE_WINDOW
// message of the WM_PROTOCOLS the window takes part in. Kept apart from the
// tests because Xlib's macros clash with Qt's names. False when the display
// cannot be opened.
bool SendDeleteWindow(const char* display, unsigned long window);
