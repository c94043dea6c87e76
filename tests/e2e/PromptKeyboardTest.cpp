// The password boxes on real keyboards: dead keys and compose sequences type what the
// direct key types, in the locked run's prompt and in Change Password.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace amorella::e2e;

namespace {

const std::string kPromptTitle = "Screen Saver Password";

struct ComposeCase
{
    const char *what;
    std::vector<std::string> layout; // setxkbmap's arguments
    std::vector<XKeySym> keys;
    const char *password; // UTF-8, as the direct keys would type it
};

const std::vector<ComposeCase> &ComposeCases()
{
    static const std::vector<ComposeCase> cases = {
        {"us intl, dead acute then e",
         {"-layout", "us", "-variant", "intl"},
         {XK_c, XK_a, XK_f, XK_dead_acute, XK_e},
         "caf\xC3\xA9"},
        {"us intl, dead acute then Space",
         {"-layout", "us", "-variant", "intl"},
         {XK_i, XK_t, XK_dead_acute, XK_space, XK_s},
         "it's"},
        {"fr, dead circumflex then e",
         {"-layout", "fr"},
         {XK_f, XK_dead_circumflex, XK_e, XK_t, XK_e},
         "f\xC3\xAAte"},
        {"fr, the direct key", {"-layout", "fr"}, {XK_c, XK_a, XK_f, XK_eacute}, "caf\xC3\xA9"},
        // From the user's own compose file, through a Compose key on right Alt.
        {"a sequence of the user's compose file",
         {"-layout", "us", "-option", "compose:ralt"},
         {XK_l, XK_Multi_key, XK_h, XK_h},
         "l\xE2\x99\xA5"},
    };
    return cases;
}

class PromptKeyboardTest : public XvfbTest
{
protected:
    std::filesystem::path ini() { return session().configDir() / "amorella" / "CONTROL.INI"; }

    void storePassword(const std::string &password)
    {
        std::filesystem::create_directories(ini().parent_path());
        std::ofstream(ini()) << "[Screen Saver.Quillmere]\nPassword="
                             << amorella::EncodePassword(amorella::MakeVerifier(password).value())
                             << "\n";
    }

    // A compose file of the test's own that keeps the locale's sequences.
    std::string composeFile()
    {
        const std::filesystem::path file = session().configDir() / "XCompose";
        std::ofstream(file) << "include \"%L\"\n<Multi_key> <h> <h> : \"\xE2\x99\xA5\"\n";
        return "XCOMPOSEFILE=" + file.string();
    }

    void setLayout(const std::vector<std::string> &layout)
    {
        const std::string setxkbmap = findOnPath("setxkbmap");
        ASSERT_FALSE(setxkbmap.empty()) << "setxkbmap is not installed (scripts/setup.sh)";
        std::vector<std::string> args = {"-option"}; // clears options a case before set
        args.insert(args.end(), layout.begin(), layout.end());
        ASSERT_EQ(session().launchProgram(setxkbmap, args).waitForExit(), 0);
    }

    // A locked run of the stored password, its prompt opened by a key.
    testing::AssertionResult openPrompt(Process &run)
    {
        XvfbSession &s = session();
        if (!s.waitForLockWindow([&](const TopLevel &w) { return w.geometry == s.screenRect(); }))
            return testing::AssertionFailure() << "no lock\n" << run.log();
        sleepFor(300ms);
        s.tapKey(XK_Shift_L);
        if (!s.waitForLockWindow([](const TopLevel &w) { return w.name == kPromptTitle; }))
            return testing::AssertionFailure() << "no prompt\n" << run.log();
        sleepFor(300ms);
        return testing::AssertionSuccess();
    }

    void typeKeys(const std::vector<XKeySym> &keys)
    {
        for (XKeySym key : keys)
            session().tapKey(key);
    }
};

} // namespace

