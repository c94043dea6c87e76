// Whole-process figures of a running saver on a private Xvfb, one Markdown table row per run:
// time from the start of the process to the first sprite on screen, the process's and the
// X server's processor share, wake-ups, frames per second, memory, and for /s the time from
// a key press to the end of the process.
//
//   saver_figures [--size WxH] [--speed N] [--mode N] [--seconds S] [--runs R]
//                 [--run s|locked|window|pane] [--frame-seconds S] [--label TEXT]
//                 [--dpi N] [--no-header] [-- COMMAND ARGS...]
//
// --run s is the saver's own full-screen run (amorella /s); locked is the same with a
// password stored, a lock keeper and its children, whose figures are summed over every
// process of the run (its key to exit runs from the Return that sends the right password);
// window and pane make a window
// as a screen-saver manager does (full screen, or a 320x240 preview pane) and run
// amorella --window-id in it. After "--" a command of another program is measured instead
// of amorella; "%w" in its arguments becomes the window's id. --dpi sets the server's
// Xft.dpi resource, from which Qt takes its scale (192: 2x).
//
// The benchmark only sleeps while the processor shares and wake-ups are taken: it watches
// the screen (XDamage and XGetImage) only before, to see the first sprite, and counts
// frames with XDamage in a phase of its own after.
#include "../tests/e2e/XvfbSession.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace amorella::e2e;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

enum class RunKind { Saver, Locked, Window, Pane };

struct Options
{
    int width = 1920;
    int height = 1080;
    int speed = 5;
    int mode = 2;
    double seconds = 20;
    double frameSeconds = 3;
    int runs = 1;
    int dpi = 0; // Xft.dpi left unset
    RunKind run = RunKind::Saver;
    bool header = true;
    std::string label;
    std::vector<std::string> command; // empty: amorella
};

struct Figures
{
    std::optional<double> firstSpriteMs;
    double ownShare = 0;
    double serverShare = 0;
    double wakeups = 0;
    std::optional<double> framesPerSecond;
    double peakMiB = 0;
    double rssMiB = 0;
    double anonymousMiB = 0;
    std::optional<double> exitMs;
};

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// utime + stime of the whole process (all its threads), in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields after the command name, which may hold blanks, start past its ')'.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process and all its descendants, as they are now.
std::vector<pid_t> ProcessTree(pid_t pid)
{
    std::vector<pid_t> tree{pid};
    for (size_t i = 0; i < tree.size(); ++i) {
        const std::string id = std::to_string(tree[i]);
        std::ifstream children("/proc/" + id + "/task/" + id + "/children");
        for (pid_t child = 0; children >> child;)
            tree.push_back(child);
    }
    return tree;
}

template <typename Figure> auto SumOverTree(pid_t pid, Figure figure)
{
    decltype(figure(pid)) total{};
    for (pid_t member : ProcessTree(pid))
        total += figure(member);
    return total;
}

// The number after "key:" in a /proc file of "key: value" lines, -1 when missing.
long ProcValue(const fs::path &file, const std::string &key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Voluntary and involuntary switches of every thread: /proc/PID/status counts only the
// main thread, and Qt's threads wake on their own.
long ContextSwitches(pid_t pid)
{
    long total = 0;
    std::error_code error;
    for (const auto &task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const fs::path status = task.path() / "status";
        total += std::max(0L, ProcValue(status, "voluntary_ctxt_switches:"));
        total += std::max(0L, ProcValue(status, "nonvoluntary_ctxt_switches:"));
    }
    return total;
}

// The session's Xvfb: the one child of ours of that name (the session keeps its pid to
// itself).
pid_t ServerPid()
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (text.substr(open + 1, close - open - 1) == "Xvfb" && parent == getpid())
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

std::string ResolveProgram(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const std::string found = findOnPath(program);
    return found.empty() ? program : found;
}

// A smooth desktop without edges: a sprite stands out from it, and a copy scaled up and
// down again (a preview pane) stays within a few levels of it.
QImage PaintDesktop(Display *display, int width, int height)
{
    QImage desktop(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(desktop.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(40 + x * 176 / std::max(1, width - 1),
                           40 + y * 176 / std::max(1, height - 1), 150);
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Pixmap pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height), 24);
    XImage *image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char *>(desktop.bits()), unsigned(width),
                                 unsigned(height), 32, int(desktop.bytesPerLine()));
    image->byte_order = LSBFirst;
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    image->data = nullptr; // the QImage's
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XFreePixmap(display, pixmap);
    XSync(display, False);
    return desktop;
}

