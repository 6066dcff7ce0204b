// Times one picture viewer from outside, as a user sees it: starts the command given, watches
// the X screen until the picture is on it, waits until the process has finished its work, and
// prints the time to the picture and the process's peak memory. Used by bench/outside.sh, so
// our viewer and its peers are measured by the same hand.
//
// Usage: outside_probe EXPECTED.ppm TOP BOTTOM -- COMMAND [ARGS...]
//   EXPECTED.ppm  the picture as it looks fitted into the picture area (binary PPM)
//   TOP, BOTTOM   the rows of the viewer's window above and below its picture area (tool bar,
//                 status bar); the fitted picture is centred in what is left
// Prints one line: "<ms to picture> <peak RSS in KB> <ms until idle> <shared objects mapped>",
// or exits non-zero with a reason on stderr when the picture did not show within the time
// allowed. The shared objects are the files ending in .so (with or without a version) the
// process has mapped once idle: libraries, Qt's plugins, our modules; with
// OUTSIDE_PROBE_OBJECTS=FILE, their paths are written to FILE.
//
// The picture counts as shown when the mean colours of five patches of the window (centre and
// four around it) are each within a tolerance of the same patches of EXPECTED, and stay so for
// kStableMs: a grey or black placeholder, a half-drawn picture or a blurred preview of other
// colours does not pass. The screen is polled every kPollMs, so a time is late by at most that
// much plus one X round trip; the poll costs the X server well under a millisecond.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPollMs = 5;
constexpr int kStableMs = 400;
constexpr int kTimeoutMs = 60000;
constexpr int kPatch = 24;            // side of a probe patch in screen pixels
constexpr double kTolerance = 28.0;   // per channel, on a patch's mean (0..255)
constexpr double kSharpShare = 0.7;   // of the expected pixel-to-pixel change
constexpr int kIdleWindowMs = 300;    // the process counts as idle after a window of ...
constexpr double kIdleCpuShare = 0.1; // ... at most this share of one core
constexpr int kIdleLimitMs = 30000;

using Clock = std::chrono::steady_clock;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Ppm {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
};

std::optional<Ppm> readPpm(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Ppm ppm;
    if (!(in >> magic >> ppm.width >> ppm.height >> maxval) || magic != "P6" || maxval != 255)
        return std::nullopt;
    in.get();
    ppm.bytes.resize(std::size_t(ppm.width) * std::size_t(ppm.height) * 3);
    if (!in.read(reinterpret_cast<char*>(ppm.bytes.data()), std::streamsize(ppm.bytes.size())))
        return std::nullopt;
    return ppm;
}

// Where the patches sit, as fractions of the fitted picture's width and height.
constexpr std::array<std::array<double, 2>, 5> kSpots{
    {{0.5, 0.5}, {0.25, 0.3}, {0.75, 0.3}, {0.25, 0.7}, {0.75, 0.7}}};

int patchX(const Ppm& ppm, double fx) {
    return int(fx * ppm.width) - kPatch / 2;
}
int patchY(const Ppm& ppm, double fy) {
    return int(fy * ppm.height) - kPatch / 2;
}

Rgb expectedMean(const Ppm& ppm, double fx, double fy) {
    const int x0 = patchX(ppm, fx), y0 = patchY(ppm, fy);
    Rgb sum;
    for (int y = y0; y < y0 + kPatch; ++y)
        for (int x = x0; x < x0 + kPatch; ++x) {
            const unsigned char* p = &ppm.bytes[(std::size_t(y) * ppm.width + x) * 3];
            sum.r += p[0], sum.g += p[1], sum.b += p[2];
        }
    const double n = kPatch * kPatch;
    return {sum.r / n, sum.g / n, sum.b / n};
}

// The largest mapped window on the screen: without a window manager, the viewer's own.
std::optional<XWindowAttributes> viewerWindow(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<XWindowAttributes> best;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return best;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        if (a.c_class != InputOutput) continue;
        if (!best || a.width * a.height > best->width * best->height) best = a;
    }
    if (children) XFree(children);
    return best;
}

Rgb meanOf(XImage* image) {
    Rgb sum;
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < kPatch; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            sum.r += double((pixel >> 16) & 0xff);
            sum.g += double((pixel >> 8) & 0xff);
            sum.b += double(pixel & 0xff);
        }
    const double n = kPatch * kPatch;
    return {sum.r / n, sum.g / n, sum.b / n};
}

