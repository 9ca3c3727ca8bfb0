// Not a test: saves a window of the X display, with the frame its window
// manager drew around it, as a PNG file:
//   window_grab WINDOW OUT.png
// The Windows window test takes docs/dunmere-windows.png with it.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
// After Qt: Xlib defines Bool and Status as macros.
#include <X11/Xlib.h>

namespace {

// The window's ancestor that is a child of the root: the manager's frame.
Window FrameOf(Display *display, Window window)
{
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_grab WINDOW OUT.png\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_grab: no display\n");
        return 1;
    }
    const Window frame = FrameOf(display, std::strtoul(argv[1], nullptr, 0));
    XCloseDisplay(display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(frame);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "window_grab: cannot grab window %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