// Watches an area of the screen for the first sprite: a few dozen pixels far from the
// desktop under them while the rest shows the desktop. A window not painted yet (black, or
// the saver's dark red) does not count, nor does a copy still coming in.
class SpriteWatch
{
public:
    SpriteWatch(Display *display, const QRect &area, const QImage &desktop)
        : m_display(display), m_area(area), m_desktop(desktop),
          m_state(size_t(area.width()) * size_t(area.height()), 0)
    {
        int error = 0;
        if (!XDamageQueryExtension(display, &m_event, &error))
            throw std::runtime_error("the server has no DAMAGE extension");
        m_damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
        attachShared();
        XSync(display, False);
        scan(area);
    }
    ~SpriteWatch()
    {
        XDamageDestroy(m_display, m_damage);
        if (m_shared.shmaddr) {
            XShmDetach(m_display, &m_shared);
            shmdt(m_shared.shmaddr);
        }
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }
    SpriteWatch(const SpriteWatch &) = delete;
    SpriteWatch &operator=(const SpriteWatch &) = delete;

    // When the sprite was seen, or nothing by the deadline.
    std::optional<Clock::time_point> wait(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd pfd{ConnectionNumber(m_display), POLLIN, 0};
            if (!XPending(m_display))
                ::poll(&pfd, 1, int(std::clamp<long>(left.count(), 1, 100)));
            QRect changed;
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_event + XDamageNotify) {
                    const auto &area = reinterpret_cast<XDamageNotifyEvent &>(event).area;
                    changed |= QRect(area.x, area.y, area.width, area.height);
                }
            }
            changed &= m_area;
            if (changed.isEmpty())
                continue;
            // The picture that shows the sprite was read back by then: an upper bound that
            // leaves out the time spent looking at it.
            const auto read = scan(changed);
            if (m_sprite >= kSpritePixels && m_unpainted <= m_state.size() / 50)
                return read;
        }
        return std::nullopt;
    }

private:
    static constexpr int kTolerance = 32;
    static constexpr size_t kSpritePixels = 24;
    enum : uint8_t { Desktop, Unpainted, Sprite };

    // The screen is read through shared memory where the server allows it: at 3840x2160 a
    // read of it all through the socket keeps the server busy for 60-90 ms, in the middle
    // of the start it is timing.
    void attachShared()
    {
        if (!XShmQueryExtension(m_display))
            return;
        const int id = shmget(IPC_PRIVATE, m_state.size() * 4, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void *memory = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr); // gone once both sides let go
        if (memory == reinterpret_cast<void *>(-1))
            return;
        m_shared.shmid = id;
        m_shared.shmaddr = static_cast<char *>(memory);
        m_shared.readOnly = False;
        if (!XShmAttach(m_display, &m_shared)) {
            shmdt(memory);
            m_shared.shmaddr = nullptr;
        }
    }

    XImage *grab(const QRect &rect)
    {
        const Window root = DefaultRootWindow(m_display);
        if (m_shared.shmaddr) {
            const int screen = DefaultScreen(m_display);
            XImage *image = XShmCreateImage(m_display, DefaultVisual(m_display, screen),
                                            unsigned(DefaultDepth(m_display, screen)), ZPixmap,
                                            m_shared.shmaddr, &m_shared, unsigned(rect.width()),
                                            unsigned(rect.height()));
            if (image &&
                size_t(image->bytes_per_line) * size_t(rect.height()) <= m_state.size() * 4 &&
                XShmGetImage(m_display, root, image, rect.x(), rect.y(), AllPlanes))
                return image;
            if (image) {
                image->data = nullptr; // the segment's, not the image's
                XDestroyImage(image);
            }
        }
        return XGetImage(m_display, root, rect.x(), rect.y(), unsigned(rect.width()),
                         unsigned(rect.height()), AllPlanes, ZPixmap);
    }

    Clock::time_point scan(const QRect &rect)
    {
        XImage *image = grab(rect);
        const auto read = Clock::now();
        if (!image)
            return read;
        // The usual 24-bit TrueColor screen, read straight; XGetPixel takes longer than the
        // program's start-up at 4K.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xff0000;
        for (int y = 0; y < rect.height(); ++y) {
            const auto *expected =
                reinterpret_cast<const QRgb *>(m_desktop.constScanLine(rect.y() + y));
            const auto *line =
                reinterpret_cast<const uint32_t *>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < rect.width(); ++x) {
                const unsigned pixel =
                    (direct ? line[x] : unsigned(XGetPixel(image, x, y))) & 0xffffffu;
                const QRgb want = expected[rect.x() + x];
                const bool near = std::abs(int(pixel >> 16) - qRed(want)) <= kTolerance &&
                                  std::abs(int((pixel >> 8) & 0xff) - qGreen(want)) <= kTolerance &&
                                  std::abs(int(pixel & 0xff) - qBlue(want)) <= kTolerance;
                const uint8_t now = near                               ? Desktop
                                    : pixel == 0 || pixel == 0x800000u ? Unpainted
                                                                       : Sprite;
                uint8_t &was = m_state[size_t(rect.y() + y - m_area.y()) * size_t(m_area.width()) +
                                       size_t(rect.x() + x - m_area.x())];
                count(was, -1);
                count(now, +1);
                was = now;
            }
        }
        if (image->obdata)
            image->data = nullptr;
        XDestroyImage(image);
        return read;
    }
    void count(uint8_t state, int by)
    {
        if (state == Unpainted)
            m_unpainted += size_t(by);
        else if (state == Sprite)
            m_sprite += size_t(by);
    }

    Display *m_display;
    QRect m_area;
    QImage m_desktop;
    std::vector<uint8_t> m_state;
    size_t m_unpainted = 0;
    size_t m_sprite = 0;
    int m_event = 0;
    Damage m_damage = 0;
    XShmSegmentInfo m_shared{};
};

