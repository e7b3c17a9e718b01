// Closes the program's windows as a user does: close_window [SECONDS]
// Waits up to SECONDS (60) for a mapped top-level window that takes WM_DELETE_WINDOW, then
// sends that request to every such window of the display ($DISPLAY), as a window manager's
// close button does. Fails when none shows in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// True only when the window's WM_PROTOCOLS list holds the given atom. A window without that
// property gives false, and the list is freed only when Xlib returned one.
bool takes_delete(Display* display, Window window, Atom delete_atom) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found |= protocols[i] == delete_atom;
        XFree(protocols);
    }
    return found;
}

// Only direct children of the root are examined, so windows nested deeper are not seen. Each child
// kept must be viewable and must take WM_DELETE_WINDOW.
std::vector<Window> closable_windows(Display* display, Atom del) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            takes_delete(display, children[i], del))
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    // A missing argument gives 60 seconds. A non-numeric one reads as 0 through atoi, so the first
    // empty scan already fails.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: no X display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // The steady clock keeps changes to the wall clock from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<Window> windows;
    // Polls every 100 ms. The list from the first non-empty scan is the one closed, and windows
    // mapped after it are left open.
    while ((windows = closable_windows(display, del)).empty()) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "close_window: no window to close after %d s\n", seconds);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (Window window : windows) {
        // The ClientMessage is of type WM_PROTOCOLS with WM_DELETE_WINDOW as its first long. With
        // an empty event mask, XSendEvent delivers it to the client that created the window.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(del);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    // Pushes the queued send requests out to the X server.
    XFlush(display);
    XCloseDisplay(display);
    std::printf("closed %zu window(s)\n", windows.size());
    return 0;
}
