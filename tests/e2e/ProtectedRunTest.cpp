// A password-protected run end to end, on a bare X server and under a window manager: the
// lock covers the screen from the Composite overlay window, and the wake-up shows the
// password dialog inside it, framed and with the keys; a wrong password is refused, Cancel
// lets the run go on, and only the right password ends it with the pointer back in place.
// Other clients on the display can neither uncover the lock nor jam it, a lock that cannot
// have the input gives up at once, and the prompt goes to the monitor the user was at. The
// last test looks at the dialog's widgets in enter mode from inside an application on the
// private display.
#include "XvfbSession.h"

#include "core/SharedState.h"
#include "password/PasswordDialog.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"
#include "settings/Settings.h"
#include "shell/SaverWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <X11/keysym.h>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace amorella::e2e;

namespace {

constexpr QPoint kStart(123, 77);
const std::string kDialogTitle = "Screen Saver Password";
const std::string kAppTitle = "SCRNSAVE:Amorella";
const std::string kLockName = "amorella";
// The saver window of a run without the lock keeper.
const std::string kInProcessName = "Form1";

enum class Desktop { Bare, Openbox };

void PrintTo(Desktop desktop, std::ostream *out)
{
    *out << (desktop == Desktop::Bare ? "bare X server" : "openbox");
}

// Where things sit inside the dialog's client area, in pixels.
const QRect kLabelRow(9, 14, 116, 13);
const QRect kErrorRow(9, 66, 190, 13);
const QRect kBoxText(136, 14, 68, 14); // past the caret of an empty box
const QPoint kCancelCentre(256, 47);

// The screen with one area blacked out.
QImage without(QImage image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixel(x, y, 0xff000000);
    return image;
}

// What another client on the display does to one of the saver's windows.
struct WindowAttack
{
    const char *attack;
    std::function<void(XWindow)> act;
};

class ProtectedRunTest : public XvfbTest, public testing::WithParamInterface<Desktop>
{
protected:
    // A session whose saver is protected by the stored value, with the pointer on kStart.
    XvfbSession &startProtected(const std::string &storedValue, QSize size = {640, 480})
    {
        XvfbSession &s = startSession(size.width(), size.height());
        ini_ = s.configDir() / "amorella" / "CONTROL.INI";
        std::filesystem::create_directories(ini_.parent_path());
        std::ofstream(ini_) << "[Screen Saver.Quillmere]\nAmorella.Speed=20\nPassword="
                            << storedValue << "\n";
        s.paintDesktop();
        s.warpPointer(kStart);
        if (GetParam() == Desktop::Openbox) {
            // Started after the desktop's window is up, openbox frames it as it starts: a
            // map request that comes while it starts may wait for its next event.
            s.startWindowManager();
            EXPECT_TRUE(s.waitForTopLevel([](const TopLevel &top) {
                return top.name.empty() && top.geometry.width() > 1;
            })) << "the desktop's window was not framed: "
                << describe(s.topLevels());
        }
        desktop_ = steadyScreen();
        return s;
    }

    // The screen once two looks a moment apart agree: the window manager has drawn.
    QImage steadyScreen()
    {
        QImage screen = session().grabScreen();
        waitUntil(
            [&] {
                QImage now = session().grabScreen();
                std::swap(now, screen);
                return now == screen;
            },
            kLongWait, 250ms);
        return screen;
    }

    static std::string storedSecret()
    {
        return amorella::EncodePassword(amorella::MakeVerifier("Secret").value());
    }

