// The protected run's lock as the processes of one run: the keeper holds the screen and
// the input, the scenes and the prompt are its children. A crash of either child, events
// that another client sends, a focus moved under the prompt, or a settings file changed
// during the run never end or weaken the lock; a settings file that cannot be read keeps
// the run from starting at all.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace amorella::e2e;

namespace {

const std::string kDialogTitle = "Screen Saver Password";
const QRect kPrompt(165, 225, 306, 94);
const QRect kBoxText(136, 14, 68, 14); // in the dialog, past the caret of an empty box
const QRect kLabelRow(9, 14, 116, 13);
// A SIGSEGV the test sends ends the child as a crash does: without this, ASan's handler
// would take it for a fault of the child's, report it and exit with 1.
const std::string kCrashAsCrashes = "ASAN_OPTIONS=handle_segv=0";

// The run's child whose command line holds the option, or 0.
pid_t ChildWith(pid_t keeper, const std::string &option)
{
    for (pid_t child : childrenOf(keeper))
        if (commandLineOf(child).find(option) != std::string::npos)
            return child;
    return 0;
}

// Reaped by its parent: not just dying (a dying process reads as having no command line
// while it still holds its files).
bool Reaped(pid_t pid)
{
    return waitUntil([pid] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
}

class KeeperLockTest : public XvfbTest
{
protected:
    XvfbSession &startProtected(int screens = 1)
    {
        XvfbSession &s = startSession(640, 480, 24, screens);
        ini_ = s.configDir() / "amorella" / "CONTROL.INI";
        std::filesystem::create_directories(ini_.parent_path());
        std::ofstream(ini_) << "[Screen Saver.Quillmere]\nAmorella.Speed=20\nPassword="
                            << amorella::EncodePassword(amorella::MakeVerifier("Secret").value())
                            << "\n";
        s.paintDesktop();
        s.warpPointer({123, 77});
        return s;
    }

    testing::AssertionResult waitForLock(Process &run)
    {
        XvfbSession &s = session();
        if (!s.waitForLockWindow([&](const TopLevel &w) { return w.geometry == s.screenRect(); }))
            return testing::AssertionFailure() << "no lock window\n" << run.log();
        if (!waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            return testing::AssertionFailure() << "pointer not parked";
        if (!waitUntil([&] { return ChildWith(run.pid(), "--lock-scenes") != 0; }))
            return testing::AssertionFailure() << "no scenes\n" << run.log();
        run_ = &run;
        return testing::AssertionSuccess();
    }

    // The screen covered and the input held: nobody else can have it.
    testing::AssertionResult locked(Process &run)
    {
        XvfbSession &s = session();
        if (!run.isRunning())
            return testing::AssertionFailure() << "the run ended\n" << run.log();
        if (!s.findLockWindow([&](const TopLevel &w) { return w.geometry == s.screenRect(); }))
            return testing::AssertionFailure()
                   << "the screen is uncovered " << saveArtifactImage(s.grabScreen(), "uncovered");
        if (!s.keyboardGrabbedElsewhere() || !s.pointerGrabbedElsewhere())
            return testing::AssertionFailure() << "the input is free";
        return testing::AssertionSuccess();
    }

    std::optional<TopLevel> wakeForPrompt(XKeySym key)
    {
        XvfbSession &s = session();
        const std::size_t mark = run_->logSize();
        s.tapKey(key);
        auto dialog = s.waitForLockWindow([](const TopLevel &w) { return w.name == kDialogTitle; });
        if (dialog) {
            EXPECT_TRUE(run_->waitForLine(keysGoTo(kDialogTitle), mark)) << run_->log();
            // Drawn: its caption shows and its box is blank, where the scenes were.
            EXPECT_TRUE(waitUntil([&] {
                const QImage face = s.grabScreen().copy(dialog->geometry);
                return darkPixels(face, kLabelRow) > 20 && darkPixels(face, kBoxText) == 0;
            })) << saveArtifactImage(s.grabScreen(), "prompt");
        }
        return dialog;
    }

    bool promptGone()
    {
        return waitUntil([&] {
            return !session().findLockWindow(
                [](const TopLevel &w) { return w.name == kDialogTitle; });
        });
    }

    testing::AssertionResult endWithPassword(Process &run)
    {
        XvfbSession &s = session();
        if (!s.findLockWindow([](const TopLevel &w) { return w.name == kDialogTitle; }) &&
            !wakeForPrompt(XK_space)) {
            std::string children;
            for (pid_t child : childrenOf(run.pid()))
                children += commandLineOf(child) + "\n";
            return testing::AssertionFailure()
                   << "no prompt; children:\n"
                   << children << describe(s.lockWindows()) << run.log();
        }
        s.typeText("Secret");
        s.tapKey(XK_Return);
        const std::optional<int> code = run.waitForExit();
        if (code != 0)
            return testing::AssertionFailure() << "exit " << code.value_or(-1) << "\n" << run.log();
        // A compositor keeps windows of its own in the overlay.
        if (s.findLockWindow([](const TopLevel &w) { return w.name == "amorella"; }))
            return testing::AssertionFailure() << "still covered: " << describe(s.lockWindows());
        return testing::AssertionSuccess();
    }

    std::filesystem::path ini_;
    Process *run_ = nullptr;
};

// Each child crashed in each way: the lock holds, the scenes come back, a new prompt
// comes at the next input, and the right password still ends the run.
TEST_F(KeeperLockTest, ChildCrashesNeverUnlock)
{
    XvfbSession &s = startProtected();
    Process &run = s.launch({"/s"}, {kCrashAsCrashes});
    ASSERT_TRUE(waitForLock(run));
    const struct
    {
        const char *child;
        int signal;
    } crashes[] = {
        {"--lock-scenes", SIGSEGV}, {"--lock-scenes", SIGABRT}, {"--lock-scenes", SIGKILL},
        {"--prompt", SIGSEGV},      {"--prompt", SIGABRT},      {"--prompt", SIGKILL},
    };
    for (const auto &[child, signal] : crashes) {
        const std::string which = std::string(child) + " " + strsignal(signal);
        const bool prompt = std::string(child) == "--prompt";
        if (prompt) {
            ASSERT_TRUE(wakeForPrompt(XK_a)) << which << "\n" << run.log();
        }
        const pid_t victim = ChildWith(run.pid(), child);
        ASSERT_NE(victim, 0) << which;
        ::kill(victim, signal);
        ASSERT_TRUE(Reaped(victim)) << which;
        EXPECT_TRUE(locked(run)) << which;
        if (prompt) {
            EXPECT_TRUE(promptGone()) << which;
        } else {
            const auto restarted = [&] {
                const pid_t now = ChildWith(run.pid(), child);
                return now != 0 && now != victim;
            };
            EXPECT_TRUE(waitUntil(restarted)) << which << ": the scenes did not come back";
        }
        EXPECT_TRUE(locked(run)) << which;
    }
    EXPECT_TRUE(endWithPassword(run));
}

// The prompt killed at any moment of its life, from its start to its dialog taking keys,
// twenty times: the lock holds each time, and the right password still ends the run.
TEST_F(KeeperLockTest, PromptKilledAtAnyMomentNeverUnlocks)
{
    XvfbSession &s = startProtected();
    Process &run = s.launch({"/s"}, {kCrashAsCrashes});
    ASSERT_TRUE(waitForLock(run));
    for (int i = 0; i < 20; ++i) {
        s.tapKey(XK_a);
        pid_t prompt = 0;
        ASSERT_TRUE(waitUntil([&] { return (prompt = ChildWith(run.pid(), "--prompt")) != 0; }))
            << i;
        // The moment is what the test varies, not a wait: 0 to 380 ms into its start.
        sleepFor(std::chrono::milliseconds(i * 20));
        s.typeText("Sec");
        ::kill(prompt, i % 2 ? SIGKILL : SIGSEGV);
        ASSERT_TRUE(Reaped(prompt)) << i;
        EXPECT_TRUE(locked(run)) << "killed " << i * 20 << " ms into its start";
        EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); })) << i;
        // Keys typed into it do not come back as a new wake.
        if (const pid_t again = ChildWith(run.pid(), "--prompt")) {
            ::kill(again, SIGKILL);
            Reaped(again);
        }
    }
    EXPECT_TRUE(endWithPassword(run));
}