TEST_F(PromptKeyboardTest, DeadKeysAndComposeTypeTheDirectCharacterInThePrompt)
{
    XvfbSession &s = startSession(640, 480);
    s.paintDesktop();
    const std::string compose = composeFile();
    for (const ComposeCase &c : ComposeCases()) {
        SCOPED_TRACE(c.what);
        storePassword(c.password);
        setLayout(c.layout);
        Process &run = s.launch({"/s"}, {compose});
        ASSERT_TRUE(openPrompt(run));
        typeKeys(c.keys);
        s.tapKey(XK_Return);
        const std::optional<int> code = run.waitForExit(10s);
        if (code != 0) {
            run.kill();
            ADD_FAILURE() << "the run did not end\n" << run.log();
        }
    }
}

// The same keys set the password in Change Password: what is stored matches the direct
// character.
TEST_F(PromptKeyboardTest, DeadKeysAndComposeTypeTheDirectCharacterInChangePassword)
{
    XvfbSession &s = startSession();
    s.paintDesktop({.withWindow = false});
    const std::string compose = composeFile();
    for (const ComposeCase &c : ComposeCases()) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ini());
        setLayout(c.layout);
        Process &options = s.launch({"/c"}, {compose});
        const auto window = s.waitForTopLevel(isOptions);
        ASSERT_TRUE(window) << options.log();
        // Keys go to whatever has the focus: wait for the dialog to take it.
        ASSERT_TRUE(waitUntil([&] { return s.inputFocus() == window->id; }));
        sleepFor(300ms);
        s.tapKey(XK_space); // ticks "Password Protected"
        s.tapKey(XK_Tab);
        s.tapKey(XK_space); // "Set Password..."
        const auto change =
            s.waitForTopLevel([](const TopLevel &w) { return w.name == "Change Password"; });
        ASSERT_TRUE(change) << describe(s.topLevels()) << options.log();
        ASSERT_TRUE(waitUntil([&] { return s.inputFocus() == change->id; }));
        sleepFor(300ms);
        s.tapKey(XK_Tab); // past the old password: there is none
        typeKeys(c.keys);
        s.tapKey(XK_Tab);
        typeKeys(c.keys);
        s.tapKey(XK_Return);
        sleepFor(500ms);
        s.tapKey(XK_Return); // "The password has been changed."
        ASSERT_TRUE(waitUntil([&] {
            return !s.findTopLevel([](const TopLevel &w) { return w.name == "Change Password"; });
        })) << describe(s.topLevels());
        sleepFor(300ms);
        s.tapKey(XK_Escape);
        const std::optional<int> code = options.waitForExit(10s);
        if (code != 0)
            options.kill();
        const std::string stored = readFile(ini());
        const std::size_t at = stored.find("Password=");
        ASSERT_NE(at, std::string::npos) << stored;
        const std::string value = stored.substr(at + 9, stored.find('\n', at) - at - 9);
        const std::optional<std::string> verifier = amorella::DecodePassword(value);
        ASSERT_TRUE(verifier) << stored;
        EXPECT_EQ(amorella::VerifyPassword(*verifier, c.password), amorella::PasswordCheck::Match)
            << stored;
    }
}

namespace {

struct Tries
{
    std::vector<long long> checks;                      // when a check began, ms
    std::vector<std::pair<long long, long long>> wrong; // when it failed, and the pause
};

Tries ReadTries(const std::string &log)
{
    Tries tries;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        long long at = 0, pause = 0;
        if (const auto pos = line.find("password check at "); pos != std::string::npos)
            tries.checks.push_back(std::atoll(line.c_str() + pos + 18));
        if (const auto pos = line.find("wrong password at ");
            pos != std::string::npos &&
            std::sscanf(line.c_str() + pos, "wrong password at %lld ms; no try for %lld", &at,
                        &pause) == 2)
            tries.wrong.emplace_back(at, pause);
    }
    return tries;
}

} // namespace

