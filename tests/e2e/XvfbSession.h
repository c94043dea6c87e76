// End-to-end harness: a private Xvfb, a painted desktop, XTest input and the
// amorella binary launched against it. Everything lives in a per-session
// temporary folder so tests can run in parallel.
#pragma once

#include "SanitizerLogs.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Xlib types, declared here so that no Xlib macro (None, Bool, KeyPress...)
// leaks into the tests next to Qt and gtest.
struct _XDisplay;
typedef struct _XDisplay Display;

namespace amorella::e2e {

using namespace std::chrono_literals;

using XWindow = unsigned long; // Xlib Window
using XKeySym = unsigned long; // Xlib KeySym

// Generous: the machines running the tests are shared and noisy.
inline constexpr std::chrono::milliseconds kLongWait = 15s;

// Polls until the condition holds or the limit passes; returns the last result. Every wait
// of the tests goes through here: they wait for what the program shows, never for a time.
// Where a test must see that something does not happen, it asks for the sign that it
// did, over a bounded window: EXPECT_FALSE(waitUntil(uncovered, 1s)).
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = kLongWait,
               std::chrono::milliseconds interval = 20ms);

// A pause where the moment itself is what a test varies (a kill at 0, 20, 40... ms into a
// start); never a wait for the program.
void sleepFor(std::chrono::milliseconds duration);

// The line the program logs once a window of it has the keyboard: keys typed from then on
// reach that window.
inline std::string keysGoTo(const std::string &title)
{
    return "keys go to \"" + title + "\"";
}

// The program's path through the folders on PATH, or empty.
std::string findOnPath(const std::string &program);

// The whole file, empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

// "Suite.Test" of the running gtest test, safe as a file name.
std::string currentTestName();

// Exact pixel comparison; the message names the differing area and a sample pixel.
testing::AssertionResult sameImage(const QImage &actual, const QImage &expected);

// The share (0..1) of pixels that are exactly equal; 0 when the sizes differ.
double exactShare(const QImage &actual, const QImage &expected);

// A hash of the position, different for every seed: noise, so that a shifted row or a
// stale band cannot pass for the right one.
uint32_t noiseAt(int x, int y, uint32_t seed);

// How many pixels of the area have a grey level under 110: the text on a light face.
int darkPixels(const QImage &image, const QRect &area);
// How many pixels of the image are pure black.
int blackPixels(const QImage &image);
// The share of the area's pixels that have its most common colour: a dialog's plain face
// once it is painted, rather than what lay under the window when it mapped.
double plainShare(const QImage &image, const QRect &area);

// The children of a process, as the kernel lists them, and a process's command line with
// blanks between the arguments.
std::vector<pid_t> childrenOf(pid_t pid);
std::string commandLineOf(pid_t pid);
// The lock keeper's prompt process (its child started with --prompt), or 0 when none
// lives.
pid_t promptOf(pid_t keeper);

// Saves an image as <E2E_ARTIFACT_DIR>/<test>-<label>.png and returns the path.
std::filesystem::path saveArtifactImage(const QImage &image, const std::string &label);

// A child process started by the session; killed and reaped on destruction.
class Process
{
public:
    Process(pid_t pid, std::filesystem::path logPath, std::string description);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t pid() const { return pid_; }
    const std::string &description() const { return description_; }
    const std::filesystem::path &logPath() const { return logPath_; }
    // What the process wrote to stdout and stderr so far.
    std::string log() const;
    // How much of it there is: a mark, so that a wait sees only what comes after.
    std::size_t logSize() const;
    // Waits until the text shows in the log past the mark: a line of the program's debug
    // log, which launch turns on.
    bool waitForLine(const std::string &text, std::size_t from = 0,
                     std::chrono::milliseconds limit = kLongWait) const;

    bool isRunning();
    // Exit code once the process ended within the limit, nullopt while it still runs.
    // A process ended by a signal reports 128 + the signal number, as shells do.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = kLongWait);
    // The signal that ended the process; 0 while it runs or when it exited.
    int endSignal() const { return endSignal_; }
    // SIGKILL to the process group, then reaps.
    void kill();

private:
    bool poll(bool block);

    pid_t pid_;
    std::filesystem::path logPath_;
    std::string description_;
    std::optional<int> exitCode_;
    int endSignal_ = 0;
};

// A mapped child of the root window (there is no window manager, so top-level
// windows are not reparented).
struct TopLevel
{
    XWindow id = 0;
    QRect geometry;
    bool overrideRedirect = false;
    std::string name; // _NET_WM_NAME, else WM_NAME
};

// The options dialog's window.
inline bool isOptions(const TopLevel &top)
{
    return top.name == "Options" && !top.overrideRedirect;
}

// One line per window, for failure messages.
std::string describe(const std::vector<TopLevel> &windows);

// The screen as it was the moment a window appeared.
struct MapCapture
{
    TopLevel window;
    QImage screen;
};

struct DesktopOptions
{
    // An ordinary window with colour blocks on top of the root background.
    bool withWindow = true;
};