int errorsIgnored(Display*, XErrorEvent*) {
    return 0;
}

// The left and right ends of the picture on the middle row of the picture area: where the
// row first and last differs from the area's background at its left edge. Viewers fit a
// picture to slightly different sizes (margins, scroll bars held back); the patches are
// placed by the size each one shows.
std::optional<std::pair<int, int>> pictureSpan(Display* display, int left, int y, int width) {
    XImage* row = XGetImage(display, DefaultRootWindow(display), left, y, unsigned(width), 1,
                            AllPlanes, ZPixmap);
    if (!row) return std::nullopt;
    const auto differs = [&](int x) {
        const unsigned long a = XGetPixel(row, x, 0), b = XGetPixel(row, 1, 0);
        int sum = 0;
        for (int shift : {0, 8, 16})
            sum += std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        return sum > 24;
    };
    int first = 2, last = width - 1;
    while (first < width && !differs(first))
        ++first;
    while (last > first && !differs(last))
        --last;
    XDestroyImage(row);
    if (first >= last) return std::nullopt;
    return std::pair{first, last};
}

// How much a patch changes from one pixel to the next, on average: a blurred preview scaled
// up from a small picture has much less of it than the picture at the window's size.
double detail(const XImage* image) {
    double sum = 0;
    for (int y = 0; y < kPatch; ++y)
        for (int x = 1; x < kPatch; ++x) {
            const unsigned long a = XGetPixel(const_cast<XImage*>(image), x, y);
            const unsigned long b = XGetPixel(const_cast<XImage*>(image), x - 1, y);
            for (int shift : {0, 8, 16})
                sum += std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        }
    return sum / (kPatch * (kPatch - 1) * 3);
}

double expectedDetail(const Ppm& ppm, int x0, int y0) {
    double sum = 0;
    for (int y = y0; y < y0 + kPatch; ++y)
        for (int x = x0 + 1; x < x0 + kPatch; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t at = (std::size_t(y) * ppm.width + x) * 3 + c;
                sum += std::abs(int(ppm.bytes[at]) - int(ppm.bytes[at - 3]));
            }
    return sum / (kPatch * (kPatch - 1) * 3);
}

// Whether every patch of the viewer's picture area shows what EXPECTED shows there, in
// colour and in sharpness.
bool pictureShown(Display* display, const Ppm& expected, const std::vector<Rgb>& means,
                  double wantedDetail, int top, int bottom, bool verbose) {
    const auto window = viewerWindow(display);
    if (!window) return false;
    const int areaW = window->width, areaH = window->height - top - bottom;
    if (areaW < expected.width / 2 || areaH < expected.height / 2) return false;
    const int middleY = window->y + top + areaH / 2;
    const auto span = pictureSpan(display, window->x, middleY, areaW);
    if (!span) return false;
    const int shownW = span->second - span->first + 1;
    const int shownH = int(double(shownW) * expected.height / expected.width + 0.5);
    if (shownW < expected.width * 9 / 10) return false;
    const int left = window->x + span->first;
    const int upper = window->y + top + (areaH - shownH) / 2;
    bool all = true;
    double seenDetail = 0;
    for (std::size_t i = 0; i < kSpots.size(); ++i) {
        const int x = left + int(kSpots[i][0] * shownW) - kPatch / 2;
        const int y = upper + int(kSpots[i][1] * shownH) - kPatch / 2;
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, kPatch, kPatch,
                                  AllPlanes, ZPixmap);
        if (!image) return false;
        const Rgb seen = meanOf(image);
        seenDetail += detail(image);
        XDestroyImage(image);
        const bool near = std::abs(seen.r - means[i].r) <= kTolerance &&
                          std::abs(seen.g - means[i].g) <= kTolerance &&
                          std::abs(seen.b - means[i].b) <= kTolerance;
        if (verbose)
            std::fprintf(stderr,
                         "  patch %zu at %d,%d: seen %.0f %.0f %.0f, expected %.0f %.0f %.0f%s\n",
                         i, x, y, seen.r, seen.g, seen.b, means[i].r, means[i].g, means[i].b,
                         near ? "" : "  (differs)");
        all = all && near;
    }
    seenDetail /= double(kSpots.size());
    const bool sharp = seenDetail >= kSharpShare * wantedDetail;
    if (verbose)
        std::fprintf(stderr, "  shown %d px wide; detail %.2f, expected %.2f%s\n", shownW,
                     seenDetail, wantedDetail, sharp ? "" : "  (blurred)");
    return all && sharp;
}

