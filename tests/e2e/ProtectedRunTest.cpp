// A password-protected run end to end: the wake-up shows the password dialog, which holds
// the input while it is up; a wrong password is refused, Cancel lets the run go on, and
// only the right password ends it with the pointer back in place. The last test looks at
// the dialog's widgets in enter mode from inside an application on the private display.
#include "XvfbSession.h"

#include "password/PasswordCodec.h"
#include "password/PasswordDialog.h"
#include "password/PasswordVerifier.h"
#include "platform/X11Connection.h"
#include "shell/SaverWindow.h"
#include "shell/Settings.h"
#include "shell/SharedState.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <X11/keysym.h>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>

using namespace amorella::e2e;

namespace {

constexpr QPoint kStart(123, 77);
const std::string kDialogTitle = "Screen Saver Password";
const std::string kAppTitle = "SCRNSAVE:Amorella";

// Where things sit inside the dialog's client area, in pixels.
const QRect kErrorRow(9, 66, 190, 13);
const QRect kBoxText(136, 14, 68, 14); // past the caret of an empty box
const QPoint kCancelCentre(256, 47);

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int darkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 110;
    return dark;
}

// The screen with one area blacked out.
QImage without(QImage image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixel(x, y, 0xff000000);
    return image;
}

class ProtectedRunTest : public XvfbTest
{
protected:
    // A session whose saver is protected by the stored value, with the pointer on kStart.
    XvfbSession &startProtected(const std::string &storedValue)
    {
        XvfbSession &s = startSession();
        ini_ = s.configDir() / "amorella" / "CONTROL.INI";
        std::filesystem::create_directories(ini_.parent_path());
        std::ofstream(ini_) << "[Screen Saver.Quillmere]\nAmorella.Speed=20\nPassword="
                            << storedValue << "\n";
        s.paintDesktop();
        s.warpPointer(kStart);
        return s;
    }

    static std::string storedSecret()
    {
        return amorella::EncodePassword(amorella::MakeVerifier("Secret"));
    }

    testing::AssertionResult waitForSaver(Process &saver)
    {
        XvfbSession &s = session();
        if (!s.waitForTopLevel([&](const TopLevel &top) {
                return top.overrideRedirect && top.geometry == s.screenRect();
            }))
            return testing::AssertionFailure() << "no saver window\n" << saver.log();
        if (!waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            return testing::AssertionFailure() << "pointer not parked";
        sleepFor(750ms); // the run records the parked spot
        return testing::AssertionSuccess();
    }

    // Wakes the saver by a key and waits for the dialog and its grab.
    std::optional<TopLevel> wakeForDialog(XKeySym key)
    {
        XvfbSession &s = session();
        s.tapKey(key);
        auto dialog = s.waitForTopLevel(
            [](const TopLevel &top) { return top.name == kDialogTitle && !top.overrideRedirect; });
        sleepFor(500ms); // the dialog takes the grab over once it is mapped
        return dialog;
    }

    QImage dialogImage(const TopLevel &dialog)
    {
        return session().grabScreen().copy(dialog.geometry);
    }

    void typeText(const std::string &text)
    {
        XvfbSession &s = session();
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            if (upper)
                s.pressKey(XK_Shift_L);
            s.tapKey(XKeySym(upper ? c - 'A' + 'a' : c));
            if (upper)
                s.releaseKey(XK_Shift_L);
        }
    }

    std::filesystem::path ini_;
};

} // namespace