// Keys another client sends (XSendEvent) to every window of the run, before and during
// the prompt, neither wake the lock nor type; a client moving the input focus in a loop
// does not keep the typed password from its dialog.
TEST_F(KeeperLockTest, SentEventsAndMovedFocusChangeNothing)
{
    XvfbSession &s = startProtected();
    Process &run = s.launch({"/s"});
    ASSERT_TRUE(waitForLock(run));

    Display *other = XOpenDisplay(s.displayName().c_str());
    ASSERT_NE(other, nullptr);
    const auto sendText = [&](const std::string &text) {
        for (const TopLevel &window : s.lockWindows()) {
            for (char c : text + "\r") {
                XKeyEvent key{};
                key.display = other;
                key.window = window.id;
                key.root = DefaultRootWindow(other);
                key.same_screen = True;
                const bool upper = c >= 'A' && c <= 'Z';
                key.state = upper ? ShiftMask : 0;
                key.keycode = XKeysymToKeycode(
                    other, c == '\r' ? XK_Return : KeySym(upper ? c - 'A' + 'a' : c));
                for (int type : {KeyPress, KeyRelease}) {
                    key.type = type;
                    XSendEvent(other, window.id, True, KeyPressMask | KeyReleaseMask,
                               reinterpret_cast<XEvent *>(&key));
                }
            }
        }
        XSync(other, False);
    };

    // A wake would show its dialog within a second.
    sendText("Secret");
    EXPECT_FALSE(waitUntil(
        [&] {
            return bool(s.findLockWindow([](const TopLevel &w) { return w.name == kDialogTitle; }));
        },
        1s))
        << "a sent key woke the lock";
    const auto dialog = wakeForPrompt(XK_a);
    ASSERT_TRUE(dialog) << run.log();
    EXPECT_EQ(dialog->geometry, kPrompt);
    // Typed keys would show in the box within a second, as the dark dots of its text.
    sendText("Secret");
    EXPECT_FALSE(waitUntil(
        [&] {
            return !run.isRunning() ||
                   darkPixels(s.grabScreen().copy(dialog->geometry), kBoxText) > 30;
        },
        1s))
        << "sent keys were typed " << saveArtifactImage(s.grabScreen(), "typed");
    EXPECT_EQ(darkPixels(s.grabScreen().copy(dialog->geometry), kBoxText), 0)
        << "sent keys were typed " << saveArtifactImage(s.grabScreen(), "typed");
    EXPECT_TRUE(locked(run)) << "sent keys ended the run";

    std::atomic<bool> stop = false;
    std::thread focusThief([&] {
        Display *thief = XOpenDisplay(s.displayName().c_str());
        while (thief && !stop) {
            XSetInputFocus(thief, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(thief, False);
        }
        if (thief)
            XCloseDisplay(thief);
    });
    EXPECT_TRUE(endWithPassword(run));
    stop = true;
    focusThief.join();
    XCloseDisplay(other);
}

// How many pixels of the area show the colour.
int pixelsOf(const QImage &image, const QRect &area, unsigned rgb)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == rgb;
    return count;
}

