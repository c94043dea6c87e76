// The options dialog started from the command line, driven by real keys and clicks:
// OK writes CONTROL.INI, Cancel and Esc leave it alone.
#include "XvfbSession.h"
#include "engine/PictureSet.h"

#include <X11/keysym.h>

#include <string>

using namespace amorella::e2e;

class OptionsDialogE2ETest : public XvfbTest
{
protected:
    // Starts the options from the command line and waits for the window.
    TopLevel openOptions(XvfbSession &s, Process *&process)
    {
        s.paintDesktop({.withWindow = false});
        process = &s.launch({"/c"});
        const auto options = s.waitForTopLevel(isOptions);
        EXPECT_TRUE(options) << describe(s.topLevels()) << "\n" << process->log();
        // Mapped is not yet focused: keys typed in between go to the root window.
        if (options) {
            EXPECT_TRUE(waitUntil([&] { return s.inputFocus() == options->id; }))
                << "focus 0x" << std::hex << s.inputFocus() << ", options 0x" << options->id;
        }
        return options.value_or(TopLevel{});
    }

    void altKey(XKeySym key)
    {
        session().pressKey(XK_Alt_L);
        session().tapKey(key);
        session().releaseKey(XK_Alt_L);
    }

    // Speed to the end of the scroll bar, "Loves me" chosen.
    void changeSpeedAndMode()
    {
        altKey(XK_s);
        session().tapKey(XK_End);
        altKey(XK_l);
        sleepFor(300ms); // the access key clicks after a short animation
    }

    std::filesystem::path ini() { return session().configDir() / "amorella" / "CONTROL.INI"; }
};

TEST_F(OptionsDialogE2ETest, CentredWithTheDesignSize)
{
    XvfbSession &s = startSession(640, 480);
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    // 328 x 177 pixels, centred with the frame of the old window system counted.
    EXPECT_EQ(options.geometry, QRect(320 - 168, 240 - 103, 328, 177));
    s.closeWindow(options.id);
    EXPECT_EQ(process->waitForExit(), 0) << process->log();
    EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(OptionsDialogE2ETest, OkClickedWritesTheSettings)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    changeSpeedAndMode();
    // The middle of "OK": 2790, 2235, 945 x 300 twips.
    s.warpPointer(options.geometry.topLeft() + QPoint(186 + 31, 149 + 10));
    s.clickButton(1);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
    const std::string stored = readFile(ini());
    EXPECT_NE(stored.find("[Screen Saver.Quillmere]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Speed=100\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Mode=0\n"), std::string::npos) << stored;
    // The box was off: the password is stored as the empty one.
    EXPECT_NE(stored.find("Password="), std::string::npos) << stored;
}

TEST_F(OptionsDialogE2ETest, EnterPressesOk)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    ASSERT_NE(openOptions(s, process).id, 0u);
    changeSpeedAndMode();
    s.tapKey(XK_Return);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
    const std::string stored = readFile(ini());
    EXPECT_NE(stored.find("Amorella.Speed=100\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Mode=0\n"), std::string::npos) << stored;
}

// Only the keyboard, as a user without a mouse: the arrows on the speed bar, the scene
// group entered by Tab at the selected scene, the arrows moving the selection.
TEST_F(OptionsDialogE2ETest, KeyboardChoosesSpeedAndScene)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    ASSERT_NE(openOptions(s, process).id, 0u);
    // "Password Protected" has the focus; "Set Password..." is disabled and passed over.
    s.tapKey(XK_Tab);
    s.tapKey(XK_Down);  // 6
    s.tapKey(XK_Down);  // 7
    s.tapKey(XK_Up);    // 6
    s.tapKey(XK_Right); // 7
    s.tapKey(XK_Tab);   // onto "Can't decide", the selected scene
    s.tapKey(XK_Down);  // wraps to "Loves me"
    s.tapKey(XK_Down);  // "Loves me not"
    s.tapKey(XK_Return);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
    const std::string stored = readFile(ini());
    EXPECT_NE(stored.find("Amorella.Speed=7\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Mode=1\n"), std::string::npos) << stored;
}