    // Waits for the lock (or, for a run the keeper does not hold, the saver's own window)
    // and the parked pointer.
    testing::AssertionResult waitForSaver(Process &saver, bool locked = true)
    {
        XvfbSession &s = session();
        const bool covered =
            locked ? bool(s.waitForLockWindow([&](const TopLevel &top) { return isLock(top); }))
                   : bool(s.waitForTopLevel([&](const TopLevel &top) {
                         return top.overrideRedirect && top.geometry == s.screenRect() &&
                                top.name == kInProcessName;
                     }));
        if (!covered)
            return testing::AssertionFailure() << "no saver window\n"
                                               << describe(s.lockWindows()) << "\n"
                                               << describe(s.topLevels()) << "\n"
                                               << saver.log();
        if (!waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            return testing::AssertionFailure() << "pointer not parked";
        // The keeper parks the pointer only once it holds the input; a run of its own takes
        // the input after it parked, with its window up.
        if (!locked && !saver.waitForLine("run lock: the keyboard and pointer are held"))
            return testing::AssertionFailure() << "the input is not held\n" << saver.log();
        // A move before the run took the parked spot would be taken for where it rests.
        if (!locked && !saver.waitForLine("the pointer is parked at"))
            return testing::AssertionFailure() << "the parked spot is not taken\n" << saver.log();
        saver_ = &saver;
        return testing::AssertionSuccess();
    }

    // Wakes the saver by a key and waits for the dialog and its grab.
    std::optional<TopLevel> wakeForDialog(XKeySym key)
    {
        XvfbSession &s = session();
        const std::size_t mark = saver_->logSize();
        s.tapKey(key);
        auto dialog = waitForDialog();
        if (dialog)
            waitForKeys(*dialog, mark);
        return dialog;
    }

    // The dialog shows and has the keys: the prompt logged it so after the mark.
    void waitForKeys(const TopLevel &dialog, std::size_t mark)
    {
        EXPECT_TRUE(saver_->waitForLine(keysGoTo(kDialogTitle), mark)) << saver_->log();
        EXPECT_TRUE(waitUntil([&] { return bool(promptShows(dialog)); })) << promptShows(dialog);
    }

    std::optional<TopLevel> waitForDialog()
    {
        return session().waitForLockWindow(
            [](const TopLevel &top) { return top.name == kDialogTitle; });
    }

    bool dialogShown()
    {
        return bool(
            session().findLockWindow([](const TopLevel &top) { return top.name == kDialogTitle; }));
    }

    // The lock's own window, which covers the screen.
    bool isLock(const TopLevel &window)
    {
        return window.name == kLockName && window.geometry == session().screenRect();
    }

    std::optional<TopLevel> saverWindow()
    {
        return session().findLockWindow([&](const TopLevel &top) { return isLock(top); });
    }

    // The lock covers the screen (from the overlay window, so no client window can come
    // over it) and no other client can have the input.
    testing::AssertionResult saverCoversAll()
    {
        XvfbSession &s = session();
        const std::vector<TopLevel> windows = s.lockWindows();
        if (windows.empty() || !isLock(windows.front()))
            return testing::AssertionFailure() << "no lock: " << describe(windows);
        if (!s.keyboardGrabbedElsewhere() || !s.pointerGrabbedElsewhere())
            return testing::AssertionFailure() << "the input is free";
        return testing::AssertionSuccess();
    }

    // The dialog is the lock window's topmost child, framed right below it with its caption,
    // and the screen shows it: its plain face and the text of its first row.
    testing::AssertionResult promptShows(const TopLevel &dialog)
    {
        XvfbSession &s = session();
        const auto lock = saverWindow();
        if (!lock)
            return testing::AssertionFailure() << "no lock: " << describe(s.lockWindows());
        const std::vector<TopLevel> windows = s.childrenOf(lock->id);
        if (windows.size() < 2 || windows.back().id != dialog.id)
            return testing::AssertionFailure()
                   << "the dialog is not the lock's top child: " << describe(windows);
        const QRect frame = windows[windows.size() - 2].geometry;
        if (!frame.contains(dialog.geometry) || frame.top() >= dialog.geometry.top() - 8)
            return testing::AssertionFailure() << "no title bar right below: " << describe(windows);
        const QImage screen = s.grabScreen();
        const QImage face = screen.copy(dialog.geometry);
        const QImage title = screen.copy(
            QRect(frame.topLeft(), QSize(frame.width(), dialog.geometry.top() - frame.top())));
        // Caption text in a title bar of one colour: two colours and their blends.
        if (plainShare(title, title.rect().adjusted(1, 1, -1, -1)) > 0.97 ||
            plainShare(title, title.rect().adjusted(1, 1, -1, -1)) < 0.5)
            return testing::AssertionFailure()
                   << "no caption " << saveArtifactImage(title, "title");
        if (plainShare(face, face.rect()) < 0.6 || darkPixels(face, kLabelRow) < 20)
            return testing::AssertionFailure()
                   << "the dialog does not show " << saveArtifactImage(screen, "prompt");
        return testing::AssertionSuccess();
    }

    QImage dialogImage(const TopLevel &dialog)
    {
        return session().grabScreen().copy(dialog.geometry);
    }

    std::filesystem::path ini_;
    Process *saver_ = nullptr;
    QImage desktop_;
};

} // namespace

TEST_P(ProtectedRunTest, WrongPasswordCancelAndRightPassword)
{
    XvfbSession &s = startProtected(storedSecret());
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    const auto dialog = wakeForDialog(XK_a);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    EXPECT_EQ(dialog->geometry, QRect(165, 225, 306, 94));
    const auto lock = saverWindow();
    ASSERT_TRUE(lock) << describe(s.lockWindows());
    EXPECT_TRUE(std::ranges::any_of(s.childrenOf(lock->id), [&](const TopLevel &child) {
        return child.id == dialog->id;
    })) << "outside the lock, other windows could come over the dialog";
    EXPECT_TRUE(promptShows(*dialog));
    // No other client can take the input while the dialog is up.
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    EXPECT_EQ(darkPixels(dialogImage(*dialog), kErrorRow), 0);
    EXPECT_EQ(darkPixels(dialogImage(*dialog), kBoxText), 0);

    // The run stands still meanwhile: a second of frames would show any that came.
    const QImage still = without(s.grabScreen(), dialog->geometry);
    EXPECT_FALSE(
        waitUntil([&] { return !sameImage(without(s.grabScreen(), dialog->geometry), still); }, 1s))
        << "the animation went on behind the dialog";

    // Wrong in letter case only: refused, with the error text on the third row.
    const std::size_t beforeWrong = saver.logSize();
    s.typeText("secret");
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return darkPixels(dialogImage(*dialog), kErrorRow) > 30; }))
        << saveArtifactImage(dialogImage(*dialog), "no-error");
    EXPECT_TRUE(saver.isRunning()) << saver.log();
    EXPECT_GT(darkPixels(dialogImage(*dialog), kBoxText), 30) << "the typed text was cleared";
    // The next keystroke after the pause a wrong password costs removes it.
    ASSERT_TRUE(saver.waitForLine("the pause after a wrong password is over", beforeWrong))
        << saver.log();
    s.tapKey(XK_BackSpace);
    EXPECT_TRUE(waitUntil([&] { return darkPixels(dialogImage(*dialog), kErrorRow) == 0; }))
        << saveArtifactImage(dialogImage(*dialog), "error-stays");

    // Cancel by a click: the run goes on, the pointer back on the parked pixel.
    s.warpPointer(dialog->geometry.topLeft() + kCancelCentre);
    s.clickButton(1);
    EXPECT_TRUE(s.waitUntilGone(*dialog)) << describe(s.lockWindows());
    EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }))
        << "pointer at (" << s.pointer().x() << "," << s.pointer().y() << ")";
    EXPECT_TRUE(waitUntil([&] {
        return !sameImage(without(s.grabScreen(), dialog->geometry), still);
    })) << "the animation did not resume";
    EXPECT_TRUE(saverCoversAll());
    // Nothing is sure to come once the pointer is back: half a second in which a wake it
    // caused would show its dialog.
    EXPECT_FALSE(waitUntil([&] { return dialogShown() || !saver.isRunning(); }, 500ms))
        << "the pointer's return woke the saver again\n"
        << saver.log();

    // The next input opens a fresh dialog; the right password ends the run and uncovers
    // the desktop.
    const auto again = wakeForDialog(XK_space);
    ASSERT_TRUE(again) << describe(s.lockWindows()) << "\n" << saver.log();
    EXPECT_TRUE(promptShows(*again));
    EXPECT_EQ(darkPixels(dialogImage(*again), kBoxText), 0) << "the box kept its text";
    // It tells of the wrong password before.
    EXPECT_GT(darkPixels(dialogImage(*again), kErrorRow), 30);
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
    EXPECT_EQ(s.pointer(), kStart);
    EXPECT_TRUE(s.lockWindows().empty()) << describe(s.lockWindows());
    EXPECT_TRUE(s.waitForScreen(desktop_));
}