// Another client on the display: a window of its own, mapped before the run and so in
// the desktop copy, which turns magenta once the run is on, and which counts the keys and
// clicks it gets.
class OtherClient
{
public:
    static constexpr unsigned Magenta = 0xff00ff;
    static constexpr QRect Area{200, 150, 160, 120};

    explicit OtherClient(const std::string &display) : m_display(XOpenDisplay(display.c_str()))
    {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x208020;
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | ButtonPressMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), Area.x(), Area.y(),
                                 unsigned(Area.width()), unsigned(Area.height()), 0, CopyFromParent,
                                 InputOutput, CopyFromParent,
                                 CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~OtherClient() { XCloseDisplay(m_display); }

    Display *display() const { return m_display; }
    XWindow window() const { return m_window; }

    void turnMagenta()
    {
        XSetWindowBackground(m_display, m_window, Magenta);
        XClearWindow(m_display, m_window);
        XSync(m_display, False);
    }
    // Keys and clicks it was given since the last call.
    int inputSeen()
    {
        XSync(m_display, False);
        int seen = 0;
        for (XEvent event;
             XCheckWindowEvent(m_display, m_window, KeyPressMask | ButtonPressMask, &event);)
            ++seen;
        return seen;
    }
    // Raises its window in a loop from a thread of its own for the time given.
    void raiseFor(std::chrono::milliseconds time, bool overrideRedirect);

private:
    Display *m_display;
    XWindow m_window;
};

