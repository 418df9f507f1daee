// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program on the X display and measures, from outside, how long it takes until its window is
// shown with text painted in it, and its peak memory. Nothing in the measured program is changed.
//
//   zelvo_startup_probe --title TITLE [--band] [--timeout SECONDS] [--prompt TITLE --password TEXT] -- PROGRAM ARGS...
//
// --title    the window to wait for (a part of its name)
// --band     wait for text in the middle band of the window (the text area), not anywhere in it
// --timeout  how long the program may take to show its text and go idle (60 s); past it the program is
//            ended and the probe prints `timeout=SECONDS` and ends with status 3
// --prompt   a password prompt comes first: the password is typed into it with xdotool as soon as it
//            shows, and the time from its showing to the end of the typing is not counted
// Prints one line: startup_ms=... prompt_ms=... rss_kb=... prompt_at_ms=... (when the prompt showed)
// idle_ms=... (when the program last used the processor before it went idle: a program that shows its
// text before all of it is in keeps working after the first paint, and its peak memory is read only
// once that work is done; it is the process's VmHWM, read just before it is ended)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "zelvo_startup_probe: %s\n", what.c_str());
    std::exit(1);
}

std::string WindowName(Display* display, Window w) {
    static const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return name;
    }
    char* plain = nullptr;
    if (XFetchName(display, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

bool Viewable(Display* display, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

// A viewable window whose name holds `title`, searched through the window manager's frames.
std::optional<Window> FindWindow(Display* display, Window parent, const std::string& title, int depth = 0) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (WindowName(display, children[i]).find(title) != std::string::npos && Viewable(display, children[i]))
            found = children[i];
        else if (depth < 3)
            found = FindWindow(display, children[i], title, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

// The pixels of the window's middle band (the text area) or of all of it, as the screen shows them
// (clipped to the screen); empty when the window is not viewable.
std::vector<unsigned long> Pixels(Display* display, Window w, bool band) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable)
        return {};
    int x = 0, y = 0, width = a.width, height = a.height;
    if (band) {
        x = width * 3 / 10, width = width * 4 / 10;
        y = height * 4 / 10, height = height * 2 / 10;
    }
    // Only what is on the screen can be read: clip to it.
    int rootX = 0, rootY = 0;
    Window unused = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    if (rootX < 0)
        x -= rootX, width += rootX, rootX = 0;
    if (rootY < 0)
        y -= rootY, height += rootY, rootY = 0;
    width = std::min(width, screenWidth - rootX);
    height = std::min(height, screenHeight - rootY);
    if (width <= 0 || height <= 0)
        return {};
    XImage* image = XGetImage(display, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<unsigned long> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col)
            pixels.push_back(XGetPixel(image, col, row));
    }
    XDestroyImage(image);
    return pixels;
}

// Whether pixels show text: enough dark ones (glyphs) among light ones.
bool ShowsText(const std::vector<unsigned long>& pixels) {
    int dark = 0, light = 0;
    for (const unsigned long p : pixels) {
        const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r < 100 && g < 100 && b < 100)
            ++dark;
        else if (r > 180 && g > 180 && b > 180)
            ++light;
    }
    return dark >= 20 && light >= 20 * dark / 100;
}

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; } // windows come and go while we look

// The processor time a process has used so far, in clock ticks (user and system); -1 once it is gone.
long long CpuTicks(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char line[4096];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The fields after the name (which may hold spaces and parentheses): state is the third, utime the
    // 14th and stime the 15th.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return (long long)(user + system);
}

// The process's peak resident memory so far (VmHWM) in KiB, or -1 when it cannot be read.
long PeakKiB(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}

} // namespace

int main(int argc, char** argv) {
    std::string title, prompt, password;
    bool band = false;
    int timeout = 60;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--prompt" && i + 1 < argc)
            prompt = argv[++i];
        else if (a == "--password" && i + 1 < argc)
            password = argv[++i];
        else if (a == "--band")
            band = true;
        else if (a == "--timeout" && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            timeout = std::atoi(argv[++i]);
        else if (a == "--")
            break;
        else
            Fail("unknown argument " + a);
    }
    if (title.empty() || i + 1 >= argc)
        Fail(
            "usage: zelvo_startup_probe --title TITLE [--band] [--timeout SECONDS] [--prompt TITLE --password TEXT] -- "
            "PROGRAM ARGS...");
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        Fail("no X display");
    XSetErrorHandler(IgnoreXErrors);
    const Window root = DefaultRootWindow(display);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    const auto deadline = start + std::chrono::seconds(timeout);
    // Past the deadline the figure is "more than the timeout", not a failure of the run.
    const auto timedOut = [&] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::printf("timeout=%d\n", timeout);
        std::exit(3);
    };
    const auto poll = [&](auto&& done) {
        while (!done()) {
            if (Clock::now() > deadline)
                timedOut();
            if (waitpid(child, nullptr, WNOHANG) == child)
                Fail("the program ended before its window showed");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };

    Clock::duration promptTime{};
    Clock::duration promptAt{};
    std::vector<unsigned long> covered;
    if (!prompt.empty()) {
        std::optional<Window> dialog;
        poll([&] { return (dialog = FindWindow(display, root, prompt)).has_value(); });
        const auto shown = Clock::now();
        promptAt = shown - start;
        const std::string id = std::to_string(*dialog);
        Run({"xdotool", "windowfocus", "--sync", id});
        Run({"xdotool", "type", "--delay", "0", password});
        // Where the prompt stands, the screen keeps its pixels until the window below repaints them: what
        // the window's area shows before the prompt is answered is not the program's text. (Read after
        // the answer, it can already be the text: a program that shows its text at once.)
        if (const std::optional<Window> main = FindWindow(display, root, title))
            covered = Pixels(display, *main, band);
        Run({"xdotool", "key", "Return"});
        promptTime = Clock::now() - shown;
        poll([&] { return !FindWindow(display, root, prompt); });
    }
    std::optional<Window> window;
    poll([&] {
        if (!(window = FindWindow(display, root, title)))
            return false;
        const std::vector<unsigned long> pixels = Pixels(display, *window, band);
        return ShowsText(pixels) && pixels != covered;
    });
    const auto painted = Clock::now();

    // Idle: no processor time used for a while (the clock ticks are 10 ms).
    auto busy = painted;
    for (long long ticks = CpuTicks(child); Clock::now() - busy < std::chrono::milliseconds(300);) {
        if (Clock::now() > deadline)
            timedOut();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long long now = CpuTicks(child);
        if (now != ticks)
            busy = Clock::now();
        ticks = now;
    }
    // Peak memory: let the program settle a moment, then end it and read its resource usage.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long peak = PeakKiB(child);
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        Fail("lost the program");
    std::printf("startup_ms=%.1f prompt_ms=%.1f rss_kb=%ld prompt_at_ms=%.1f idle_ms=%.1f\n",
                Ms(painted - start - promptTime), Ms(promptTime), peak > 0 ? peak : usage.ru_maxrss, Ms(promptAt),
                Ms(busy - start - promptTime));
    XCloseDisplay(display);
    return 0;
}