TEST_P(ProtectedRunTest, BurstOfInputOpensOneDialogOnTopAndEscOrAltF4Cancels)
{
    XvfbSession &s = startProtected(storedSecret());
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    // Key, button and move in one burst: the later ones arrive while the first one's
    // dialog is opening.
    s.pressKey(XK_Control_L);
    s.pressButton(1);
    s.movePointerBy(-20, -20);
    s.releaseButton(1);
    s.releaseKey(XK_Control_L);
    const auto dialog = waitForDialog();
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    waitForKeys(*dialog, 0);
    // The later input of the burst has come by the time the dialog has the keys; a second
    // dialog it opened would be mapped within a second.
    const auto dialogs = [&] {
        return std::ranges::count(s.lockWindows(), kDialogTitle, &TopLevel::name);
    };
    EXPECT_FALSE(waitUntil([&] { return dialogs() > 1; }, 1s)) << describe(s.lockWindows());

    s.tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return !dialogShown(); }));
    EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
    EXPECT_FALSE(waitUntil([&] { return !saver.isRunning(); }, 500ms)) << saver.log();

    // Alt+F4, the system menu's Close, cancels as well: no window manager gets the key.
    const auto next = wakeForDialog(XK_a);
    ASSERT_TRUE(next) << describe(s.lockWindows()) << "\n" << saver.log();
    s.pressKey(XK_Alt_L);
    s.tapKey(XK_F4);
    s.releaseKey(XK_Alt_L);
    EXPECT_TRUE(waitUntil([&] { return !dialogShown(); }));
    EXPECT_FALSE(waitUntil([&] { return !saver.isRunning(); }, 500ms)) << saver.log();
}