class XvfbSession
{
public:
    // Starts Xvfb (a TrueColor screen of the given depth: 15, 16, 24 or 30) and connects
    // to it; throws std::runtime_error on failure.
    // screens: how many X screens of that size the server has (":N.0", ":N.1", ...).
    XvfbSession(int width, int height, int depth = 24, int screens = 1);
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    Display *display() const { return display_; }
    const std::string &displayName() const { return displayName_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    QSize size() const { return {width_, height_}; }
    QRect screenRect() const { return {0, 0, width_, height_}; }
    QPoint bottomRight() const { return {width_ - 1, height_ - 1}; }

    const std::filesystem::path &tempDir() const { return tempDir_; }
    const std::filesystem::path &homeDir() const { return homeDir_; }
    const std::filesystem::path &configDir() const { return configDir_; }
    const std::filesystem::path &runtimeDir() const { return runtimeDir_; }

    // Adds to the server's X resources through xrdb, e.g. "Xft.dpi: 192\n".
    void mergeResources(const std::string &resources);

    // Paints the root background (gradients and noise blocks, so that a shifted
    // or scaled copy cannot match) and optionally maps an ordinary window.
    // Returns the picture the screen should now show (at the screen's colour depth).
    QImage paintDesktop(const DesktopOptions &options = {});
    // The screen as the server shows it (root window contents, all windows included).
    QImage grabScreen();
    // Polls until the screen equals the image; on failure saves both to the artifacts.
    testing::AssertionResult waitForScreen(const QImage &expected,
                                           std::chrono::milliseconds limit = kLongWait);

    // Maps an override-redirect window filled with one colour over the area for a
    // moment, so whatever is underneath has to repaint it.
    void flashOverlay(const QRect &area, unsigned rgb);

    // Runs the binary (default: amorella) with its own DISPLAY, XDG and HOME
    // folders and PATH, and the sanitizers' options with their reports kept apart;
    // extraEnv holds further "NAME=value" entries. The program's debug log is on unless
    // extraEnv sets QT_LOGGING_RULES: tests wait for its lines. The session fails the
    // test when a program it ran reported a fault.
    Process &launch(const std::vector<std::string> &args,
                    const std::vector<std::string> &extraEnv = {});
    // The environment that preloads pam_wrapper with the PAM services in the folder. From
    // the first call until it ends the session holds a lock that all sessions on the
    // machine share: pam_wrapper picks each process's copy of the services,
    // /tmp/pam.<character>, by a look and then makes it, so processes of two tests starting
    // at once can take the same folder, and one test's run check with the other's services.
    std::vector<std::string> pamWrapperEnvironment(const std::filesystem::path &services);
    // passFd: a descriptor of the test's that the program gets as its descriptor 3.
    Process &launchProgram(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &extraEnv = {}, int passFd = -1);
    const std::deque<std::unique_ptr<Process>> &processes() const { return processes_; }

    // Pointer and input through XTest; every call ends with XSync.
    QPoint pointer();
    // The window that has the input focus (None, PointerRoot or a window id).
    unsigned long inputFocus();
    // Waits until the window has the keys: the server's input focus is on it, and the
    // program logged, after the mark, that its window of that title has them. A window
    // manager may announce the active window before it moves the focus, so one is not
    // enough.
    testing::AssertionResult waitForKeys(const Process &process, XWindow window,
                                         const std::string &title, std::size_t mark = 0);
    void warpPointer(QPoint to);
    void movePointerBy(int dx, int dy);
    void pressKey(XKeySym keysym);
    void releaseKey(XKeySym keysym);
    void tapKey(XKeySym keysym);
    // Letters and digits, capitals with Shift.
    void typeText(const std::string &text);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void clickButton(unsigned button);

    // Mapped top-level windows, in stacking order (bottom first), the harness's own left out.
    std::vector<TopLevel> topLevels();
    std::optional<TopLevel> findTopLevel(const std::function<bool(const TopLevel &)> &match);
    std::optional<TopLevel> waitForTopLevel(const std::function<bool(const TopLevel &)> &match,
                                            std::chrono::milliseconds limit = kLongWait);
    // Mapped children of a window, bottom first.
    std::vector<TopLevel> childrenOf(XWindow parent);
    // The first mapped window that matches, at any depth below the root: under a window
    // manager a client window is a child of its frame.
    std::optional<TopLevel> findClient(const std::function<bool(const TopLevel &)> &match);
    std::optional<TopLevel> waitForClient(const std::function<bool(const TopLevel &)> &match,
                                          std::chrono::milliseconds limit = kLongWait);
    // The window's _NET_WM_ICON as stored (for each size: width, height, then the ARGB
    // pixels); empty when it has none.
    std::vector<unsigned long> windowIcon(XWindow window);
    // The protected run's lock: the mapped windows in the Composite overlay window (which
    // no client window can rise above), bottom first, each followed by its own mapped
    // children (the prompt's frame, then the prompt). Empty without a lock.
    std::vector<TopLevel> lockWindows();
    std::optional<TopLevel> findLockWindow(const std::function<bool(const TopLevel &)> &match);
    // Waits until neither the top-levels nor the lock show the window. By its name too: the
    // server gives a gone client's ids to the next one, and a program makes its windows in
    // the same order each time, so another program's window may come with the same id.
    testing::AssertionResult waitUntilGone(const TopLevel &window,
                                           std::chrono::milliseconds limit = kLongWait);
    std::optional<TopLevel> waitForLockWindow(const std::function<bool(const TopLevel &)> &match,
                                              std::chrono::milliseconds limit = kLongWait);
    // Asks the window's client to close it, as a window manager would.
    void closeWindow(XWindow window);
    // What any other client on the display may do to a window (xdotool windowunmap,
    // windowlower, windowclose).
    void unmapWindow(XWindow window);
    void lowerWindow(XWindow window);
    void destroyWindow(XWindow window);
    // Maps a window of one colour as another client would (not left out of topLevels);
    // a managed one is framed and placed by the window manager, if one runs.
    XWindow mapForeignWindow(const QRect &area, unsigned rgb, bool overrideRedirect);
    void resizeWindow(XWindow window, QSize size);
    // Leaves a picture on the window as a screen-saver manager leaves its screenshot of
    // the desktop (a pixmap in _SCREENSAVER_SCREENSHOT), at this screen's depth.
    void setScreenshot(XWindow window, const QImage &picture);

    // Splits the screen into monitors as xrandr --setmonitor does (the screen's own monitor
    // stays and holds them all); throws when xrandr fails.
    void addMonitor(const std::string &name, const QRect &area);

    // Starts openbox on the display and waits until it manages the screen; throws when it
    // is not installed (scripts/setup.sh --tests installs it).
    void startWindowManager();
    bool hasWindowManager() const { return windowManager_ != nullptr; }
    // Waits until a window manager (whichever) announces on the root that it manages the
    // screen.
    bool waitForWindowManager(std::chrono::milliseconds limit = kLongWait);

    // Waits for a top-level window that matches to be mapped and reads the screen at
    // once, under a server grab, so no client can draw between the map and the readback.
    // Only maps after the call count.
    std::optional<MapCapture> captureOnMap(const std::function<bool(const TopLevel &)> &match,
                                           std::chrono::milliseconds limit = kLongWait);

    // Windows (not the harness's own) that received MapNotify since the last clear,
    // so even a window that flashes up and vanishes between two polls is seen.
    std::vector<XWindow> mappedSinceClear();
    void clearMapLog();

    // Holds the keyboard and pointer grab from a connection of its own, as another program
    // would, until released (or the session ends).
    void holdInput();
    void releaseHeldInput();

    // True when another client holds the grab (the probe is released at once otherwise).
    bool keyboardGrabbedElsewhere();
    bool pointerGrabbedElsewhere();

    // Screen capture, Xvfb log and process logs into E2E_ARTIFACT_DIR, named after the test.
    void saveArtifacts(const std::string &label = "final");

private:
    void startServer();
    void sync();
    void pumpEvents();
    std::optional<TopLevel> describeWindow(XWindow window);
    // "pid N" and its command line, from the window's _NET_WM_PID, for failure messages.
    std::string ownerOf(XWindow window);
    unsigned long createPixmap(const QImage &image);
    // The picture as this screen's depth shows it.
    QImage atDepth(const QImage &image);
    unsigned keycodeFor(XKeySym keysym);

    int width_;
    int height_;
    int depth_;
    int screens_;
    std::filesystem::path tempDir_;
    std::filesystem::path homeDir_;
    std::filesystem::path configDir_;
    std::filesystem::path runtimeDir_;
    std::filesystem::path serverLog_;
    pid_t serverPid_ = -1;
    std::string displayName_;
    Display *display_ = nullptr;
    XWindow root_ = 0;
    std::set<XWindow> ownWindows_;
    std::vector<XWindow> mapLog_;
    std::deque<std::unique_ptr<Process>> processes_;
    Process *windowManager_ = nullptr;
    Display *holder_ = nullptr;
    SanitizerLogs sanitizerLogs_;
    int pamWrapperLock_ = -1;
};

// Fixture base: starts a session on demand and, when the test failed, saves the
// screen and logs before tearing everything down.
class XvfbTest : public testing::Test
{
protected:
    XvfbSession &startSession(int width = 640, int height = 480, int depth = 24, int screens = 1);
    XvfbSession &session() { return *session_; }
    void TearDown() override;

private:
    std::unique_ptr<XvfbSession> session_;
};

} // namespace amorella::e2e

// Readable gtest messages for the Qt geometry types the tests compare.
inline void PrintTo(const QPoint &point, std::ostream *out)
{
    *out << "(" << point.x() << "," << point.y() << ")";
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << "(" << rect.x() << "," << rect.y() << ") " << rect.width() << "x" << rect.height();
}