// Wrong passwords as fast as the server takes them: each one costs a pause in which keys
// are dropped, longer as they go on, and the next prompt tells how many there were.
TEST_F(PromptKeyboardTest, WrongPasswordsCostTimeAndAreCountedAtTheNextOpen)
{
    XvfbSession &s = startSession(640, 480);
    s.paintDesktop();
    storePassword("Secret");
    Process &run = s.launch({"/s"}, {"QT_LOGGING_RULES=amorella.debug=true"});
    ASSERT_TRUE(openPrompt(run));
    const auto isPrompt = [](const TopLevel &w) { return w.name == kPromptTitle; };

    const long long expected[] = {1000, 1000, 2000, 2000, 5000, 5000};
    const auto giveUp = std::chrono::steady_clock::now() + 40s;
    while (ReadTries(run.log()).wrong.size() < std::size(expected) &&
           std::chrono::steady_clock::now() < giveUp) {
        s.typeText("x");
        s.tapKey(XK_Return);
    }
    const Tries tries = ReadTries(run.log());
    ASSERT_GE(tries.wrong.size(), std::size(expected)) << run.log();
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tries.wrong[i].second, expected[i]);
        // The next check began no sooner than the pause allowed.
        if (i + 1 < tries.checks.size()) {
            EXPECT_GE(tries.checks[i + 1] - tries.wrong[i].first, expected[i]);
        }
    }
    const size_t count = tries.wrong.size();

    // Closed and opened again during the last pause: it goes on in the new prompt.
    // A prompt flooded like this loses keys rather than hold the lock up: Esc until it goes.
    ASSERT_TRUE(waitUntil([&] {
        s.tapKey(XK_Escape);
        return waitUntil([&] { return !s.findLockWindow(isPrompt); }, 500ms);
    })) << run.log();
    s.tapKey(XK_Shift_L);
    ASSERT_TRUE(s.waitForLockWindow(isPrompt)) << run.log();
    const std::string told = std::to_string(count) + " wrong passwords were typed since the "
                                                     "screen was locked.";
    EXPECT_TRUE(waitUntil([&] { return run.log().find(told) != std::string::npos; }, 10s))
        << run.log();
    // The right password, typed within the pause, is dropped with the rest.
    sleepFor(300ms);
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_FALSE(run.waitForExit(1500ms)) << run.log();
    sleepFor(5s);
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(run.waitForExit(10s), 0) << run.log();
}

// Caps Lock and, once there are two layouts, the one in use: shown in a line of their own
// and followed while the prompt is open, whoever changes them.
TEST_F(PromptKeyboardTest, CapsLockAndTheLayoutAreShownAndFollowed)
{
    XvfbSession &s = startSession(640, 480);
    s.paintDesktop();
    storePassword("Secret");
    setLayout({"-layout", "us"});
    Process &run = s.launch({"/s"}, {"QT_LOGGING_RULES=amorella.debug=true"});
    ASSERT_TRUE(openPrompt(run));
    const auto says = [&](const std::string &line) {
        const std::string logged = "the keyboard line says \"" + line + "\"";
        return waitUntil([&] { return run.log().find(logged) != std::string::npos; }, 5s);
    };
    s.tapKey(XK_Caps_Lock);
    EXPECT_TRUE(says("Caps Lock is on.")) << run.log();
    s.tapKey(XK_Caps_Lock);
    EXPECT_TRUE(says("")) << run.log();
    setLayout({"-layout", "us,de", "-option", "grp:alt_shift_toggle"});
    EXPECT_TRUE(says("Layout: us")) << run.log();
    s.tapKey(XK_Caps_Lock);
    EXPECT_TRUE(says("Caps Lock is on.  Layout: us")) << run.log();
    s.pressKey(XK_Alt_L);
    s.tapKey(XK_Shift_L);
    s.releaseKey(XK_Alt_L);
    EXPECT_TRUE(says("Caps Lock is on.  Layout: de")) << run.log();
    s.tapKey(XK_Caps_Lock);
    EXPECT_TRUE(says("Layout: de")) << run.log();
    // Typed in the second layout, the password still ends the run.
    sleepFor(300ms);
    s.typeText("Secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(run.waitForExit(10s), 0) << run.log();
}