TEST_F(ProtectedRunTest, WrongPasswordCancelAndRightPassword)
{
    XvfbSession &s = startProtected(storedSecret());
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    const auto dialog = wakeForDialog(XK_a);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << saver.log();
    EXPECT_EQ(dialog->geometry, QRect(165, 225, 306, 94));
    EXPECT_EQ(s.topLevels().back().id, dialog->id) << "the dialog is not on top";
    // No other client can take the input while the dialog is up.
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    EXPECT_EQ(darkPixels(dialogImage(*dialog), kErrorRow), 0);
    EXPECT_EQ(darkPixels(dialogImage(*dialog), kBoxText), 0);

    // The run stands still meanwhile.
    const QImage still = without(s.grabScreen(), dialog->geometry);
    sleepFor(1s);
    EXPECT_TRUE(sameImage(without(s.grabScreen(), dialog->geometry), still))
        << "the animation went on behind the dialog";

    // Wrong in letter case only: refused, with the error text on the third row.
    typeText("secret");
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return darkPixels(dialogImage(*dialog), kErrorRow) > 30; }))
        << saveArtifactImage(dialogImage(*dialog), "no-error");
    EXPECT_TRUE(saver.isRunning()) << saver.log();
    EXPECT_GT(darkPixels(dialogImage(*dialog), kBoxText), 30) << "the typed text was cleared";
    // The next keystroke removes it.
    s.tapKey(XK_BackSpace);
    EXPECT_TRUE(waitUntil([&] { return darkPixels(dialogImage(*dialog), kErrorRow) == 0; }))
        << saveArtifactImage(dialogImage(*dialog), "error-stays");

    // Cancel by a click: the run goes on, the pointer back on the parked pixel.
    s.warpPointer(dialog->geometry.topLeft() + kCancelCentre);
    s.clickButton(1);
    EXPECT_TRUE(waitUntil([&] {
        return !s.findTopLevel([&](const TopLevel &top) { return top.id == dialog->id; });
    })) << describe(s.topLevels());
    EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }))
        << "pointer at (" << s.pointer().x() << "," << s.pointer().y() << ")";
    EXPECT_TRUE(waitUntil([&] {
        return !sameImage(without(s.grabScreen(), dialog->geometry), still);
    })) << "the animation did not resume";
    EXPECT_TRUE(s.keyboardGrabbedElsewhere()) << "the saver window did not take the grab back";
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    sleepFor(500ms);
    ASSERT_TRUE(saver.isRunning()) << saver.log();
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == kDialogTitle; }))
        << "the pointer's return woke the saver again";

    // The next input opens a fresh dialog; the right password ends the run.
    const auto again = wakeForDialog(XK_space);
    ASSERT_TRUE(again) << describe(s.topLevels()) << "\n" << saver.log();
    EXPECT_EQ(darkPixels(dialogImage(*again), kBoxText), 0) << "the box kept its text";
    EXPECT_EQ(darkPixels(dialogImage(*again), kErrorRow), 0);
    typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
    EXPECT_EQ(s.pointer(), kStart);
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.overrideRedirect; }));
}

TEST_F(ProtectedRunTest, BurstOfInputOpensOneDialogOnTopAndEscCancels)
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
    const auto dialog =
        s.waitForTopLevel([](const TopLevel &top) { return top.name == kDialogTitle; });
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << saver.log();
    sleepFor(1s);
    int dialogs = 0;
    for (const TopLevel &top : s.topLevels())
        dialogs += top.name == kDialogTitle;
    EXPECT_EQ(dialogs, 1) << describe(s.topLevels());
    EXPECT_EQ(s.topLevels().back().id, dialog->id) << describe(s.topLevels());

    s.tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] {
        return !s.findTopLevel([](const TopLevel &top) { return top.name == kDialogTitle; });
    }));
    EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
    sleepFor(500ms);
    EXPECT_TRUE(saver.isRunning()) << saver.log();
}

// A damaged stored value during a run: the tamper message must get the input the saver
// held, and as no password is left the run ends once it is dismissed.
TEST_F(ProtectedRunTest, TamperedPasswordIsReportedThenRunEnds)
{
    XvfbSession &s = startProtected("0123ABCD");
    Process &saver = s.launch({"/s"});
    ASSERT_TRUE(waitForSaver(saver));

    s.tapKey(XK_a);
    const auto box = s.waitForTopLevel([](const TopLevel &top) { return top.name == kAppTitle; });
    ASSERT_TRUE(box) << describe(s.topLevels()) << "\n" << saver.log();
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == kDialogTitle; }));
    sleepFor(300ms);
    EXPECT_TRUE(s.keyboardGrabbedElsewhere()) << "the input was let go during the run";
    EXPECT_TRUE(s.pointerGrabbedElsewhere());
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
    EXPECT_EQ(s.pointer(), kStart);
    const std::string stored = readFile(ini_);
    EXPECT_EQ(stored.find("Password=0123ABCD"), std::string::npos) << stored;
}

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
        amorella::CloseX11Connection();
        for (const char *name : {"DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            unsetenv(name);
        XvfbTest::TearDown();
    }

    // Runs the event loop until the condition holds or the limit passes.
    static bool pumpUntil(const std::function<bool()> &condition,
                          std::chrono::milliseconds limit = kLongWait)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            sleepFor(5ms);
        }
        return true;
    }

    static void pumpFor(std::chrono::milliseconds duration)
    {
        pumpUntil([] { return false; }, duration);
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

        // Typed through the server: the grab brings the keys to the dialog.
        pumpFor(300ms);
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
        EXPECT_EQ(d->Text_Password[0]->text(), QStringLiteral("secret"));

        // A second wake-up while the dialog is up opens nothing and leaves it on top.
        amorella::WakeSaver();
        EXPECT_EQ(amorella::frmPassword(), d);
        pumpFor(200ms);
        EXPECT_EQ(s.topLevels().back().id, d->winId()) << describe(s.topLevels());

        s.tapKey(XK_BackSpace);
        EXPECT_TRUE(pumpUntil([&] { return error->text().isEmpty(); }));
        EXPECT_EQ(d->Text_Password[0]->text(), QStringLiteral("secre"));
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
    pumpFor(200ms);
    EXPECT_EQ(s.topLevels().back().id, saver->winId()) << describe(s.topLevels());
    EXPECT_EQ(amorella::frmPassword(), nullptr) << "the pointer's return woke the saver";
}