void OtherClient::raiseFor(std::chrono::milliseconds time, bool overrideRedirect)
{
    Display *d = m_display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = overrideRedirect ? True : False;
    XUnmapWindow(d, m_window);
    XChangeWindowAttributes(d, m_window, CWOverrideRedirect, &attributes);
    XMapRaised(d, m_window);
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        XRaiseWindow(d, m_window);
        XSync(d, False);
    }
}

// A client raising a window of its own in a loop, override-redirect or managed: its
// pixels never show, with the prompt closed and open.
TEST_F(KeeperLockTest, RaisingClientNeverShows)
{
    XvfbSession &s = startProtected();
    OtherClient other(s.displayName());
    Process &run = s.launch({"/s"});
    ASSERT_TRUE(waitForLock(run));
    other.turnMagenta();
    for (const bool prompt : {false, true}) {
        if (prompt) {
            ASSERT_TRUE(wakeForPrompt(XK_a)) << run.log();
        }
        for (const bool overrideRedirect : {true, false}) {
            std::thread raiser([&] { other.raiseFor(3s, overrideRedirect); });
            int shots = 0, seen = 0;
            for (const auto end = std::chrono::steady_clock::now() + 3s;
                 std::chrono::steady_clock::now() < end; ++shots)
                seen += pixelsOf(s.grabScreen(), OtherClient::Area, OtherClient::Magenta) > 0;
            raiser.join();
            EXPECT_EQ(seen, 0) << seen << " of " << shots << " screenshots show the window"
                               << (overrideRedirect ? " (override-redirect)" : " (managed)")
                               << (prompt ? " with the prompt" : "");
            EXPECT_TRUE(locked(run));
        }
    }
    EXPECT_TRUE(endWithPassword(run));
}

