// The saver shell end to end: how it starts, what it shows, what wakes it,
// and what the other command lines and a second copy do.
#include "XvfbSession.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fstream>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using namespace amorella::e2e;

namespace {

// Where the pointer rests before a run; the saver must put it back here.
constexpr QPoint kStart(123, 77);

// Turns the two ways of failing into different messages: a code other than 0, or no code at all
// because the wait ran out. The program's output goes into the message, so callers need not add
// it.
testing::AssertionResult exitsWithZero(Process &process)
{
    const std::optional<int> code = process.waitForExit();
    // An empty optional does not equal 0, so a program that is still running takes the failure
    // path together with the non-zero codes.
    if (code == 0)
        return testing::AssertionSuccess();
    testing::AssertionResult result = testing::AssertionFailure() << process.description();
    if (code)
        result << " exited with " << *code;
    else
        result << " still runs after " << kLongWait.count() << " ms";
    return result << "; its output:\n" << process.log();
}

// The geometry has to equal the screen's exactly. A window one pixel short, or shifted by one,
// does not count as the saver's.
bool isFullScreenOverride(const XvfbSession &session, const TopLevel &top)
{
    return top.overrideRedirect && top.geometry == session.screenRect();
}

// Parameterised cases carry their test name.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case> &param)
{
    // GoogleTest builds the test's name from this, so a case's name must be unique in its suite
    // and hold only letters, digits and underscores: "/s" has to be spelled Slash_s.
    return param.param.name;
}

// The usual order in a test is startDesktop(), launch, waitForSaver(), some input, then
// expectWokenAndRestored(). startDesktop() comes first because it puts the pointer on kStart and
// fills desktop_, which the later checks compare with.
class SaverShellTest : public XvfbTest
{
protected:
    // A session with the painted desktop on screen and the pointer on kStart. The saver
    // is set to a scene mode that matches no scene (a fraction), so that it shows the
    // desktop copy alone and every pixel can be checked.
    XvfbSession &startDesktop(int width = 640, int height = 480)
    {
        XvfbSession &s = startSession(width, height);
        std::filesystem::create_directories(s.configDir() / "amorella");
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before a test can launch the saver that reads it.
        std::ofstream(s.configDir() / "amorella" / "CONTROL.INI")
            << "[Screen Saver.Quillmere]\nAmorella.Mode=1.5\n";
        desktop_ = s.paintDesktop();
        // Checks the readback before any saver runs, so that a later difference from desktop_ can
        // be put down to the saver.
        EXPECT_TRUE(sameImage(s.grabScreen(), desktop_)) << "the desktop did not read back";
        s.warpPointer(kStart);
        EXPECT_EQ(s.pointer(), kStart);
        return s;
    }

