// Runs that the login password protects (Amorella.UseLoginPassword=1), checked through PAM
// with a service of the test's own: libpam-wrapper's pam_matrix, preloaded into the run,
// reaches the prompt through the keeper; no system file is touched. The account's password
// ends the run and the saver's own does not; what PAM asks and says comes up in the prompt;
// a PAM that cannot check is said as such and the run stays locked; with the key off the
// saver's own password works as before.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

using namespace amorella::e2e;

namespace {

const std::string kDialogTitle = "Screen Saver Password";
const std::string kNotChecked = "Password Not Checked";
const std::string kMatrixPassword = "LoginPassword42"; // longer than the saver's own may be
const std::string kOwnPassword = "Secret";

// Where things sit inside the prompt, in pixels.
const QRect kLabelRow(9, 14, 116, 13);
const QRect kErrorRow(9, 66, 190, 13);
const QRect kBoxText(136, 14, 68, 14); // past the caret of an empty box
// For a run whose PAM stack leaks in code not the program's, which LeakSanitizer would
// blame on it: pam_wrapper's pam_chatty never frees the replies to its messages, and
// libpam keeps 96 bytes of a service it could not start.
const std::string kLeakyModule = "ASAN_OPTIONS=detect_leaks=0";

std::string UserName()
{
    const passwd *account = getpwuid(getuid());
    return account && account->pw_name ? account->pw_name : "";
}

// A process's command line or environment, its entries split by blanks.
std::string ProcText(pid_t pid, const char *what)
{
    std::string text = readFile("/proc/" + std::to_string(pid) + "/" + what);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class LoginPasswordTest : public XvfbTest
{
protected:
    // A session whose settings hold the lines and, unless told otherwise, the saver's own
    // password, with the pointer away from the corner.
    XvfbSession &start(const std::string &lines, bool ownPassword = true)
    {
        XvfbSession &s = startSession();
        const std::filesystem::path ini = s.configDir() / "amorella" / "CONTROL.INI";
        std::filesystem::create_directories(ini.parent_path());
        std::ofstream(ini) << "[Screen Saver.Quillmere]\nAmorella.Speed=20\n"
                           << (ownPassword ? "Password=" +
                                                 amorella::EncodePassword(
                                                     amorella::MakeVerifier(kOwnPassword).value()) +
                                                 "\n"
                                           : std::string())
                           << lines;
        services_ = s.tempDir() / "pam";
        std::filesystem::create_directories(services_);
        s.paintDesktop();
        s.warpPointer({123, 77});
        return s;
    }

    // The service "amorella" of the run: auth and account lines, each module with its
    // options, MODULES standing for pam_wrapper's module folder.
    void writeService(const std::vector<std::string> &lines)
    {
        std::ofstream file(services_ / "amorella");
        for (std::string line : lines) {
            const size_t at = line.find("MODULES");
            if (at != std::string::npos)
                line.replace(at, 7, PAM_WRAPPER_MODULE_DIR);
            file << line << "\n";
        }
    }

    // pam_matrix's password file: the account's password for the service amorella.
    std::string passdb(const std::string &name, const std::string &password)
    {
        const std::filesystem::path path = session().tempDir() / name;
        std::ofstream(path) << UserName() << ":" << password << ":amorella\n";
        return path.string();
    }

    // The one matrix module that knows the account's password, as auth and account.
    void writeMatrixService()
    {
        const std::string db = passdb("passdb", kMatrixPassword);
        writeService({"auth required MODULES/pam_matrix.so passdb=" + db,
                      "account required MODULES/pam_matrix.so passdb=" + db});
    }

    Process &launchRun(const std::vector<std::string> &more = {})
    {
        std::vector<std::string> env = session().pamWrapperEnvironment(services_);
        env.insert(env.end(), more.begin(), more.end());
        return session().launch({"/s"}, env);
    }

    testing::AssertionResult waitForLock(Process &run)
    {
        XvfbSession &s = session();
        if (!s.waitForLockWindow([&](const TopLevel &top) {
                return top.name == "amorella" && top.geometry == s.screenRect();
            }))
            return testing::AssertionFailure() << "no lock: " << describe(s.lockWindows()) << "\n"
                                               << run.log();
        // The keeper parks the pointer only once it holds the input.
        if (!waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            return testing::AssertionFailure() << "pointer not parked";
        run_ = &run;
        return testing::AssertionSuccess();
    }

    std::optional<TopLevel> lockWindow(const std::string &name)
    {
        return session().findLockWindow([&](const TopLevel &top) { return top.name == name; });
    }

    std::optional<TopLevel> waitForLockWindow(const std::string &name)
    {
        return session().waitForLockWindow([&](const TopLevel &top) { return top.name == name; });
    }

    // Wakes the run by a key and waits for the prompt, mapped, drawn and with the keys.
    std::optional<TopLevel> wake()
    {
        const std::size_t mark = run_->logSize();
        session().tapKey(XK_a);
        auto dialog = waitForLockWindow(kDialogTitle);
        if (dialog) {
            EXPECT_TRUE(run_->waitForLine(keysGoTo(kDialogTitle), mark)) << run_->log();
            // Painted, not what lay under the window as it mapped: its plain face, then text.
            EXPECT_TRUE(waitUntil([&] {
                const QImage face = session().grabScreen().copy(dialog->geometry);
                return plainShare(face, face.rect()) > 0.6 && darkPixels(face, kLabelRow) > 20;
            }));
        }
        return dialog;
    }

    QImage area(const TopLevel &window, const QRect &part)
    {
        return session().grabScreen().copy(window.geometry).copy(part);
    }

    int dark(const TopLevel &window, const QRect &part)
    {
        return darkPixels(session().grabScreen().copy(window.geometry), part);
    }

    void clearBox(size_t characters)
    {
        for (size_t i = 0; i < characters; ++i)
            session().tapKey(XK_BackSpace);
    }

    std::filesystem::path services_;
    Process *run_ = nullptr;
};

} // namespace

TEST_F(LoginPasswordTest, AccountPasswordEndsTheRunAndTheSaversOwnDoesNot)
{
    XvfbSession &s = start("Amorella.UseLoginPassword=1\n");
    writeMatrixService();
    Process &run = launchRun();
    ASSERT_TRUE(waitForLock(run));
    const std::string keeper = ProcText(run.pid(), "cmdline");
    EXPECT_NE(keeper.find("--check login"), std::string::npos) << keeper;
    EXPECT_EQ(keeper.find("--verifier-fd"), std::string::npos) << keeper;

    const auto dialog = wake();
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << run.log();
    EXPECT_EQ(dialog->geometry, QRect(165, 225, 306, 94));
    // The check is the prompt's, with the run's environment.
    const pid_t prompt = promptOf(run.pid());
    ASSERT_GT(prompt, 0);
    EXPECT_NE(ProcText(prompt, "cmdline").find("--check login"), std::string::npos);
    EXPECT_NE(ProcText(prompt, "environ").find("PAM_WRAPPER_SERVICE_DIR=" + services_.string()),
              std::string::npos);
    EXPECT_EQ(dark(*dialog, kErrorRow), 0)
        << saveArtifactImage(area(*dialog, QRect(0, 0, 306, 94)), "message-at-open");

    // The saver's own password is no longer the one.
    const std::size_t mark = run.logSize();
    s.typeText(kOwnPassword);
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return dark(*dialog, kErrorRow) > 30; }))
        << saveArtifactImage(area(*dialog, QRect(0, 0, 306, 94)), "no-refusal");
    EXPECT_GT(dark(*dialog, kBoxText), 30) << "the typed text was cleared";
    // Still there once the pause a wrong password costs is over.
    EXPECT_TRUE(run.waitForLine("the pause after a wrong password is over", mark)) << run.log();
    EXPECT_TRUE(run.isRunning()) << run.log();

    // The account's password, longer than the saver's own may be, ends it.
    clearBox(kOwnPassword.size());
    EXPECT_TRUE(waitUntil([&] { return dark(*dialog, kBoxText) == 0; }));
    s.typeText(kMatrixPassword);
    s.tapKey(XK_Return);
    EXPECT_EQ(run.waitForExit(), 0) << run.log();
    EXPECT_EQ(s.pointer(), QPoint(123, 77));
    EXPECT_TRUE(s.lockWindows().empty()) << describe(s.lockWindows());
}