// A damaged stored value during a run (one the keeper does not hold, as nothing protects
// it): the tamper message must get the input the saver held, and as no password is left the
// run ends once it is dismissed.
TEST_P(ProtectedRunTest, TamperedPasswordIsReportedThenRunEnds)
{
    XvfbSession &s = startProtected("0123ABCD");
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver, /*locked=*/false));

    s.tapKey(XK_a);
    const auto box = s.waitForTopLevel([](const TopLevel &top) { return top.name == kAppTitle; });
    ASSERT_TRUE(box) << describe(s.topLevels()) << "\n" << saver.log();
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == kDialogTitle; }));
    // A key before the box has the keyboard goes to the saver's window, not to the box.
    ASSERT_TRUE(saver.waitForLine(keysGoTo(kAppTitle))) << saver.log();
    EXPECT_EQ(s.topLevels().back().id, box->id) << describe(s.topLevels());
    EXPECT_TRUE(s.keyboardGrabbedElsewhere()) << "the input was let go during the run";
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
    EXPECT_EQ(s.pointer(), kStart);
    const std::string stored = readFile(ini_);
    EXPECT_EQ(stored.find("Password=0123ABCD"), std::string::npos) << stored;
}

// What another client on the display can do to the lock's window: ask it to close, unmap,
// lower, resize or destroy it, or map a window of its own over it. Each time the lock covers
// the screen again and holds the input, and the right password still ends the run.
TEST_P(ProtectedRunTest, OtherClientsCannotUncoverTheSaver)
{
    XvfbSession &s = startProtected(storedSecret());
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));
    ASSERT_TRUE(saverCoversAll());

    const QRect area(200, 150, 160, 120);
    const unsigned magenta = 0xff00ff;
    const auto covered = [&] {
        if (!saverCoversAll())
            return false;
        const QImage screen = s.grabScreen().copy(area);
        return plainShare(screen, screen.rect()) < 0.5 ||
               screen.pixel(10, 10) != 0xff000000u + magenta;
    };
    const WindowAttack attacks[] = {
        {"close request", [&](XWindow w) { s.closeWindow(w); }},
        {"unmap", [&](XWindow w) { s.unmapWindow(w); }},
        {"lower", [&](XWindow w) { s.lowerWindow(w); }},
        {"resize", [&](XWindow w) { s.resizeWindow(w, area.size()); }},
        {"managed window mapped", [&](XWindow) { s.mapForeignWindow(area, magenta, false); }},
        {"override-redirect window mapped",
         [&](XWindow) { s.mapForeignWindow(area, magenta, true); }},
        {"destroy", [&](XWindow w) { s.destroyWindow(w); }},
    };
    for (const auto &[attack, act] : attacks) {
        const auto window = saverWindow();
        ASSERT_TRUE(window) << attack << ": " << describe(s.lockWindows());
        act(window->id);
        EXPECT_TRUE(waitUntil(covered)) << attack << ": " << saverCoversAll() << " "
                                        << saveArtifactImage(s.grabScreen(), attack);
        ASSERT_TRUE(saver.isRunning()) << attack << "\n" << saver.log();
    }

    // The pointer is still parked: the next key asks for the password. A window mapped
    // over the dialog (a window manager gives a managed one the focus) is covered too, and
    // the keys still reach the dialog.
    const auto dialog = wakeForDialog(XK_a);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    EXPECT_TRUE(promptShows(*dialog));
    const XWindow over =
        s.mapForeignWindow(dialog->geometry.adjusted(-20, -20, 20, 20), magenta, false);
    EXPECT_TRUE(s.waitForClient([&](const TopLevel &top) { return top.id == over; }));
    EXPECT_TRUE(waitUntil([&] { return bool(promptShows(*dialog)); })) << promptShows(*dialog);
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
    EXPECT_EQ(s.pointer(), kStart);
}