    // Waits for the full-screen window and the parked pointer, then gives the
    // saver the moment it needs to record the parked spot.
    // inputFree: nobody else holds the keyboard and pointer, so the run takes them at once.
    testing::AssertionResult waitForSaver(Process &saver, bool inputFree = true)
    {
        XvfbSession &s = session();
        // The waits go from the window to the pointer to the log lines, and each has its own
        // message, so a failure tells how far the start got.
        if (!s.waitForTopLevel([&](const TopLevel &top) { return isFullScreenOverride(s, top); }))
            return testing::AssertionFailure()
                   << "no full-screen override-redirect window; " << describe(s.topLevels()) << "\n"
                   << saver.description() << (saver.isRunning() ? " runs" : " ended")
                   << "; its output:\n"
                   << saver.log();
        if (!waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            return testing::AssertionFailure()
                   << "the pointer was not parked on (" << s.bottomRight().x() << ","
                   << s.bottomRight().y() << "), it is at (" << s.pointer().x() << ","
                   << s.pointer().y() << ")";
        // The pointer seen in the corner may not yet be the spot the run measures moves
        // from: a move in between would be taken for where it rests.
        if (!saver.waitForLine("the pointer is parked at"))
            return testing::AssertionFailure() << "the parked spot is not taken\n" << saver.log();
        // This matches the text of the saver's debug output, so rewording that message there
        // breaks the wait here. A test that holds a grab itself passes false, since the line
        // cannot come before it lets go.
        if (inputFree && !saver.waitForLine("run lock: the keyboard and pointer are held"))
            return testing::AssertionFailure() << "the input is not held\n" << saver.log();
        // The checks above would also pass for a saver that did all of this and then quit, because
        // its log lines stay readable.
        if (!saver.isRunning())
            return testing::AssertionFailure() << "the saver ended by itself:\n" << saver.log();
        return testing::AssertionSuccess();
    }

    // The result is empty if no such window turns up in time, so callers assert on it before they
    // use its id.
    std::optional<TopLevel> waitForOptions()
    {
        return session().waitForTopLevel(
            [](const TopLevel &top) { return top.name == "Options" && !top.overrideRedirect; });
    }

    // The saver ended cleanly and gave the pointer back.
    void expectWokenAndRestored(Process &saver)
    {
        // The exit is awaited first, so the checks below look at what the ended run left behind.
        // They are all EXPECTs: after a failure the caller still goes on to release the key or
        // button it holds down.
        EXPECT_TRUE(exitsWithZero(saver));
        XvfbSession &s = session();
        EXPECT_TRUE(waitUntil([&] { return s.pointer() == kStart; }))
            << "pointer at (" << s.pointer().x() << "," << s.pointer().y() << ")";
        // A single look is enough here, as the X server removes a client's windows when its
        // connection closes.
        EXPECT_FALSE(
            s.findTopLevel([&](const TopLevel &top) { return isFullScreenOverride(s, top); }));
    }

    // Read under a server grab the moment the full-screen window maps, before any
    // scene can draw, the screen is the desktop exactly: nothing cleared it.
    void expectMapsOverDesktop(Process &saver)
    {
        // Call this straight after the launch and before waitForSaver(), which returns only once
        // the window is already up and the moment of mapping is past.
        XvfbSession &s = session();
        // Accepts an override-redirect window of whatever size, so that one of the wrong size
        // fails on the geometry below, with both rectangles printed, and not as a window that
        // never came.
        const auto capture =
            s.captureOnMap([](const TopLevel &top) { return top.overrideRedirect; });
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(capture) << "no override-redirect window was mapped; "
                             << describe(s.topLevels()) << "\n"
                             << saver.log();
        EXPECT_EQ(capture->window.geometry, s.screenRect());
        const testing::AssertionResult same = sameImage(capture->screen, desktop_);
        if (!same)
            saveArtifactImage(capture->screen, "on-map");
        EXPECT_TRUE(same) << "the moment the saver window appeared";
    }

    // Once the saver paints, and again after an overlay (over all but the parked
    // pixel's row and column, so no crossing events) makes it repaint nearly all of
    // its window, it shows its copy of the desktop, pixel for pixel.
    void expectShowsDesktop()
    {
        // At 640x480 the overlay covers x 0 to 638 and y 0 to 478. The pointer is parked on
        // (639,479), so the overlay never comes under it and the saver gets no pointer event that
        // could wake it.
        XvfbSession &s = session();
        for (const char *when : {"painted", "repainted"}) {
            if (std::string(when) == "repainted")
                s.flashOverlay(QRect(0, 0, s.width() - 1, s.height() - 1), 0xff00ff);
            EXPECT_TRUE(s.waitForScreen(desktop_)) << "once " << when;
        }
    }

    // The reference picture, set by startDesktop(). The helpers that compare the screen with it
    // mean nothing before that call.
    QImage desktop_;
};

TEST_F(SaverShellTest, Run640x480CoversScreenShowsDesktopAndOnePixelMoveWakes)
{
    XvfbSession &s = startDesktop(640, 480);
    Process &saver = s.launch({"/s"});
    expectMapsOverDesktop(saver);
    ASSERT_TRUE(waitForSaver(saver));
    expectShowsDesktop();
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    // Pixels count from 0, so the corner of a 640x480 screen is (639,479). Writing it out also
    // checks the session's bottomRight(), which waitForSaver() relies on.
    EXPECT_EQ(s.pointer(), QPoint(639, 479));
    ASSERT_TRUE(saver.isRunning()) << saver.log();

    // The move goes left because the pointer sits in the bottom right corner: a step right or down
    // would be clamped and change nothing.
    s.movePointerBy(-1, 0);
    expectWokenAndRestored(saver);
}

TEST_F(SaverShellTest, Run1920x1080CoversScreenAndShowsDesktop)
{
    XvfbSession &s = startDesktop(1920, 1080);
    Process &saver = s.launch({"/s"});
    expectMapsOverDesktop(saver);
    ASSERT_TRUE(waitForSaver(saver));
    expectShowsDesktop();
    EXPECT_EQ(s.pointer(), QPoint(1919, 1079));

    // The key stays down until the saver has ended, so it is the press that wakes it and not the
    // release.
    s.pressKey(XK_space);
    expectWokenAndRestored(saver);
    s.releaseKey(XK_space);
}

TEST_F(SaverShellTest, ParkedPixelReportsAndKeyReleaseDoNotWakeShiftPressDoes)
{
    XvfbSession &s = startDesktop();
    s.pressKey(XK_Shift_L); // held from before the run, released during it
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    s.warpPointer(s.bottomRight());
    s.movePointerBy(5, 5); // the server clamps this to the same pixel
    // Makes sure that both motions really ended on the parked pixel; otherwise the quiet second
    // below would test something else.
    ASSERT_EQ(s.pointer(), s.bottomRight());
    s.releaseKey(XK_Shift_L);
    // A wake would end the run within the second.
    ASSERT_FALSE(waitUntil([&] { return !saver.isRunning(); }, 1s))
        << "woken by a key release or a report on the parked pixel\n"
        << saver.log();

    // The same key now has to wake the saver. This also shows that it was receiving input all
    // along and did not merely miss the events above.
    s.pressKey(XK_Shift_L);
    expectWokenAndRestored(saver);
    s.releaseKey(XK_Shift_L);
}

// A run ended from outside (a session ending, a manager that ran it) still puts the
// pointer back and leaves nothing on the screen.
TEST_F(SaverShellTest, EndSignalsPutThePointerBack)
{
    // The saver has to catch each signal and leave in the normal way, because
    // expectWokenAndRestored() wants exit code 0. A process that simply dies of a signal does not
    // give that.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        XvfbSession &s = startDesktop();
        Process &saver = s.launch({"/s"});
        ASSERT_TRUE(waitForSaver(saver));
        ::kill(saver.pid(), signal);
        expectWokenAndRestored(saver);
    }
}

// The kind decides which of the other fields counts: Key and Button read code, Move and Warp read
// where. The table fills the unused one with 0 or {}.
struct WakeCase
{
    const char *name;
    enum Kind { Key, Button, Move, Warp } kind;
    unsigned long code; // keysym or button
    QPoint where;       // Move: offset; Warp: target
};

// Keeps test names in ctest readable.
void PrintTo(const WakeCase &c, std::ostream *out)
{
    *out << c.name;
}

class SaverWakeTest : public SaverShellTest, public testing::WithParamInterface<WakeCase>
{
};

TEST_P(SaverWakeTest, InputEndsRunAndRestoresPointer)
{
    const WakeCase &wake = GetParam();
    XvfbSession &s = startDesktop();
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    switch (wake.kind) {
    case WakeCase::Key:
        s.pressKey(wake.code);
        break;
    case WakeCase::Button:
        s.pressButton(unsigned(wake.code));
        break;
    case WakeCase::Move:
        s.movePointerBy(wake.where.x(), wake.where.y());
        break;
    case WakeCase::Warp:
        s.warpPointer(wake.where);
        break;
    }
    // The key or button is let go only after the run has ended, so the press alone must have done
    // it. The release then leaves nothing held down in the server.
    expectWokenAndRestored(saver);
    if (wake.kind == WakeCase::Key)
        s.releaseKey(wake.code);
    if (wake.kind == WakeCase::Button)
        s.releaseButton(unsigned(wake.code));
}

// The moves go up or left, away from the parked corner: {0, -1} takes (639,479) to (639,478). The
// warp target (10,10) differs from kStart, so a pointer left where the input put it cannot pass
// for a restored one.
INSTANTIATE_TEST_SUITE_P(Inputs, SaverWakeTest,
                         testing::Values(WakeCase{"UpOnePixel", WakeCase::Move, 0, {0, -1}},
                                         WakeCase{"Diagonal", WakeCase::Move, 0, {-1, -1}},
                                         WakeCase{"WarpFarAway", WakeCase::Warp, 0, {10, 10}},
                                         WakeCase{"KeyA", WakeCase::Key, XK_a, {}},
                                         WakeCase{"Escape", WakeCase::Key, XK_Escape, {}},
                                         WakeCase{"ControlAlone", WakeCase::Key, XK_Control_L, {}},
                                         WakeCase{"LeftButton", WakeCase::Button, 1, {}},
                                         WakeCase{"MiddleButton", WakeCase::Button, 2, {}},
                                         WakeCase{"RightButton", WakeCase::Button, 3, {}}),
                         caseName<WakeCase>);

// With runsSaver the command line must bring up the full-screen window; without it, the Options
// window and nothing else.
struct CommandLineCase
{
    const char *name;
    std::vector<std::string> args;
    bool runsSaver;
};

void PrintTo(const CommandLineCase &c, std::ostream *out)
{
    *out << c.name;
}

class CommandLineTest : public SaverShellTest, public testing::WithParamInterface<CommandLineCase>
{
};

TEST_P(CommandLineTest, RunsSaverOrOpensOptions)
{
    const CommandLineCase &line = GetParam();
    XvfbSession &s = startDesktop();
    // Cleared before the launch, so that the list read below takes in the windows mapped from the
    // program's start on.
    s.clearMapLog();
    Process &process = s.launch(line.args);
    if (line.runsSaver) {
        ASSERT_TRUE(waitForSaver(process));
        EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == "Options"; }));
        s.tapKey(XK_Shift_L);
        expectWokenAndRestored(process);
        return;
    }
    const auto options = waitForOptions();
    ASSERT_TRUE(options) << describe(s.topLevels()) << "\n" << process.log();
    EXPECT_FALSE(s.findTopLevel([&](const TopLevel &top) { return top.overrideRedirect; }))
        << describe(s.topLevels());
    // The check above sees only what is on screen now. This one also catches a window that was
    // mapped for a moment and has gone again.
    for (XWindow mapped : s.mappedSinceClear())
        EXPECT_EQ(mapped, options->id) << "a window other than Options was mapped";
    s.closeWindow(options->id);
    EXPECT_TRUE(exitsWithZero(process));
}