// A second module asks again: its question takes the first row and PAM's message the
// third; Cancel there lets the run go on, and the next prompt starts afresh. The run is
// locked though no password of the saver's own is stored.
TEST_F(LoginPasswordTest, PamQuestionsAndMessagesComeUpInThePrompt)
{
    XvfbSession &s = start("Amorella.UseLoginPassword=1\n", false);
    const std::string first = passdb("passdb", kMatrixPassword);
    const std::string second = passdb("passdb2", "Code7");
    writeService({"auth required MODULES/pam_matrix.so passdb=" + first,
                  "auth required MODULES/pam_chatty.so num_lines=1 info",
                  "auth required MODULES/pam_matrix.so passdb=" + second,
                  "account required MODULES/pam_matrix.so passdb=" + first});
    Process &run = launchRun({kLeakyModule});
    ASSERT_TRUE(waitForLock(run));

    for (const bool answer : {false, true}) {
        const auto dialog = wake();
        ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << run.log();
        const QImage caption = area(*dialog, kLabelRow);
        EXPECT_EQ(dark(*dialog, kErrorRow), 0);
        const std::size_t mark = run.logSize();
        s.typeText(kMatrixPassword);
        s.tapKey(XK_Return);
        // PAM's question in place of "Enter Password", the box empty for its answer, and
        // what the middle module said on the third row; a starved prompt may paint them
        // one at a time.
        EXPECT_TRUE(waitUntil([&] {
            return area(*dialog, kLabelRow) != caption && dark(*dialog, kBoxText) == 0 &&
                   dark(*dialog, kErrorRow) > 30;
        })) << saveArtifactImage(area(*dialog, QRect(0, 0, 306, 94)), "no-question");
        EXPECT_TRUE(run.waitForLine("the prompt asks", mark)) << run.log();
        EXPECT_GT(dark(*dialog, kLabelRow), 20);
        EXPECT_EQ(dark(*dialog, kBoxText), 0) << "the box kept the password";
        EXPECT_GT(dark(*dialog, kErrorRow), 30)
            << saveArtifactImage(area(*dialog, QRect(0, 0, 306, 94)), "no-message");
        if (!answer) {
            s.tapKey(XK_Escape);
            EXPECT_TRUE(waitUntil([&] { return !lockWindow(kDialogTitle); }));
            EXPECT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
            // Nothing is sure to come once cancelled: half a second in which the run could end.
            ASSERT_FALSE(waitUntil([&] { return !run.isRunning(); }, 500ms)) << run.log();
            continue;
        }
        s.typeText("Code7");
        s.tapKey(XK_Return);
        EXPECT_EQ(run.waitForExit(), 0) << run.log();
    }
}