// The password dialog closed, unmapped or destroyed by another client: its prompt either
// shows it again or gives up as if cancelled, but never goes on taking the keys out of
// sight. The run goes on, and the next input asks again with a fresh dialog.
TEST_P(ProtectedRunTest, DialogTakenAwayByAnotherClientLetsTheRunGoOn)
{
    XvfbSession &s = startProtected(storedSecret());
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    const WindowAttack attacks[] = {
        {"close request", [&](XWindow w) { s.closeWindow(w); }},
        {"unmap", [&](XWindow w) { s.unmapWindow(w); }},
        {"destroy", [&](XWindow w) { s.destroyWindow(w); }},
    };
    // Nothing of the prompt is left in the lock, only the scenes' window over all of it.
    const auto promptGone = [&] {
        const auto lock = saverWindow();
        return lock && std::ranges::all_of(s.childrenOf(lock->id), [&](const TopLevel &child) {
                   return child.geometry == s.screenRect();
               });
    };
    for (const auto &[attack, act] : attacks) {
        const auto dialog = wakeForDialog(XK_a);
        ASSERT_TRUE(dialog) << attack << ": " << describe(s.lockWindows()) << "\n" << saver.log();
        const std::size_t mark = saver.logSize();
        s.typeText("Sec");
        act(dialog->id);
        // The prompt's answer: it closes the dialog (and may show a new one).
        EXPECT_TRUE(saver.waitForLine("the password dialog closed", mark)) << attack;
        // Settled once the keeper has seen its last prompt end with no key left over: a key
        // it got while the prompt closed asks again. Each dialog that still asks is
        // cancelled.
        const auto keeperQuiet = [&] {
            const std::string log = saver.log().substr(mark), quiet = "the prompt ended\n";
            const std::size_t last = log.rfind("the prompt ended");
            return last != std::string::npos && log.compare(last, quiet.size(), quiet) == 0;
        };
        XWindow cancelled = 0;
        const bool settled = waitUntil([&] {
            if (keeperQuiet())
                return true;
            const auto back =
                s.findLockWindow([](const TopLevel &top) { return top.name == kDialogTitle; });
            if (back && back->id != cancelled && promptShows(*back)) {
                s.tapKey(XK_Escape);
                cancelled = back->id;
            }
            return false;
        });
        EXPECT_TRUE(settled) << attack << ": the keeper did not see its prompt end: "
                             << describe(s.lockWindows()) << "\n"
                             << saveArtifactImage(s.grabScreen(), attack) << "\n"
                             << saver.log();
        EXPECT_TRUE(waitUntil(promptGone)) << attack << ": " << describe(s.lockWindows());
        EXPECT_TRUE(saverCoversAll()) << attack;
        EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); })) << attack;
        ASSERT_TRUE(saver.isRunning()) << attack << "\n" << saver.log();
    }

    const auto fresh = wakeForDialog(XK_space);
    ASSERT_TRUE(fresh) << describe(s.lockWindows()) << "\n" << saver.log();
    EXPECT_TRUE(promptShows(*fresh));
    EXPECT_EQ(darkPixels(dialogImage(*fresh), kBoxText), 0) << "the box kept its text";
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
}