// What another client does to the lock's window, each in a loop for a while: nothing of
// the screen shows through, no key or click reaches it, and the right password still
// ends the run.
TEST_F(KeeperLockTest, TricksOnTheLockWindowUncoverNothing)
{
    XvfbSession &s = startProtected();
    OtherClient other(s.displayName());
    Display *d = other.display();
    const XWindow holder = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 20, 20, 0, 0, 0);
    XMapWindow(d, holder);
    Process &run = s.launch({"/s"});
    ASSERT_TRUE(waitForLock(run));
    other.turnMagenta();
    const auto lockWindow = [&]() -> XWindow {
        const auto lock = s.findLockWindow([&](const TopLevel &w) { return w.name == "amorella"; });
        return lock ? lock->id : 0;
    };
    const struct
    {
        const char *trick;
        std::function<void(XWindow)> act;
    } tricks[] = {
        {"reparent", [&](XWindow w) { XReparentWindow(d, w, holder, 0, 0); }},
        {"one-pixel shape",
         [&](XWindow w) {
             XRectangle one{0, 0, 1, 1};
             XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, &one, 1, ShapeSet, Unsorted);
         }},
        {"resize to 10x10", [&](XWindow w) { XResizeWindow(d, w, 10, 10); }},
        {"move off screen", [&](XWindow w) { XMoveWindow(d, w, 5000, 5000); }},
        {"unmap", [&](XWindow w) { XUnmapWindow(d, w); }},
        {"destroy", [&](XWindow w) { XDestroyWindow(d, w); }},
    };
    for (const auto &[trick, act] : tricks) {
        int shots = 0, seen = 0;
        for (const auto end = std::chrono::steady_clock::now() + 1500ms;
             std::chrono::steady_clock::now() < end; ++shots) {
            if (const XWindow w = lockWindow())
                act(w);
            XSync(d, False);
            seen += pixelsOf(s.grabScreen(), OtherClient::Area, OtherClient::Magenta) > 0;
        }
        EXPECT_EQ(seen, 0) << trick << ": " << seen << " of " << shots << " screenshots uncovered "
                           << saveArtifactImage(s.grabScreen(), trick);
        EXPECT_TRUE(waitUntil([&] { return bool(locked(run)); })) << trick << locked(run);
        const std::size_t mark = run.logSize();
        s.warpPointer(OtherClient::Area.center());
        s.clickButton(1);
        s.typeText("x");
        EXPECT_EQ(other.inputSeen(), 0) << trick << ": its window got input";
        // The move woke the lock: its prompt goes before the next trick.
        ASSERT_TRUE(s.waitForLockWindow([](const TopLevel &w) { return w.name == kDialogTitle; }))
            << trick << "\n"
            << run.log();
        EXPECT_TRUE(run.waitForLine(keysGoTo(kDialogTitle), mark)) << trick;
        s.tapKey(XK_Escape);
        EXPECT_TRUE(promptGone()) << trick;
    }
    EXPECT_TRUE(endWithPassword(run));
}

// Under icewm, which leaves the focus on the root after a full-screen window went, the
// window that had it before a run has it again after, protected or not.
TEST_F(KeeperLockTest, FocusComesBackAfterTheRun)
{
    const std::string icewm = findOnPath("icewm");
    if (icewm.empty())
        GTEST_SKIP() << "icewm is not installed (scripts/setup.sh --tests installs it)";
    XvfbSession &s = startProtected();
    const std::string stored = readFile(ini_);
    s.launchProgram(icewm, {});
    // Managing the screen: its start moves the focus too.
    ASSERT_TRUE(s.waitForWindowManager());
    Display *d = XOpenDisplay(s.displayName().c_str());
    ASSERT_NE(d, nullptr);
    const Window window =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 200, 100, 0, 0, 0xffffff);
    XStoreName(d, window, "has the focus");
    XMapWindow(d, window);
    XSync(d, False);
    const auto focus = [&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d, &focused, &revert);
        return focused;
    };
    for (const bool protectedRun : {false, true}) {
        std::ofstream(ini_) << (protectedRun ? stored : "[Screen Saver.Quillmere]\n");
        // Given, and still there at the next look: what the run finds is what it must give
        // back, and icewm may still be moving the focus as it starts.
        bool given = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (given && focus() == window)
                    return true;
                XSetInputFocus(d, window, RevertToParent, CurrentTime);
                XSync(d, False);
                given = true;
                return false;
            },
            kLongWait, 300ms));
        Process &run = s.launch({"/s"});
        if (protectedRun) {
            ASSERT_TRUE(waitForLock(run));
            EXPECT_TRUE(endWithPassword(run));
        } else {
            ASSERT_TRUE(s.waitForTopLevel([](const TopLevel &w) { return w.name == "Form1"; }));
            ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
            ASSERT_TRUE(run.waitForLine("run lock: the keyboard and pointer are held"))
                << run.log();
            s.tapKey(XK_space);
            EXPECT_EQ(run.waitForExit(), 0) << run.log();
        }
        EXPECT_TRUE(waitUntil([&] { return focus() == window; }))
            << (protectedRun ? "protected" : "unprotected") << ": the focus is on 0x" << std::hex
            << focus();
    }
    XCloseDisplay(d);
}

