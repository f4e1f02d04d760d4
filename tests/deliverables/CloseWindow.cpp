// Asks a top-level window to close, as a window manager's close button does.
//   orvane_close_window <window id>
//   orvane_close_window --hold-atoms
// A bare virtual display has no window manager to create the protocol atoms, and the framework
// only looks up atoms that already exist when it starts: the second form creates them and keeps
// its connection open (the server would forget them when its last client leaves) until killed,
// and prints "ready" once they exist.
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (std::strcmp (argv[1], "--hold-atoms") == 0)
    {
        XInternAtom (display, "WM_TAKE_FOCUS", False);
        XInternAtom (display, "_NET_WM_PING", False);
        XSync (display, False);
        // The caller starts the program only after this line: atoms made later are not seen.
        std::puts ("ready");
        std::fflush (stdout);
        for (;;)
            pause();
    }

    const Window window = (Window) std::strtoul (argv[1], nullptr, 0);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