// After the About box the button that opened it has the focus again.
TEST_F(OptionsDialogE2ETest, FocusComesBackAfterTheAboutBox)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    const auto isAbout = [](const TopLevel &top) { return top.name == "Amorella Screen Saver"; };
    // Onto "About..." past the speed bar and the scene group; Space presses it.
    for (int i = 0; i < 3; ++i)
        s.tapKey(XK_Tab);
    s.tapKey(XK_space);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(s.waitForTopLevel(isAbout)) << describe(s.topLevels()) << process->log();
        sleepFor(300ms);
        s.tapKey(XK_Return);
        ASSERT_TRUE(waitUntil([&] { return !s.findTopLevel(isAbout); })) << describe(s.topLevels());
        sleepFor(300ms);
        // Space presses the focused button: About again, then nothing else is open.
        if (round == 0)
            s.tapKey(XK_space);
    }
    s.tapKey(XK_Escape);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
}

struct PasswordRound
{
    const char *name;
    bool managed; // under openbox, else on a bare server
    bool change;  // a new password set and confirmed; else the dialog is cancelled
};

void PrintTo(const PasswordRound &round, std::ostream *out)
{
    *out << round.name;
}

class OptionsAfterPasswordTest : public OptionsDialogE2ETest,
                                 public testing::WithParamInterface<PasswordRound>
{
};