// Another program holds the keyboard and pointer when the run starts: a lock without the
// input would only pretend, so the run says so once, gives up within seconds and leaves the
// desktop as it was.
TEST_P(ProtectedRunTest, InputHeldElsewhereEndsTheRunUnlocked)
{
    XvfbSession &s = startProtected(storedSecret());
    s.holdInput();
    Process &saver = s.launch({"/s"});
    const std::optional<int> exit = saver.waitForExit(10s);
    ASSERT_TRUE(exit) << "still running after 10 s\n"
                      << describe(s.lockWindows()) << "\n"
                      << saver.log();
    EXPECT_NE(*exit, 0);
    const std::string told = "amorella: another program holds the keyboard or the pointer; the "
                             "screen is not locked\n";
    const std::string log = saver.log();
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(log.find(told), log.rfind(told)) << "told more than once:\n" << log;
    EXPECT_TRUE(s.lockWindows().empty()) << describe(s.lockWindows());
    EXPECT_TRUE(s.waitForScreen(desktop_));
    EXPECT_EQ(s.pointer(), kStart) << "moved by a run that never locked";
}

// Two monitors side by side on one screen: the prompt goes to the monitor the pointer was
// on when the run began, not to the one it is parked on, and never across both.
TEST_P(ProtectedRunTest, PromptGoesToTheMonitorThePointerWasOn)
{
    XvfbSession &s = startProtected(storedSecret(), {1600, 600});
    s.addMonitor("left", QRect(0, 0, 800, 600));
    s.addMonitor("right", QRect(800, 0, 800, 600));
    const struct
    {
        QPoint start;
        QRect prompt;
    } cases[] = {
        {{300, 300}, QRect(165, 225, 306, 94)},
        {{1200, 300}, QRect(965, 225, 306, 94)},
    };
    for (const auto &[start, prompt] : cases) {
        s.warpPointer(start);
        Process &saver = s.launch({"/s"});
        ASSERT_TRUE(waitForSaver(saver));
        const auto dialog = wakeForDialog(XK_a);
        ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
        EXPECT_EQ(dialog->geometry, prompt) << "pointer at " << testing::PrintToString(start);
        EXPECT_TRUE(promptShows(*dialog));
        s.typeText("Secret");
        s.tapKey(XK_Return);
        EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
        EXPECT_EQ(s.pointer(), start);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProtectedRunTest,
                         testing::Values(Desktop::Bare, Desktop::Openbox),
                         [](const testing::TestParamInfo<Desktop> &param) {
                             return std::string(param.param == Desktop::Bare ? "Bare" : "Openbox");
                         });

// The dialog's widgets in enter mode, in this process: an application on the private
// display, a shown saver window, and the wake-up called as its input handlers call it.
class EnterModeInProcessTest : public XvfbTest
{
protected:
    void SetUp() override
    {
        XvfbSession &s = startSession();
        setenv("DISPLAY", s.displayName().c_str(), 1);
        setenv("XDG_CONFIG_HOME", s.configDir().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", s.runtimeDir().c_str(), 1);
        std::filesystem::create_directories(s.configDir());
        amorella::ResetSharedState();
        amorella::ResetPasswordState();
        amorella::WriteSetting("Password", std::string("Secret"));
        app_ = std::make_unique<QApplication>(argc_, argv_);
        amorella::Shared().ReferencePos = {639, 479};
        amorella::Shared().SavedCursorPos = {kStart.x(), kStart.y()};
    }
    void TearDown() override
    {
        amorella::DestroySaverWindow();
        app_.reset();
        for (const char *name : {"DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            unsetenv(name);
        XvfbTest::TearDown();
    }

    // Runs the event loop until the condition holds or the limit passes.
    static bool pumpUntil(const std::function<bool()> &condition,
                          std::chrono::milliseconds limit = kLongWait)
    {
        return waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return condition();
            },
            limit, 5ms);
    }

private:
    int argc_ = 3;
    char name_[8] = "e2e";
    char platformFlag_[10] = "-platform";
    char platform_[4] = "xcb";
    char *argv_[4] = {name_, platformFlag_, platform_, nullptr};
    std::unique_ptr<QApplication> app_;
};

TEST_F(EnterModeInProcessTest, LayoutErrorTextNoSecondDialogAndGrabBackOnCancel)
{
    XvfbSession &s = session();
    amorella::SaverWindow *saver = amorella::CreateSaverWindow();
    saver->setGeometry(0, 0, 640, 480);
    saver->show();
    ASSERT_TRUE(pumpUntil([&] { return saver->hasInputGrab(); }));
    s.warpPointer(s.bottomRight());

    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        amorella::PasswordDialog *d = amorella::frmPassword();
        if (acted || !d || !d->isVisible())
            return;
        acted = true;
        EXPECT_EQ(d->windowTitle(), QString::fromStdString(kDialogTitle));
        EXPECT_EQ(d->Label_Password[0]->text(), QStringLiteral("&Enter Password"));
        EXPECT_TRUE(d->Label_Password[0]->isVisible());
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_FALSE(d->Label_Password[i]->isVisible()) << i;
            EXPECT_FALSE(d->Text_Password[i]->isVisible()) << i;
        }
        EXPECT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == d->Text_Password[0]; }));

        // Typed through the server: the grab brings the keys to the dialog, once the
        // server has given it the focus.
        EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == d->windowHandle(); }));
        for (XKeySym key : {XK_s, XK_e, XK_c, XK_r, XK_e, XK_t, XK_Return})
            s.tapKey(key);
        QLabel *error = d->Label_Password[2];
        const QString incorrect = QStringLiteral("Incorrect password. Try again.");
        EXPECT_TRUE(pumpUntil([&] { return error->text() == incorrect; }))
            << error->text().toStdString();
        EXPECT_TRUE(error->isVisible());
        EXPECT_TRUE(error->alignment() & Qt::AlignLeft);
        EXPECT_EQ(error->pos(), QPoint(9, 66));
        // Sized to its text: not clipped (the design width is too narrow), not wider.
        EXPECT_GE(error->width(), error->fontMetrics().boundingRect(incorrect).width());
        EXPECT_LE(error->width(), error->fontMetrics().horizontalAdvance(incorrect) + 2);
        EXPECT_LT(error->geometry().right(), d->Button_Help->x());
        EXPECT_EQ(d->Text_Password[0]->utf8().view(), "secret");

        // A second wake-up while the dialog is up opens nothing and leaves it on top.
        amorella::WakeSaver();
        EXPECT_EQ(amorella::frmPassword(), d);
        // A window it mapped would show within the window.
        EXPECT_FALSE(pumpUntil([&] { return s.topLevels().back().id != d->winId(); }, 200ms))
            << describe(s.topLevels());

        s.tapKey(XK_BackSpace);
        EXPECT_TRUE(pumpUntil([&] { return error->text().isEmpty(); }));
        EXPECT_EQ(d->Text_Password[0]->utf8().view(), "secre");
        s.tapKey(XK_Escape);
        // Should Esc not reach it, close it so that the test ends.
        QTimer::singleShot(5000, d, [d] { d->reject(); });
    });
    poll.start();
    s.tapKey(XK_a);
    ASSERT_TRUE(pumpUntil([&] { return acted; }));
    // The dialog has closed: the run goes on.
    EXPECT_EQ(amorella::frmPassword(), nullptr);
    EXPECT_TRUE(saver->hasInputGrab());
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    EXPECT_EQ(s.pointer(), s.bottomRight());
    EXPECT_TRUE(pumpUntil([&] { return s.topLevels().back().id == saver->winId(); }))
        << describe(s.topLevels());
    EXPECT_FALSE(pumpUntil([&] { return amorella::frmPassword() != nullptr; }, 200ms))
        << "the pointer's return woke the saver";
}
