// What a typed password leaves behind: a core dump (gcore) of every process of a protected
// run (the lock keeper, the scenes and the prompt while it asks) and of the options, taken
// after a refused try or a second after the password dialog closed, must hold no copy of it,
// in UTF-8 or UTF-16; and while a password box exists its process is not dumpable, which
// shows as its /proc files passing to root.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace amorella::e2e;

namespace {

const std::string kDialogTitle = "Screen Saver Password";
const std::string kChangeTitle = "Change Password";
const std::string kAppTitle = "SCRNSAVE:Amorella";
const std::string kScenesTitle = "Form1";
// Eight characters, the most a box takes, and found nowhere by chance.
const std::string kStored = "Hj2Nyx6B";
const std::string kCancelled = "Zq7Lov3X";
const std::string kWrong = "Wk4Tpr9M";
// Texts the dump must hold, or it proves nothing: one in the environment, on the stack
// in UTF-8, and the dialogs' font family, which Qt keeps in its heap in UTF-16.
const std::string kMark = "Mk5Ruv8QenvMark";
const std::string kFontFamily = "Liberation Sans";
const QRect kErrorRow(9, 66, 190, 13);
const QRect kLabelRow(9, 14, 116, 13);

// The user the programs run as: when the test runs as root, nobody, so that the
// change of owner of /proc/PID shows.
constexpr uid_t kNobody = 65534;

// Whether, as root, the programs can run as nobody: not where nobody cannot reach the
// build (a chroot made under a private folder).
bool switchesUser()
{
    static const bool can = [] {
        if (geteuid() != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            const bool dropped =
                setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
            _exit(dropped && access(AMORELLA_BINARY, X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    return can;
}

uid_t runUid()
{
    return switchesUser() ? kNobody : geteuid();
}

// Root's /proc files are root's whether it is dumpable or not: the owner tells only for
// another user.
bool seesDumpable()
{
    return runUid() != 0;
}

// The program's path on PATH, or empty.
std::string onPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + program;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string utf16le(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

int occurrences(const std::string &haystack, const std::string &needle)
{
    int found = 0;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (auto at = haystack.begin();;) {
        at = std::search(at, haystack.end(), searcher);
        if (at == haystack.end())
            return found;
        ++found;
        ++at;
    }
}

// Owner of the process's /proc files: root while it is not dumpable.
uid_t procOwner(pid_t pid)
{
    struct stat info = {};
    if (stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

// The user the process runs as, whatever owns its /proc files.
uid_t realUid(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0)
            return uid_t(std::stoul(line.substr(4)));
    }
    return uid_t(-1);
}

// The living children of a process whose command line holds the text (one that is ending
// shows an empty command line).
std::vector<pid_t> childrenWith(pid_t parent, const std::string &text)
{
    std::vector<pid_t> found;
    for (pid_t child : childrenOf(parent))
        if (commandLineOf(child).find(text) != std::string::npos)
            found.push_back(child);
    return found;
}

// The one child of the run that has the role, or 0.
pid_t runChild(pid_t keeper, const std::string &role)
{
    const std::vector<pid_t> children = childrenWith(keeper, role);
    return children.size() == 1 ? children.front() : 0;
}

class PasswordMemoryTest : public XvfbTest
{
protected:
    void SetUp() override
    {
        if (sanitizedBuild())
            GTEST_SKIP() << "the programs are built with AddressSanitizer: gcore of one writes "
                            "its shadow memory too, a core of tens of gigabytes; the ordinary "
                            "build runs this test";
        gcore_ = onPath("gcore");
        if (gcore_.empty())
            GTEST_SKIP() << "gcore is not installed (Debian package gdb; scripts/setup.sh --tests "
                            "installs it): this test dumps the process to search its memory";
    }

    // A session whose settings hold kStored, its folders the run user's.
    XvfbSession &startStored()
    {
        XvfbSession &s = startSession();
        ini_ = s.configDir() / "amorella" / "CONTROL.INI";
        std::filesystem::create_directories(ini_.parent_path());
        const auto verifier = amorella::MakeVerifier(kStored);
        std::ofstream(ini_) << "[Screen Saver.Quillmere]\nAmorella.Speed=20\nPassword="
                            << amorella::EncodePassword(verifier.value()) << "\n";
        if (switchesUser()) {
            for (const auto &path : {s.tempDir(), s.homeDir(), s.configDir(), s.runtimeDir(),
                                     ini_.parent_path(), ini_})
                EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
        }
        return s;
    }

    Process &launchAsRunUser(const std::vector<std::string> &args,
                             std::vector<std::string> env = {})
    {
        std::vector<std::string> command;
        std::string program = AMORELLA_BINARY;
        if (switchesUser()) {
            command = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups", AMORELLA_BINARY};
            program = onPath("setpriv");
            EXPECT_FALSE(program.empty()) << "setpriv (Debian package util-linux) is missing";
        }
        command.insert(command.end(), args.begin(), args.end());
        env.push_back("AMORELLA_MEMORY_MARK=" + kMark);
        return session().launchProgram(program, command, env);
    }

    // Dumps the process and returns the core's bytes (empty on failure).
    std::string dump(pid_t pid)
    {
        const std::filesystem::path prefix = session().tempDir() / "core";
        const std::filesystem::path core = prefix.string() + "." + std::to_string(pid);
        std::filesystem::remove(core);
        Process &gcore =
            session().launchProgram(gcore_, {"-o", prefix.string(), std::to_string(pid)});
        const std::optional<int> exit = gcore.waitForExit(std::chrono::minutes(2));
        EXPECT_EQ(exit, 0) << gcore.log();
        std::string bytes = readFile(core);
        std::filesystem::remove(core);
        return bytes;
    }

    // No copy of any of the texts in the dump, in either encoding; the environment's mark
    // is found, and in a process with dialogs their font's family too.
    void expectNoCopies(pid_t pid, const std::vector<std::string> &secrets, bool dialogs = true)
    {
        SCOPED_TRACE(commandLineOf(pid));
        const std::string core = dump(pid);
        ASSERT_GT(core.size(), 1000000u) << "no usable core";
        EXPECT_GT(occurrences(core, kMark), 0) << "the dump holds not even the environment";
        if (dialogs) {
            EXPECT_GT(occurrences(core, utf16le(kFontFamily)), 0) << "the dump holds no heap text";
        }
        for (const std::string &secret : secrets) {
            EXPECT_EQ(occurrences(core, secret), 0) << secret << " in UTF-8";
            EXPECT_EQ(occurrences(core, utf16le(secret)), 0) << secret << " in UTF-16LE";
        }
    }

    // A window of the options' (a top-level) or of a protected run's prompt (in the lock).
    std::optional<TopLevel> findWindow(const std::function<bool(const TopLevel &)> &match)
    {
        if (auto top = session().findTopLevel(match))
            return top;
        return session().findLockWindow(match);
    }

    std::optional<TopLevel> waitForTitle(const std::string &title)
    {
        std::optional<TopLevel> found;
        waitUntil([&] {
            return bool(found = findWindow([&](const TopLevel &top) { return top.name == title; }));
        });
        return found;
    }

    // The scenes' window is up: a prompt pauses the scenes, and if that came before they
    // had started, their dump would hold next to nothing.
    bool scenesShow()
    {
        return bool(session().waitForLockWindow(
            [](const TopLevel &top) { return top.name == kScenesTitle; }));
    }

    // Wakes the run by a key and waits for its prompt: shown, drawn and with the keys.
    std::optional<TopLevel> wake(const Process &run, XKeySym key)
    {
        XvfbSession &s = session();
        const std::size_t mark = run.logSize();
        s.tapKey(key);
        auto dialog = waitForTitle(kDialogTitle);
        if (!dialog)
            return dialog;
        EXPECT_TRUE(run.waitForLine(keysGoTo(kDialogTitle), mark)) << run.log();
        EXPECT_TRUE(waitUntil([&] {
            return darkPixels(s.grabScreen().copy(dialog->geometry), kLabelRow) > 20;
        })) << saveArtifactImage(s.grabScreen(), "prompt");
        return dialog;
    }

    std::filesystem::path ini_;
    std::string gcore_;
};

} // namespace

TEST_F(PasswordMemoryTest, SaverKeepsNoCopyAfterCancelOrAWrongTry)
{
    XvfbSession &s = startStored();
    s.paintDesktop();
    Process &saver = launchAsRunUser({"/s"});
    ASSERT_TRUE(s.waitForLockWindow([&](const TopLevel &top) {
        return top.name == "amorella" && top.geometry == s.screenRect();
    })) << saver.log();
    // The keeper parks the pointer once it holds the input.
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
    // The launched process has become the keeper.
    const pid_t keeper = saver.pid();
    pid_t scenes = 0;
    ASSERT_TRUE(waitUntil([&] { return (scenes = runChild(keeper, " --lock-scenes ")) != 0; }))
        << "no scenes\n"
        << saver.log();
    ASSERT_TRUE(scenesShow()) << describe(s.lockWindows()) << "\n" << saver.log();

    // Typed, then cancelled: the prompt is gone with its memory, and the keeper, which
    // passed the keys on, and the scenes hold no copy.
    auto dialog = wake(saver, XK_a);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    const pid_t prompt = runChild(keeper, " --prompt ");
    ASSERT_NE(prompt, 0) << saver.log();
    if (seesDumpable()) {
        EXPECT_EQ(realUid(prompt), runUid());
        EXPECT_EQ(procOwner(prompt), 0u) << "dumpable while the password box exists";
    }
    s.typeText(kCancelled);
    s.tapKey(XK_Escape);
    ASSERT_TRUE(s.waitUntilGone(*dialog)) << describe(s.lockWindows()) << "\n" << saver.log();
    // Reaped: the keeper has seen it end.
    EXPECT_TRUE(waitUntil([&] { return childrenWith(keeper, " --prompt ").empty(); }))
        << "the prompt did not end";
    EXPECT_TRUE(
        waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(prompt)); }));
    expectNoCopies(keeper, {kCancelled}, false);
    expectNoCopies(scenes, {kCancelled}, false);

    // A wrong try, refused: the prompt that still asks keeps it only in its box, which
    // dumps leave out. Only root can read a process that is not dumpable at all.
    dialog = wake(saver, XK_space);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    std::size_t mark = saver.logSize();
    s.typeText(kWrong);
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] {
        return darkPixels(s.grabScreen().copy(dialog->geometry), kErrorRow) > 30;
    })) << "the wrong try was not refused";
    // The check is over and has wiped what it was given.
    EXPECT_TRUE(saver.waitForLine("wrong password at", mark)) << saver.log();
    const pid_t asking = runChild(keeper, " --prompt ");
    ASSERT_NE(asking, 0) << saver.log();
    if (geteuid() == 0) {
        expectNoCopies(asking, {kWrong});
    }
    expectNoCopies(keeper, {kCancelled, kWrong}, false);
    expectNoCopies(scenes, {kCancelled, kWrong}, false);

    // The right one ends the run.
    s.tapKey(XK_Escape);
    ASSERT_TRUE(s.waitUntilGone(*dialog)) << describe(s.lockWindows()) << "\n" << saver.log();
    dialog = wake(saver, XK_space);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    s.typeText(kStored);
    s.tapKey(XK_Return);
    EXPECT_EQ(saver.waitForExit(), 0) << saver.log();
}