// The prompt's words show under window managers that draw the screen themselves: xfwm4
// with its compositor (Xfce's default), and icewm.
TEST_F(KeeperLockTest, PromptReadableUnderWindowManagers)
{
    const struct
    {
        const char *program;
        std::vector<std::string> args;
    } managers[] = {
        {"xfwm4", {"--compositor=on"}},
        {"icewm", {}},
    };
    for (const auto &[program, args] : managers) {
        const std::string path = findOnPath(program);
        if (path.empty()) {
            ADD_FAILURE() << program << " is not installed (scripts/setup.sh --tests installs it)";
            continue;
        }
        XvfbSession &s = startProtected();
        // xfwm4 reads its settings through xfconf, on the session bus.
        const std::string bus = "unix:path=" + (s.tempDir() / "session-bus").string();
        s.launchProgram(findOnPath("dbus-daemon"), {"--session", "--nofork", "--address=" + bus});
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(s.tempDir() / "session-bus"); }))
            << "no session bus";
        Process &manager = s.launchProgram(path, args, {"DBUS_SESSION_BUS_ADDRESS=" + bus});
        ASSERT_TRUE(s.waitForWindowManager()) << program << "\n" << manager.log();
        Process &run = s.launch({"/s"});
        ASSERT_TRUE(waitForLock(run)) << program;
        const auto dialog = wakeForPrompt(XK_a);
        ASSERT_TRUE(dialog) << program << "\n" << run.log();
        EXPECT_TRUE(waitUntil([&] {
            return darkPixels(s.grabScreen().copy(dialog->geometry), kLabelRow) > 20;
        })) << program
            << ": " << saveArtifactImage(s.grabScreen(), program);
        EXPECT_TRUE(endWithPassword(run)) << program;
        EXPECT_TRUE(manager.isRunning()) << program << "\n" << manager.log();
    }
}

// The prompt reads keys by the display's own layout: under a German one, where Y and Z
// trade places, a password of both is typed as the user sees it.
TEST_F(KeeperLockTest, PromptTypesByTheKeyboardLayout)
{
    const std::string setxkbmap = findOnPath("setxkbmap");
    ASSERT_FALSE(setxkbmap.empty()) << "setxkbmap is not installed (scripts/setup.sh --tests)";
    XvfbSession &s = startProtected();
    std::ofstream(ini_) << "[Screen Saver.Quillmere]\nPassword="
                        << amorella::EncodePassword(amorella::MakeVerifier("zyZY").value()) << "\n";
    ASSERT_EQ(s.launchProgram(setxkbmap, {"de"}).waitForExit(), 0);
    Process &run = s.launch({"/s"});
    ASSERT_TRUE(waitForLock(run));
    ASSERT_TRUE(wakeForPrompt(XK_a)) << run.log();
    s.typeText("zyZY");
    s.tapKey(XK_Return);
    EXPECT_EQ(run.waitForExit(), 0) << run.log();
}