// PAM that cannot check the password, for want of the service or of a module: the prompt
// says so in a message box over it and the run stays locked.
TEST_F(LoginPasswordTest, PamThatCannotCheckIsSaidAndTheRunStaysLocked)
{
    const struct
    {
        const char *what;
        std::vector<std::string> service; // none: no file for the service
        const char *said;
    } cases[] = {
        {"no service", {}, "there is no PAM service \"amorella\""},
        {"a module missing",
         {"auth required MODULES/pam_missing_module.so",
          "account required MODULES/pam_missing_module.so"},
         "could not be checked: Module is unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XvfbSession &s = start("Amorella.UseLoginPassword=1\n");
        if (!c.service.empty())
            writeService(c.service);
        Process &run = launchRun({kLeakyModule});
        ASSERT_TRUE(waitForLock(run));
        const auto dialog = wake();
        ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << run.log();
        const std::size_t mark = run.logSize();
        s.typeText(kMatrixPassword);
        s.tapKey(XK_Return);
        const auto box = waitForLockWindow(kNotChecked);
        ASSERT_TRUE(box) << describe(s.lockWindows()) << "\n" << run.log();
        EXPECT_NE(run.log().find(c.said), std::string::npos) << run.log();
        EXPECT_TRUE(run.waitForLine(keysGoTo(kNotChecked), mark)) << run.log();
        EXPECT_TRUE(s.keyboardGrabbedElsewhere());
        s.tapKey(XK_Return);
        EXPECT_TRUE(waitUntil([&] { return !lockWindow(kNotChecked); }));
        // The prompt stays, its line saying the check failed, and Cancel lets the run go on.
        ASSERT_TRUE(lockWindow(kDialogTitle)) << describe(s.lockWindows());
        EXPECT_GT(dark(*dialog, kErrorRow), 30);
        s.tapKey(XK_Escape);
        EXPECT_TRUE(waitUntil([&] { return !lockWindow(kDialogTitle); }));
        EXPECT_FALSE(waitUntil([&] { return !run.isRunning(); }, 500ms)) << run.log();
        EXPECT_TRUE(lockWindow("amorella")) << describe(s.lockWindows());
    }
}

// The key off (the default): the saver's own password, and not the account's, ends the
// run, under the same PAM.
TEST_F(LoginPasswordTest, KeyOffKeepsTheSaversOwnPassword)
{
    XvfbSession &s = start("Amorella.UseLoginPassword=0\n");
    writeMatrixService();
    Process &run = launchRun();
    ASSERT_TRUE(waitForLock(run));
    EXPECT_NE(ProcText(run.pid(), "cmdline").find("--verifier-fd"), std::string::npos);
    const auto dialog = wake();
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << run.log();
    // The saver's own password takes 8 characters: the account's does not fit.
    const std::size_t mark = run.logSize();
    s.typeText(kMatrixPassword.substr(0, 8));
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return dark(*dialog, kErrorRow) > 30; }));
    EXPECT_TRUE(run.isRunning()) << run.log();
    EXPECT_TRUE(run.waitForLine("the pause after a wrong password is over", mark)) << run.log();
    clearBox(8);
    s.typeText(kOwnPassword);
    s.tapKey(XK_Return);
    EXPECT_EQ(run.waitForExit(), 0) << run.log();
}