// The old password typed right and a new one set: neither is left in the options.
TEST_F(PasswordMemoryTest, OptionsKeepNoCopyAfterSettingAPassword)
{
    XvfbSession &s = startStored();
    s.paintDesktop({.withWindow = false});
    const std::string before = readFile(ini_);
    Process &options = launchAsRunUser({"/c"});
    const auto window = s.waitForTopLevel(isOptions);
    ASSERT_TRUE(window) << describe(s.topLevels()) << "\n" << options.log();
    ASSERT_TRUE(options.waitForLine(keysGoTo("Options"))) << options.log();
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(options.pid()), runUid());
    }

    // "S&et Password...", enabled as a password is stored.
    std::size_t mark = options.logSize();
    s.pressKey(XK_Alt_L);
    s.tapKey(XK_e);
    s.releaseKey(XK_Alt_L);
    const auto dialog = waitForTitle(kChangeTitle);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << options.log();
    ASSERT_TRUE(options.waitForLine(keysGoTo(kChangeTitle), mark)) << options.log();
    mark = options.logSize();
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(options.pid()), 0u) << "dumpable while the password boxes exist";
    }
    s.typeText(kStored);
    s.tapKey(XK_Tab);
    s.typeText(kCancelled);
    s.tapKey(XK_Tab);
    s.typeText(kCancelled);
    s.tapKey(XK_Return);
    // "The password has been changed."
    const auto told = waitForTitle(kAppTitle);
    ASSERT_TRUE(told) << describe(s.topLevels()) << "\n" << options.log();
    ASSERT_TRUE(options.waitForLine(keysGoTo(kAppTitle), mark)) << options.log();
    mark = options.logSize();
    s.tapKey(XK_Return);
    ASSERT_TRUE(s.waitUntilGone(*dialog)) << describe(s.topLevels());
    // Back at the options: the dialog, and the boxes with it, are gone.
    EXPECT_TRUE(options.waitForLine(keysGoTo("Options"), mark)) << options.log();
    if (seesDumpable()) {
        EXPECT_TRUE(waitUntil([&] { return procOwner(options.pid()) == runUid(); }))
            << "the dumpable flag was not restored";
    }
    EXPECT_NE(readFile(ini_), before) << "the new password was not stored";
    expectNoCopies(options.pid(), {kStored, kCancelled});

    s.tapKey(XK_Escape);
    EXPECT_EQ(options.waitForExit(), 0) << options.log();
}