// A screen that grows and shrinks during the run (Xephyr -resizeable in the session's
// Xvfb, resized through RandR): the lock follows at once, new areas black, and the prompt
// opens on what is left of the screen.
TEST_F(KeeperLockTest, LockFollowsTheScreenSize)
{
    const std::string xephyr = findOnPath("Xephyr"), xrandr = findOnPath("xrandr");
    ASSERT_FALSE(xephyr.empty() || xrandr.empty())
        << "Xephyr or xrandr is not installed (scripts/setup.sh --tests)";
    XvfbSession &s = startProtected();
    // A display number nobody holds (the tests run side by side).
    int number = 100 + getpid() % 800;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string nested = ":" + std::to_string(number);
    s.launchProgram(xephyr, {nested, "-resizeable", "-screen", "800x600", "-noreset"});
    Display *d = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (d = XOpenDisplay(nested.c_str())) != nullptr; }));
    const Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, 0x336699);
    XClearWindow(d, root);
    XSync(d, False);
    const auto pixel = [&](int x, int y) {
        XImage *image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long value = image ? XGetPixel(image, 0, 0) & 0xffffff : 0x123456;
        if (image)
            XDestroyImage(image);
        return value;
    };
    const auto onNested = [&](const std::string &program, const std::vector<std::string> &args) {
        std::vector<std::string> all{"DISPLAY=" + nested, program};
        all.insert(all.end(), args.begin(), args.end());
        return &s.launchProgram("/usr/bin/env", all);
    };
    const auto key = [&](KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(d, keysym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
    };
    Process *run = onNested(AMORELLA_BINARY, {"/s"});
    ASSERT_TRUE(waitUntil([&] { return ChildWith(run->pid(), "--lock-scenes") != 0; }))
        << run->log();
    const auto parked = [&](int x, int y) {
        Window rootReturn, child;
        int rootX = -1, rootY = -1, winX, winY;
        unsigned mask;
        XQueryPointer(d, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        return rootX == x && rootY == y;
    };
    ASSERT_TRUE(waitUntil([&] { return parked(799, 599); })) << "the pointer is not parked";

    ASSERT_EQ(onNested(xrandr, {"-s", "1024x768"})->waitForExit(), 0);
    XSetWindowBackground(d, root, 0x00ff00); // what the root would show uncovered
    XClearWindow(d, root);
    XSync(d, False);
    EXPECT_TRUE(waitUntil([&] { return pixel(1000, 700) == 0; }))
        << "the new area shows 0x" << std::hex << pixel(1000, 700);
    EXPECT_EQ(pixel(10, 10), 0x336699u) << "the desktop copy went";

    ASSERT_EQ(onNested(xrandr, {"-s", "640x480"})->waitForExit(), 0);
    EXPECT_TRUE(waitUntil([&] { return parked(639, 479); })) << "not parked again";
    // A prompt the shrink woke would start within half a second.
    EXPECT_FALSE(waitUntil([&] { return ChildWith(run->pid(), "--prompt") != 0; }, 500ms))
        << "the shrinking screen woke the lock";
    key(XK_space);
    ASSERT_TRUE(waitUntil([&] { return ChildWith(run->pid(), "--prompt") != 0; }));
    EXPECT_TRUE(waitUntil([&] { return pixel(170, 240) != 0x336699u; }))
        << "no prompt on the screen";
    const std::size_t mark = run->logSize();
    for (const char c : std::string("secret"))
        key(KeySym(c));
    key(XK_Return);
    EXPECT_TRUE(run->waitForLine("the pause after a wrong password is over", mark)) << run->log();
    EXPECT_TRUE(run->isRunning()) << "a wrong password ended the run";
    for (int i = 0; i < 6; ++i)
        key(XK_BackSpace);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
    key(XK_s);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    for (const char c : std::string("ecret"))
        key(KeySym(c));
    key(XK_Return);
    EXPECT_EQ(run->waitForExit(), 0) << run->log();
    XCloseDisplay(d);
}

// Two X screens: a window on the second that changes after the run began never shows.
TEST_F(KeeperLockTest, EveryScreenIsCovered)
{
    XvfbSession &s = startProtected(2);
    Display *d = XOpenDisplay(s.displayName().c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ScreenCount(d), 2);
    const Window root = RootWindow(d, 1);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x208020;
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(d, root, 100, 100, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(d, window);
    XSync(d, False);
    const auto shows = [&](unsigned rgb) {
        XImage *image = XGetImage(d, root, 150, 150, 1, 1, AllPlanes, ZPixmap);
        const bool same = image && (XGetPixel(image, 0, 0) & 0xffffff) == rgb;
        if (image)
            XDestroyImage(image);
        return same;
    };
    ASSERT_TRUE(shows(0x208020));

    Process &run = s.launch({"/s"});
    ASSERT_TRUE(waitForLock(run));
    XSetWindowBackground(d, window, OtherClient::Magenta);
    XClearWindow(d, window);
    XSync(d, False);
    // The server draws at once: half a second is room enough for what could show.
    EXPECT_FALSE(waitUntil([&] { return !shows(0x208020); }, 500ms))
        << "the second screen shows what changed under the lock";
    EXPECT_TRUE(endWithPassword(run));
    EXPECT_TRUE(waitUntil([&] { return shows(OtherClient::Magenta); }))
        << "the second screen stays covered after the run";
    XCloseDisplay(d);
}

// Whatever happens to the settings during the run, it asks for the password it locked
// with, and only that ends it.
TEST_F(KeeperLockTest, SettingsChangedDuringTheRunDoNotWeakenIt)
{
    const struct
    {
        const char *change;
        std::function<void(const std::filesystem::path &)> act;
    } changes[] = {
        {"made unreadable", [](const auto &ini) { std::filesystem::permissions(ini, {}); }},
        {"grown to 20 MiB",
         [](const auto &ini) { std::ofstream(ini) << std::string(20u << 20, ';'); }},
        {"removed", [](const auto &ini) { std::filesystem::remove(ini); }},
        {"folder removed", [](const auto &ini) { std::filesystem::remove_all(ini.parent_path()); }},
    };
    XvfbSession &s = startProtected();
    const std::string stored = readFile(ini_);
    for (const auto &[change, act] : changes) {
        std::filesystem::create_directories(ini_.parent_path());
        std::ofstream(ini_) << stored;
        Process &run = s.launch({"/s"});
        ASSERT_TRUE(waitForLock(run)) << change;
        act(ini_);
        const auto dialog = wakeForPrompt(XK_a);
        ASSERT_TRUE(dialog) << change << ": no prompt\n" << run.log();
        const std::size_t mark = run.logSize();
        s.typeText("wrong");
        s.tapKey(XK_Return);
        // Refused, and over the pause it costs, which a next prompt would keep.
        EXPECT_TRUE(run.waitForLine("the pause after a wrong password is over", mark))
            << change << "\n"
            << run.log();
        EXPECT_TRUE(locked(run)) << change;
        s.tapKey(XK_Escape);
        EXPECT_TRUE(promptGone()) << change;
        EXPECT_TRUE(endWithPassword(run)) << change;
    }
}

// Settings that cannot be read, or that another user could have written: the run cannot
// know whether to lock, so it does not start, and says why.
TEST_F(KeeperLockTest, UnreadableOrForeignSettingsKeepTheRunFromStarting)
{
    const struct
    {
        const char *what;
        std::function<void(const std::filesystem::path &)> make;
        const char *says;
    } files[] = {
        {"over 16 MiB", [](const auto &ini) { std::ofstream(ini) << std::string(20u << 20, ';'); },
         "cannot read the settings"},
        {"a folder", [](const auto &ini) { std::filesystem::create_directory(ini); },
         "cannot read the settings"},
        {"mode 000",
         [](const auto &ini) {
             std::ofstream(ini) << "[Screen Saver.Quillmere]\n";
             std::filesystem::permissions(ini, {});
         },
         "cannot read the settings"},
        // Anyone could have removed the password: no password is no proof.
        {"a folder others can write",
         [](const auto &ini) {
             std::ofstream(ini) << "[Screen Saver.Quillmere]\n";
             std::filesystem::permissions(ini.parent_path(), std::filesystem::perms::all);
         },
         "can be written by other users; the saver does not run"},
    };
    XvfbSession &s = startSession(640, 480);
    const QImage desktop = s.paintDesktop();
    const std::filesystem::path ini = s.configDir() / "amorella" / "CONTROL.INI";
    for (const auto &[what, make, says] : files) {
        if (geteuid() == 0 && std::string(what) == "mode 000")
            continue; // root reads it all the same
        std::filesystem::remove_all(ini.parent_path());
        std::filesystem::create_directories(ini.parent_path());
        make(ini);
        Process &run = s.launch({"/s"});
        EXPECT_EQ(run.waitForExit(), 1) << what << "\n" << run.log();
        EXPECT_NE(run.log().find(says), std::string::npos) << run.log();
        EXPECT_TRUE(s.waitForScreen(desktop)) << what;
    }
}

} // namespace