// The first argument decides, in either case of the letter, and what follows it does not matter:
// {"/s", "20"} runs the saver while {"/c", "/s"} opens Options. A bare "s" without the slash opens
// Options too.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest,
                         testing::Values(CommandLineCase{"Slash_s", {"/s"}, true},
                                         CommandLineCase{"Slash_S", {"/S"}, true},
                                         CommandLineCase{"TwoArguments", {"/s", "20"}, true},
                                         CommandLineCase{"OneArgumentWithSpace", {"/S 20"}, true},
                                         CommandLineCase{
                                             "TrailingWords", {"/s", "--anything", "else"}, true},
                                         CommandLineCase{"NoArguments", {}, false},
                                         CommandLineCase{"Configure", {"/c"}, false},
                                         CommandLineCase{"ConfigureWithHandle", {"/C:12"}, false},
                                         CommandLineCase{"Preview", {"/p"}, false},
                                         CommandLineCase{"BareLetter", {"s"}, false},
                                         CommandLineCase{"SaverFlagSecond", {"/c", "/s"}, false}),
                         caseName<CommandLineCase>);

// The command lines of the two copies, launched in this order in one session.
struct SecondCopyCase
{
    const char *name;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

void PrintTo(const SecondCopyCase &c, std::ostream *out)
{
    *out << c.name;
}

class SecondCopyTest : public SaverShellTest, public testing::WithParamInterface<SecondCopyCase>
{
};

TEST_P(SecondCopyTest, EndsAtOnceWithoutWindowsAndFirstKeepsRunning)
{
    const SecondCopyCase &copies = GetParam();
    XvfbSession &s = startDesktop();
    Process &first = s.launch(copies.first);
    // Only exactly {"/s"} counts as the saver here. A new case whose first copy starts it with
    // other arguments, such as "/S", would wait for an Options window and fail, unless this test
    // is extended.
    const bool firstIsSaver = copies.first == std::vector<std::string>{"/s"};
    std::optional<TopLevel> firstWindow;
    if (firstIsSaver) {
        ASSERT_TRUE(waitForSaver(first));
        firstWindow =
            s.findTopLevel([&](const TopLevel &top) { return isFullScreenOverride(s, top); });
    } else {
        firstWindow = waitForOptions();
    }
    ASSERT_TRUE(firstWindow) << describe(s.topLevels()) << "\n" << first.log();

    // Cleared once the first copy's window is up, so a window listed after this is put down to the
    // second copy.
    s.clearMapLog();
    Process &second = s.launch(copies.second);
    EXPECT_TRUE(exitsWithZero(second));
    EXPECT_TRUE(s.mappedSinceClear().empty()) << "the second copy mapped a window";
    ASSERT_TRUE(first.isRunning()) << first.log();
    // Compares the id, so a new window that looks the same does not pass for the first copy's.
    EXPECT_TRUE(s.findTopLevel([&](const TopLevel &top) { return top.id == firstWindow->id; }))
        << "the first copy's window went away";

    if (firstIsSaver) {
        // The second copy must not have moved the pointer either; a move would also have woken the
        // first.
        EXPECT_EQ(s.pointer(), s.bottomRight());
        s.tapKey(XK_a);
        expectWokenAndRestored(first);
    } else {
        s.closeWindow(firstWindow->id);
        EXPECT_TRUE(exitsWithZero(first));
    }
}

// The four pairings of saver and Options. The last one starts its second copy without arguments,
// which opens Options just as "/c" does.
INSTANTIATE_TEST_SUITE_P(Modes, SecondCopyTest,
                         testing::Values(SecondCopyCase{"SaverThenSaver", {"/s"}, {"/s"}},
                                         SecondCopyCase{"SaverThenOptions", {"/s"}, {"/c"}},
                                         SecondCopyCase{"OptionsThenSaver", {"/c"}, {"/s"}},
                                         SecondCopyCase{"OptionsThenOptions", {"/c"}, {}}),
                         caseName<SecondCopyCase>);

// The harness itself against a bare Xvfb, so a saver failure is never a harness one.
// An odd width catches stride and padding mistakes in the readback.
TEST_F(XvfbTest, HarnessDesktopReadbackAndPointer)
{
    XvfbSession &s = startSession(333, 211);
    const QImage bare = s.paintDesktop({.withWindow = false});
    EXPECT_TRUE(s.waitForScreen(bare));
    const QImage desktop = s.paintDesktop();
    EXPECT_FALSE(sameImage(desktop, bare)) << "the desktop window adds nothing";
    EXPECT_TRUE(s.waitForScreen(desktop));
    // For a width of 333 this is columns 0 to 331, and the shifted copy is columns 1 to 332. They
    // must differ, or a readback that is off by one column would go unnoticed in the other tests.
    const QRect left(0, 0, s.width() - 1, s.height());
    EXPECT_FALSE(sameImage(desktop.copy(left.translated(1, 0)), desktop.copy(left)))
        << "a copy shifted by one pixel must not pass";
    // The painted desktop window is not to be listed here, so the other tests can take what
    // topLevels() reports as the programs' windows.
    EXPECT_TRUE(s.topLevels().empty()) << describe(s.topLevels());

    s.warpPointer(kStart);
    EXPECT_EQ(s.pointer(), kStart);
    s.movePointerBy(-3, 2);
    EXPECT_EQ(s.pointer(), kStart + QPoint(-3, 2));
    s.warpPointer(s.bottomRight());
    // ParkedPixelReportsAndKeyReleaseDoNotWakeShiftPressDoes depends on this clamping.
    s.movePointerBy(5, 5);
    EXPECT_EQ(s.pointer(), s.bottomRight()) << "the server should clamp at the edge";
}

TEST_F(XvfbTest, HarnessProcessEnvironmentAndExitCodes)
{
    XvfbSession &s = startSession(64, 64);
    Process &env = s.launchProgram("/usr/bin/env", {});
    ASSERT_EQ(env.waitForExit(), 0);
    std::vector<std::string> lines;
    std::string log = env.log();
    // Each newline ends one entry: "A=1\nB=2\n" gives "A=1" and "B=2", and text after the last
    // newline would be dropped.
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    // env prints in no fixed order, so the lines are sorted; the expected list below has to be
    // kept in sorted order as well.
    std::sort(lines.begin(), lines.end());
    // The sanitizers' options: this process's own, then a log_path of the session's.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        // With the variable unset or empty the line must start with "ASAN_OPTIONS="; with a value
        // of "a=1" it must start with "ASAN_OPTIONS=a=1:".
        const char *own = std::getenv(name);
        const std::string start =
            std::string(name) + "=" + (own && *own ? std::string(own) + ":" : "");
        // rfind() with position 0 tests for a prefix. The search for log_path starts after that
        // prefix, so one among this process's own options does not count.
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.rfind(start, 0) == 0 && line.find("log_path=/", start.size()) != line.npos;
        });
        // Must stop the test here, as erasing end() in the next line is undefined.
        ASSERT_NE(found, lines.end()) << start;
        lines.erase(found);
    }
    const char *path = std::getenv("PATH");
    std::vector<std::string> expected = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                             (s.tempDir() / "no-session-bus").string(),
                                         "DISPLAY=" + s.displayName(),
                                         "HOME=" + s.homeDir().string(),
                                         std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                         "QT_LOGGING_RULES=amorella.debug=true",
                                         "QT_QPA_PLATFORM=xcb",
                                         "XDG_CONFIG_HOME=" + s.configDir().string(),
                                         "XDG_RUNTIME_DIR=" + s.runtimeDir().string()};
    // Compares the whole list, so a variable that leaks in from the test's own environment fails
    // as surely as a missing one.
    EXPECT_EQ(lines, expected);

    // Standard output and standard error go into the same log, in the order written.
    Process &failing = s.launchProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(failing.waitForExit(), 3);
    EXPECT_EQ(failing.log(), "out\nerr\n");

    Process &sleeper = s.launchProgram("/bin/sleep", {"60"});
    // A wait that runs out gives an empty result and leaves the process running.
    EXPECT_EQ(sleeper.waitForExit(100ms), std::nullopt);
    EXPECT_TRUE(sleeper.isRunning());
    sleeper.kill();
    EXPECT_FALSE(sleeper.isRunning());
    // A process ended by a signal is reported as shells do it, 128 plus the signal's number: 137
    // for SIGKILL. With a wait of 0 ms the code must already be there once kill() has returned.
    EXPECT_EQ(sleeper.waitForExit(0ms), 128 + 9);
}

} // namespace

TEST_F(SaverShellTest, GrabHeldElsewhereIsTakenOnceFree)
{
    XvfbSession &s = startDesktop();
    Display *d = s.display();
    const Window root = DefaultRootWindow(d);
    // The test takes both grabs on its own connection before the launch, so the saver finds the
    // input held by another client from the start.
    ASSERT_EQ(XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    ASSERT_EQ(XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XSync(d, False);
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver, /*inputFree=*/false));
    EXPECT_TRUE(saver.isRunning());

    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    // Ungrab requests have no reply and may sit in Xlib's buffer. Without this the server might
    // not see them, and the saver would wait for input that is still held.
    XSync(d, False);
    EXPECT_TRUE(saver.waitForLine("run lock: the keyboard and pointer are held")) << saver.log();
    // The test has given up its own grabs, so what is reported here must be the saver's.
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    s.tapKey(XK_Shift_L);
    expectWokenAndRestored(saver);
}
