// Sets a property of the X11 root window to the bytes of a file (type CARDINAL, 8-bit), or
// deletes it when no file is given, as a colour manager publishes a screen's profile in
// _ICC_PROFILE, so end-to-end tests can change the screen's profile under the viewer.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: root_property NAME [FILE]\n");
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (argc == 3) {
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "root_property: cannot read %s\n", argv[2]);
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Atom name = XInternAtom(display, argv[1], False);
    const Window root = DefaultRootWindow(display);
    if (argc == 3)
        XChangeProperty(display, root, name, XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                        int(bytes.size()));
    else
        XDeleteProperty(display, root, name);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