long msSince(Clock::time_point start) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// CPU time the process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size() && fields.size() < 15) {
        const auto space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return -1;
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()); // utime + stime
}

// Waits until the process has used at most kIdleCpuShare of a core over kIdleWindowMs: its
// work behind the first paint (a full decode, pictures ahead) is then done and counted in
// its peak memory.
void waitUntilIdle(pid_t pid) {
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const auto start = Clock::now();
    long before = cpuTicks(pid);
    while (msSince(start) < kIdleLimitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWindowMs));
        const long now = cpuTicks(pid);
        if (now < 0) return;
        const double used = double(now - before) / double(ticksPerSecond);
        if (used <= kIdleCpuShare * kIdleWindowMs / 1000.0) return;
        before = now;
    }
}

// How many distinct shared objects the process has mapped.
long sharedObjects(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const auto name = path.substr(path.rfind('/') + 1);
        if (name.find(".so") != std::string::npos) files.insert(path);
    }
    if (const char* list = std::getenv("OUTSIDE_PROBE_OBJECTS")) {
        std::ofstream out(list);
        for (const std::string& file : files)
            out << file << '\n';
    }
    return long(files.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "usage: outside_probe EXPECTED.ppm TOP BOTTOM -- COMMAND [ARGS...]\n");
        return 2;
    }
    const auto expected = readPpm(argv[1]);
    if (!expected) {
        std::fprintf(stderr, "outside_probe: %s is not a binary PPM\n", argv[1]);
        return 2;
    }
    const int top = std::atoi(argv[2]), bottom = std::atoi(argv[3]);
    const bool verbose = std::getenv("OUTSIDE_PROBE_VERBOSE") != nullptr;
    std::vector<Rgb> means;
    double wantedDetail = 0;
    for (const auto& spot : kSpots) {
        means.push_back(expectedMean(*expected, spot[0], spot[1]));
        wantedDetail +=
            expectedDetail(*expected, patchX(*expected, spot[0]), patchY(*expected, spot[1]));
    }
    wantedDetail /= double(kSpots.size());

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "outside_probe: cannot open the display\n");
        return 2;
    }
    // A window that goes away between listing and reading it is not an error here.
    XSetErrorHandler(errorsIgnored);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[5], argv + 5);
        std::fprintf(stderr, "outside_probe: cannot start %s: %s\n", argv[5], std::strerror(errno));
        _exit(127);
    }
    long shownAt = -1;
    bool exited = false;
    long polls = 0;
    Clock::duration pollTime{};
    while (msSince(start) < kTimeoutMs) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        const long now = msSince(start);
        const auto pollStart = Clock::now();
        const bool matches = pictureShown(display, *expected, means, wantedDetail, top, bottom,
                                          verbose && shownAt < 0);
        pollTime += Clock::now() - pollStart;
        ++polls;
        if (matches) {
            if (shownAt < 0) shownAt = now;
            if (now - shownAt >= kStableMs) break;
        } else {
            shownAt = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    const bool shown = !exited && shownAt >= 0 && msSince(start) - shownAt >= kStableMs;
    if (shown) waitUntilIdle(pid);
    const long idleAt = msSince(start);
    const long objects = shown ? sharedObjects(pid) : -1;
    if (verbose)
        std::fprintf(stderr, "  %ld polls, %.2f ms each on average\n", polls,
                     std::chrono::duration<double, std::milli>(pollTime).count() /
                         double(std::max(polls, 1L)));
    if (verbose && !shown) pictureShown(display, *expected, means, wantedDetail, top, bottom, true);
    if (!exited) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (!exited) wait4(pid, &status, 0, &usage);
    XCloseDisplay(display);
    if (!shown) {
        std::fprintf(stderr, "outside_probe: %s did not show the picture (%s)\n", argv[5],
                     exited ? "it ended" : "timed out");
        return 1;
    }
    std::printf("%ld %ld %ld %ld\n", shownAt, usage.ru_maxrss, idleAt, objects);
    return 0;
}