// The login password through PAM (pam_matrix, preloaded): a wrong password and a wrong
// answer to PAM's next question, both refused, leave no copy in any process of the run,
// neither in what the prompt handed PAM nor in what PAM kept of them.
TEST_F(PasswordMemoryTest, LoginPasswordLeavesNoCopyAfterARefusedTry)
{
    XvfbSession &s = startStored();
    std::ofstream(ini_, std::ios::app) << "Amorella.UseLoginPassword=1\n";
    const passwd *account = getpwuid(runUid());
    ASSERT_TRUE(account);
    const std::filesystem::path services = s.tempDir() / "pam";
    std::filesystem::create_directories(services);
    std::string lines;
    for (const char *name : {"passdb1", "passdb2"}) {
        const std::filesystem::path db = s.tempDir() / name;
        std::ofstream(db) << account->pw_name << ":" << kStored << name << ":amorella\n";
        lines +=
            "auth required " PAM_WRAPPER_MODULE_DIR "/pam_matrix.so passdb=" + db.string() + "\n";
    }
    std::ofstream(services / "amorella")
        << lines << "account required " PAM_WRAPPER_MODULE_DIR "/pam_matrix.so passdb="
        << (s.tempDir() / "passdb1").string() << "\n";
    s.paintDesktop();
    Process &saver = launchAsRunUser({"/s"}, s.pamWrapperEnvironment(services));
    ASSERT_TRUE(s.waitForLockWindow([&](const TopLevel &top) {
        return top.name == "amorella" && top.geometry == s.screenRect();
    })) << saver.log();
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
    const pid_t keeper = saver.pid();
    pid_t scenes = 0;
    ASSERT_TRUE(waitUntil([&] { return (scenes = runChild(keeper, " --lock-scenes ")) != 0; }))
        << saver.log();
    ASSERT_TRUE(scenesShow()) << describe(s.lockWindows()) << "\n" << saver.log();

    const auto dialog = wake(saver, XK_a);
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    std::size_t mark = saver.logSize();
    // PAM's next question replaces the caption, drawn by now.
    const QRect caption = kLabelRow;
    const QImage asked = s.grabScreen().copy(dialog->geometry).copy(caption);
    s.typeText(kWrong);
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] {
        return s.grabScreen().copy(dialog->geometry).copy(caption) != asked;
    })) << "PAM's second question did not come";
    EXPECT_TRUE(saver.waitForLine("the prompt asks", mark)) << saver.log();
    s.typeText(kCancelled);
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] {
        return darkPixels(s.grabScreen().copy(dialog->geometry), kErrorRow) > 30;
    })) << "the try was not refused";
    // The check is over and has wiped what it was given.
    EXPECT_TRUE(saver.waitForLine("wrong password at", mark)) << saver.log();
    const pid_t prompt = runChild(keeper, " --prompt ");
    ASSERT_NE(prompt, 0) << saver.log();
    if (geteuid() == 0) {
        expectNoCopies(prompt, {kWrong, kCancelled});
    }
    expectNoCopies(keeper, {kWrong, kCancelled}, false);
    expectNoCopies(scenes, {kWrong, kCancelled}, false);
}
