// Whole-process figures of the running saver on a private 1920x1080 Xvfb: time from start
// to the saver window, frames presented per second, processor share, peak memory, and
// time from a key press to the end of the process. Prints one line per figure.
//
//   saver_figures [--mode N] [--seconds S] [--runs R]
#include "../tests/e2e/XvfbSession.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <unistd.h>

using namespace amorella::e2e;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which may hold blanks, start past its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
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

long PeakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Counts the frames the saver presents: each repaint of its window damages it once.
class FrameCounter
{
public:
    FrameCounter(Display *display, unsigned long window) : m_display(display)
    {
        int error = 0;
        if (!XDamageQueryExtension(display, &m_event, &error))
            return;
        m_damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        XSync(display, False);
    }
    int count(double seconds)
    {
        if (!m_damage)
            return -1;
        int frames = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_event + XDamageNotify) {
                    ++frames;
                    XDamageSubtract(m_display, m_damage, 0, 0);
                }
            }
            usleep(500);
        }
        return frames;
    }

private:
    Display *m_display;
    int m_event = 0;
    Damage m_damage = 0;
};

} // namespace

int main(int argc, char **argv)
{
    std::string mode = "2";
    double seconds = 20;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mode"))
            mode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }

    std::vector<double> startMs, frameRate, cpuShare, peakMiB, exitMs;
    for (int run = 0; run < runs; ++run) {
        XvfbSession session(1920, 1080);
        std::filesystem::create_directories(session.configDir() / "amorella");
        std::ofstream(session.configDir() / "amorella" / "CONTROL.INI")
            << "[Screen Saver.Quillmere]\nAmorella.Mode=" << mode << "\n";
        session.paintDesktop();

        const auto launched = Clock::now();
        Process &saver = session.launch({"/s"});
        auto isSaver = [&](const TopLevel &w) {
            return w.overrideRedirect && w.geometry == session.screenRect();
        };
        std::optional<TopLevel> window;
        waitUntil([&] { return (window = session.findTopLevel(isSaver)).has_value(); }, kLongWait,
                  std::chrono::milliseconds(1));
        if (!window) {
            std::fprintf(stderr, "no saver window\n%s", saver.log().c_str());
            return 1;
        }
        startMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - launched).count());
        waitUntil([&] { return session.pointer() == session.bottomRight(); });
        sleepFor(std::chrono::seconds(1));

        FrameCounter frames(session.display(), window->id);
        const double cpuBefore = CpuSeconds(saver.pid());
        const auto measured = Clock::now();
        const int presented = frames.count(seconds);
        const double wall = std::chrono::duration<double>(Clock::now() - measured).count();
        cpuShare.push_back(100.0 * (CpuSeconds(saver.pid()) - cpuBefore) / wall);
        frameRate.push_back(presented / wall);
        peakMiB.push_back(static_cast<double>(PeakKiB(saver.pid())) / 1024.0);

        const auto pressed = Clock::now();
        session.tapKey(XK_space);
        if (!saver.waitForExit()) {
            std::fprintf(stderr, "the saver did not end on a key\n");
            return 1;
        }
        exitMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    }
    std::printf("mode %s, %d runs of %.0f s on 1920x1080 (medians)\n", mode.c_str(), runs, seconds);
    std::printf("start to saver window: %.0f ms\n", Median(startMs));
    std::printf("frames presented: %.1f per second\n", Median(frameRate));
    std::printf("processor share: %.2f %% of one core\n", Median(cpuShare));
    std::printf("peak memory: %.1f MiB\n", Median(peakMiB));
    std::printf("key press to end: %.0f ms\n", Median(exitMs));
    return 0;
}