// However the Change Password dialog closes, the options have the keys again, with no
// click to give them the focus: Space presses the button that opened it, Esc closes them.
TEST_P(OptionsAfterPasswordTest, KeysReachTheOptionsAgain)
{
    const PasswordRound &round = GetParam();
    XvfbSession &s = startSession();
    s.paintDesktop({.withWindow = false});
    if (round.managed)
        s.startWindowManager();
    // Off every window: where the focus has gone to the root, X gives the keys to the
    // window under the pointer.
    s.warpPointer(QPoint(2, 2));
    Process &process = s.launch({"/c"});
    ASSERT_TRUE(s.waitForClient(isOptions)) << describe(s.topLevels()) << process.log();
    const auto isPassword = [](const TopLevel &top) { return top.name == "Change Password"; };
    sleepFor(300ms);
    // "Password Protected" on, which enables "Set Password..."; the access key clicks
    // after a short animation. Then Space on the button.
    altKey(XK_p);
    sleepFor(300ms);
    s.tapKey(XK_Tab);
    s.tapKey(XK_space);
    const auto password = s.waitForClient(isPassword);
    ASSERT_TRUE(password) << describe(s.topLevels()) << process.log();
    // Keys go to whatever has the focus: wait for the dialog to take it.
    ASSERT_TRUE(waitUntil([&] { return s.inputFocus() == password->id; }));
    sleepFor(300ms);
    if (round.change) {
        // No password yet: the old one is left empty.
        s.tapKey(XK_Tab);
        s.typeText("abc");
        s.tapKey(XK_Tab);
        s.typeText("abc");
        s.tapKey(XK_Return);
        // The message box, not a window of the window manager's own (openbox names one).
        const auto isNotice = [](const TopLevel &top) {
            return !top.overrideRedirect && !top.name.empty() && top.name != "Options" &&
                   top.name != "Change Password";
        };
        const auto notice = s.waitForClient(isNotice);
        ASSERT_TRUE(notice) << describe(s.topLevels()) << process.log();
        ASSERT_TRUE(waitUntil([&] { return s.inputFocus() == notice->id; }))
            << "focus 0x" << std::hex << s.inputFocus() << ", notice 0x" << notice->id << "\n"
            << describe(s.topLevels());
        sleepFor(300ms);
        s.tapKey(XK_Return);
    } else {
        s.tapKey(XK_Escape);
    }
    ASSERT_TRUE(waitUntil([&] { return !s.findClient(isPassword); })) << describe(s.topLevels());
    sleepFor(300ms);
    // The button that opened it has the keys: Space opens it again.
    s.tapKey(XK_space);
    ASSERT_TRUE(s.waitForClient(isPassword)) << describe(s.topLevels()) << process.log();
    sleepFor(300ms);
    s.tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return !s.findClient(isPassword); })) << describe(s.topLevels());
    sleepFor(300ms);
    s.tapKey(XK_Escape);
    EXPECT_EQ(process.waitForExit(5s), 0) << process.log();
    if (round.change) {
        EXPECT_NE(readFile(ini()).find("Password="), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, OptionsAfterPasswordTest,
                         testing::Values(PasswordRound{"BareCancelled", false, false},
                                         PasswordRound{"BareChanged", false, true},
                                         PasswordRound{"ManagedChanged", true, true}),
                         [](const testing::TestParamInfo<PasswordRound> &round) {
                             return std::string(round.param.name);
                         });

// The picture of one size in a _NET_WM_ICON, as ARGB; null when it has none of that size.
QImage iconOfSize(const std::vector<unsigned long> &icon, int size)
{
    for (size_t at = 0; at + 2 <= icon.size();) {
        const auto width = icon[at], height = icon[at + 1];
        if (width == 0 || height == 0 || icon.size() - at - 2 < width * height)
            break;
        if (width == unsigned(size) && height == unsigned(size)) {
            QImage image(size, size, QImage::Format_ARGB32);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    image.setPixel(x, y, uint32_t(icon[at + 2 + size_t(y * size + x)]));
            return image;
        }
        at += 2 + width * height;
    }
    return {};
}

// The options, the About box, Change Password and a message box all carry the heart.
TEST_F(OptionsDialogE2ETest, EveryWindowCarriesTheHeart)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    amorella::ProgramIcon(); // makes the program's pictures readable here
    const QImage heart = QImage(QStringLiteral(":/amorella/icon/heart-32.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(heart.isNull());
    const std::vector<unsigned long> icon = s.windowIcon(options.id);
    EXPECT_EQ(iconOfSize(icon, 32), heart);
    sleepFor(300ms);

    // Checks the window's icon, then closes it with the key.
    const auto expectHeart = [&](const char *title, XKeySym key) {
        SCOPED_TRACE(title);
        const auto named = [&](const TopLevel &top) { return top.name == title; };
        const auto window = s.waitForTopLevel(named);
        ASSERT_TRUE(window) << describe(s.topLevels()) << process->log();
        EXPECT_EQ(s.windowIcon(window->id), icon);
        sleepFor(300ms);
        s.tapKey(key);
        ASSERT_TRUE(waitUntil([&] { return !s.findTopLevel(named); })) << describe(s.topLevels());
        sleepFor(300ms);
    };
    altKey(XK_a);
    expectHeart("Amorella Screen Saver", XK_Return);
    altKey(XK_p);
    sleepFor(300ms);
    s.tapKey(XK_Tab);
    s.tapKey(XK_space);
    const auto dialog =
        s.waitForTopLevel([](const TopLevel &top) { return top.name == "Change Password"; });
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << process->log();
    EXPECT_EQ(s.windowIcon(dialog->id), icon);
    sleepFor(300ms);
    s.typeText("x"); // no password is stored: "not correct"
    s.tapKey(XK_Return);
    expectHeart("Incorrect Password", XK_Return);
    expectHeart("Change Password", XK_Escape);
    s.tapKey(XK_Escape);
    EXPECT_EQ(process->waitForExit(), 0) << process->log();
}

TEST_F(OptionsDialogE2ETest, CancelEscAndAltF4WriteNothing)
{
    for (const char *how : {"Cancel", "Esc", "Alt+F4"}) {
        SCOPED_TRACE(how);
        XvfbSession &s = startSession();
        Process *process = nullptr;
        const TopLevel options = openOptions(s, process);
        ASSERT_NE(options.id, 0u);
        changeSpeedAndMode();
        if (how == std::string("Esc")) {
            s.tapKey(XK_Escape);
        } else if (how == std::string("Alt+F4")) {
            // No window manager here: the dialog itself takes the system menu's Close.
            altKey(XK_F4);
        } else {
            s.warpPointer(options.geometry.topLeft() + QPoint(253 + 31, 149 + 10));
            s.clickButton(1);
        }
        ASSERT_EQ(process->waitForExit(), 0) << process->log();
        EXPECT_FALSE(std::filesystem::exists(ini())) << readFile(ini());
    }
}