// Repaints of the screen over a while, one per burst of damage: the damage is taken back
// at once each time, so a frame drawn in one go counts once.
std::optional<double> FramesPerSecond(Display *display, double seconds)
{
    int event = 0, error = 0;
    if (seconds <= 0 || !XDamageQueryExtension(display, &event, &error))
        return std::nullopt;
    const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    XDamageSubtract(display, damage, 0, 0);
    XSync(display, False);
    int frames = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        pollfd pfd{ConnectionNumber(display), POLLIN, 0};
        if (!XPending(display))
            ::poll(&pfd, 1, 10);
        bool damaged = false;
        while (XPending(display)) {
            XEvent next;
            XNextEvent(display, &next);
            damaged |= next.type == event + XDamageNotify;
        }
        if (damaged) {
            ++frames;
            XDamageSubtract(display, damage, 0, 0);
            XFlush(display);
        }
    }
    const double wall = Seconds(Clock::now() - start);
    XDamageDestroy(display, damage);
    XSync(display, False);
    return frames / wall;
}

std::string Hex(unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

Figures MeasureRun(const Options &options)
{
    Figures figures;
    XvfbSession session(options.width, options.height);
    if (options.dpi > 0)
        session.mergeResources("Xft.dpi: " + std::to_string(options.dpi) + "\n");
    const pid_t server = ServerPid();
    if (server < 0)
        throw std::runtime_error("cannot find the session's Xvfb");
    // A connection of our own: the session reads and drops every event on its own.
    Display *display = XOpenDisplay(session.displayName().c_str());
    if (!display)
        throw std::runtime_error("cannot connect to " + session.displayName());
    struct Closer
    {
        Display *display;
        ~Closer() { XCloseDisplay(display); }
    } closer{display};
    const QImage desktop = PaintDesktop(display, options.width, options.height);

    fs::create_directories(session.configDir() / "amorella");
    std::ofstream(session.configDir() / "amorella" / "CONTROL.INI")
        << "[Screen Saver.Quillmere]\nAmorella.Speed=" << options.speed
        << "\nAmorella.Mode=" << options.mode << "\n"
        << (options.run == RunKind::Locked
                ? "Password=" + amorella::EncodePassword(*amorella::MakeVerifier("Secret")) + "\n"
                : std::string());
    const bool fullScreen = options.run == RunKind::Saver || options.run == RunKind::Locked;

    // XScreenSaver's display modes take the manager's screenshot of the desktop only when
    // its settings allow desktop grabs, as they do out of the box.
    if (!options.command.empty())
        std::ofstream(session.homeDir() / ".xscreensaver") << "grabDesktopImages: True\n";

    QRect area = session.screenRect();
    unsigned long window = 0;
    if (!fullScreen) {
        if (options.run == RunKind::Pane)
            area = QRect(options.width / 4, options.height / 4, 320, 240);
        // As XScreenSaver makes it: black, above everything, its screenshot of the desktop
        // left on it, and of its class, which XScreenSaver's own image grabber looks for.
        window = session.mapForeignWindow(area, 0x000000, true);
        session.setScreenshot(window, desktop);
        XClassHint hint{const_cast<char *>("xscreensaver"), const_cast<char *>("XScreenSaver")};
        XSetClassHint(display, window, &hint);
        XSync(display, False);
    }

    const bool amorella = options.command.empty();
    std::optional<SpriteWatch> watch;
    if (amorella)
        watch.emplace(display, area, desktop);

    const auto started = Clock::now();
    Process *process = nullptr;
    if (amorella) {
        std::vector<std::string> args{"/s"};
        if (window)
            args = {"--window-id", Hex(window)};
        process = &session.launch(args);
    } else {
        std::vector<std::string> args(options.command.begin() + 1, options.command.end());
        for (std::string &arg : args)
            if (const size_t at = arg.find("%w"); at != std::string::npos)
                arg.replace(at, 2, Hex(window));
        std::vector<std::string> env;
        if (window)
            env.push_back("XSCREENSAVER_WINDOW=" + Hex(window));
        process = &session.launchProgram(ResolveProgram(options.command.front()), args, env);
    }

    if (watch) {
        const auto seen = watch->wait(started + std::chrono::seconds(20));
        watch.reset();
        if (!seen)
            throw std::runtime_error("no sprite on screen within 20 s; the program's log:\n" +
                                     process->log());
        figures.firstSpriteMs = std::chrono::duration<double, std::milli>(*seen - started).count();
        Sleep(1);
    } else {
        Sleep(2); // another program's start-up, which this does not time
    }

    const pid_t pid = process->pid();
    const double ownBefore = SumOverTree(pid, CpuSeconds), serverBefore = CpuSeconds(server);
    const long switchesBefore = SumOverTree(pid, ContextSwitches);
    const auto from = Clock::now();
    Sleep(options.seconds);
    const double ownAfter = SumOverTree(pid, CpuSeconds), serverAfter = CpuSeconds(server);
    const long switchesAfter = SumOverTree(pid, ContextSwitches);
    const double wall = Seconds(Clock::now() - from);
    if (!process->isRunning())
        throw std::runtime_error("the program ended during the run; its log:\n" + process->log());
    figures.ownShare = 100.0 * (ownAfter - ownBefore) / wall;
    figures.serverShare = 100.0 * (serverAfter - serverBefore) / wall;
    figures.wakeups = double(switchesAfter - switchesBefore) / wall;

    figures.framesPerSecond = FramesPerSecond(display, options.frameSeconds);

    // Each process's own peak, added up: at most what they held at once.
    const auto memory = [&](const char *file, const char *key) {
        return SumOverTree(
                   pid,
                   [&](pid_t member) {
                       return double(std::max(
                           0L, ProcValue("/proc/" + std::to_string(member) + "/" + file, key)));
                   }) /
               1024.0;
    };
    figures.peakMiB = memory("status", "VmHWM:");
    figures.rssMiB = memory("smaps_rollup", "Rss:");
    figures.anonymousMiB = memory("smaps_rollup", "Anonymous:");

    if (amorella && fullScreen) {
        if (options.run == RunKind::Locked) {
            session.tapKey(XK_space);
            if (!session.waitForLockWindow(
                    [](const TopLevel &w) { return w.name == "Screen Saver Password"; }))
                throw std::runtime_error("no prompt; the program's log:\n" + process->log());
            Sleep(0.5);
            session.typeText("Secret");
        }
        const auto pressed = Clock::now();
        session.tapKey(options.run == RunKind::Locked ? XK_Return : XK_space);
        const bool ended = waitUntil([&] { return !process->isRunning(); }, kLongWait,
                                     std::chrono::milliseconds(1));
        if (!ended)
            throw std::runtime_error("the saver did not end on a key");
        figures.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    }
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Cell(std::optional<double> value, const char *format)
{
    if (!value)
        return "–";
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

void PrintRow(const std::string &label, const Options &options, const Figures &f)
{
    // Speed and mode are amorella's; another program runs with its own settings.
    const std::string speed = options.command.empty() ? std::to_string(options.speed) : "–";
    const std::string mode = options.command.empty() ? std::to_string(options.mode) : "–";
    std::printf(
        "| %s | %dx%d | %s | %s | %s | %.2f | %.2f | %.0f | %s | %.1f | %.1f | %.1f | %s |\n",
        label.c_str(), options.width, options.height, speed.c_str(), mode.c_str(),
        Cell(f.firstSpriteMs, "%.0f").c_str(), f.ownShare, f.serverShare, f.wakeups,
        Cell(f.framesPerSecond, "%.1f").c_str(), f.peakMiB, f.rssMiB, f.anonymousMiB,
        Cell(f.exitMs, "%.0f").c_str());
    std::fflush(stdout);
}

// The middle of each column over the runs.
Figures MedianOf(const std::vector<Figures> &runs)
{
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const Figures &run : runs)
            values.push_back(field(run));
        return Median(values);
    };
    auto optionalMedian = [&](auto field) -> std::optional<double> {
        std::vector<double> values;
        for (const Figures &run : runs)
            if (const std::optional<double> value = field(run))
                values.push_back(*value);
        return values.empty() ? std::nullopt : std::optional<double>(Median(values));
    };
    Figures m;
    m.firstSpriteMs = optionalMedian([](const Figures &f) { return f.firstSpriteMs; });
    m.ownShare = median([](const Figures &f) { return f.ownShare; });
    m.serverShare = median([](const Figures &f) { return f.serverShare; });
    m.wakeups = median([](const Figures &f) { return f.wakeups; });
    m.framesPerSecond = optionalMedian([](const Figures &f) { return f.framesPerSecond; });
    m.peakMiB = median([](const Figures &f) { return f.peakMiB; });
    m.rssMiB = median([](const Figures &f) { return f.rssMiB; });
    m.anonymousMiB = median([](const Figures &f) { return f.anonymousMiB; });
    m.exitMs = optionalMedian([](const Figures &f) { return f.exitMs; });
    return m;
}

[[noreturn]] void Usage(const std::string &why)
{
    std::fprintf(stderr,
                 "saver_figures: %s\nusage: saver_figures [--size WxH] [--speed N] [--mode N] "
                 "[--seconds S] [--runs R] [--run s|locked|window|pane] [--frame-seconds S] "
                 "[--label TEXT] [--dpi N] [--no-header] [-- COMMAND ARGS...]\n",
                 why.c_str());
    std::exit(2);
}

Options ParseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            if (options.command.empty())
                Usage("no command after --");
            break;
        }
        if (arg == "--no-header") {
            options.header = false;
            continue;
        }
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height) != 2 ||
                options.width < 320 || options.height < 240)
                Usage("--size takes WIDTHxHEIGHT, at least 320x240");
        } else if (arg == "--speed") {
            options.speed = std::atoi(value.c_str());
        } else if (arg == "--mode") {
            options.mode = std::atoi(value.c_str());
        } else if (arg == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else if (arg == "--frame-seconds") {
            options.frameSeconds = std::atof(value.c_str());
        } else if (arg == "--runs") {
            options.runs = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--dpi") {
            options.dpi = std::atoi(value.c_str());
            if (options.dpi <= 0)
                Usage("--dpi takes a number of dots per inch, 96 for scale 1");
        } else if (arg == "--label") {
            options.label = value;
        } else if (arg == "--run") {
            if (value == "s" || value == "/s")
                options.run = RunKind::Saver;
            else if (value == "locked")
                options.run = RunKind::Locked;
            else if (value == "window")
                options.run = RunKind::Window;
            else if (value == "pane")
                options.run = RunKind::Pane;
            else
                Usage("--run takes s, locked, window or pane");
        } else {
            Usage("unknown option " + arg);
        }
    }
    if (options.label.empty()) {
        if (!options.command.empty())
            options.label = fs::path(options.command.front()).filename().string();
        else
            options.label = options.run == RunKind::Saver    ? "amorella /s"
                            : options.run == RunKind::Locked ? "amorella /s, protected"
                            : options.run == RunKind::Window ? "amorella --window-id, full screen"
                                                             : "amorella --window-id, 320x240 pane";
        if (options.dpi > 0)
            options.label += ", Xft.dpi " + std::to_string(options.dpi);
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = ParseOptions(argc, argv);
    if (options.header) {
        std::printf(
            "| run | screen | speed | mode | first sprite (ms) | own share of a core (%%) | X "
            "server's share (%%) | wake-ups/s | frames/s | peak memory, VmHWM (MiB) | "
            "Rss (MiB) | Anonymous (MiB) | key to exit (ms) |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }
    std::vector<Figures> runs;
    for (int run = 0; run < options.runs; ++run) {
        try {
            runs.push_back(MeasureRun(options));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "saver_figures: %s\n", error.what());
            return 1;
        }
        PrintRow(options.label, options, runs.back());
    }
    if (runs.size() > 1)
        PrintRow("median of " + std::to_string(runs.size()) + ": " + options.label, options,
                 MedianOf(runs));
    return 0;
}
