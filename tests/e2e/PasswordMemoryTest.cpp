// What a typed password leaves behind: a core dump (gcore) of the saver and of the options
// taken a second after the password dialog closed must hold no copy of it, in UTF-8 or
// UTF-16; and while a password box exists the process is not dumpable, which shows as
// its /proc files passing to root.
#include "XvfbSession.h"

#include "password/PasswordCodec.h"
#include "password/PasswordVerifier.h"

#include <X11/keysym.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
// Eight characters, the most a box takes, and found nowhere by chance.
const std::string kStored = "Hj2Nyx6B";
const std::string kCancelled = "Zq7Lov3X";
const std::string kWrong = "Wk4Tpr9M";
// Texts the dump must hold, or it proves nothing: one in the environment, on the stack
// in UTF-8, and the dialogs' font family, which Qt keeps in its heap in UTF-16.
const std::string kMark = "Mk5Ruv8QenvMark";
const std::string kFontFamily = "Liberation Sans";
const QRect kErrorRow(9, 66, 190, 13);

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

class PasswordMemoryTest : public XvfbTest
{
protected:
    void SetUp() override
    {
        gcore_ = onPath("gcore");
        if (gcore_.empty())
            GTEST_SKIP() << "gcore is not installed (Debian package gdb; scripts/setup.sh "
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

    Process &launchAsRunUser(const std::vector<std::string> &args)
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
        return session().launchProgram(program, command, {"AMORELLA_MEMORY_MARK=" + kMark});
    }

    // Dumps the process and returns the core's bytes (empty on failure).
    std::string dump(Process &process)
    {
        const std::filesystem::path prefix = session().tempDir() / "core";
        const std::filesystem::path core = prefix.string() + "." + std::to_string(process.pid());
        std::filesystem::remove(core);
        Process &gcore =
            session().launchProgram(gcore_, {"-o", prefix.string(), std::to_string(process.pid())});
        const std::optional<int> exit = gcore.waitForExit(std::chrono::minutes(2));
        EXPECT_EQ(exit, 0) << gcore.log();
        std::string bytes = readFile(core);
        std::filesystem::remove(core);
        return bytes;
    }

    // No copy of any of the texts in the dump, in either encoding; both marks are found.
    void expectNoCopies(Process &process, const std::vector<std::string> &secrets)
    {
        const std::string core = dump(process);
        ASSERT_GT(core.size(), 1000000u) << "no usable core";
        EXPECT_GT(occurrences(core, kMark), 0) << "the dump holds not even the environment";
        EXPECT_GT(occurrences(core, utf16le(kFontFamily)), 0) << "the dump holds no heap text";
        for (const std::string &secret : secrets) {
            EXPECT_EQ(occurrences(core, secret), 0) << secret << " in UTF-8";
            EXPECT_EQ(occurrences(core, utf16le(secret)), 0) << secret << " in UTF-16LE";
        }
    }

    std::optional<TopLevel> waitForTitle(const std::string &title)
    {
        return session().waitForTopLevel([&](const TopLevel &top) { return top.name == title; });
    }

    bool waitUntilGone(const TopLevel &window)
    {
        return waitUntil([&] {
            return !session().findTopLevel(
                [&](const TopLevel &top) { return top.id == window.id; });
        });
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
    ASSERT_TRUE(s.waitForTopLevel([&](const TopLevel &top) {
        return top.overrideRedirect && top.geometry == s.screenRect();
    })) << saver.log();
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }));
    sleepFor(750ms); // the run records the parked spot
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(saver.pid()), runUid()) << "not dumpable before any password box";
    }

    // Typed, then cancelled.
    s.tapKey(XK_a);
    auto dialog = waitForTitle(kDialogTitle);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << saver.log();
    sleepFor(500ms); // the dialog takes the grab over once it is mapped
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(saver.pid()), 0u) << "dumpable while the password box exists";
    }
    s.typeText(kCancelled);
    s.tapKey(XK_Escape);
    ASSERT_TRUE(waitUntilGone(*dialog)) << describe(s.topLevels());
    sleepFor(1s);
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(saver.pid()), runUid()) << "the dumpable flag was not restored";
    }
    expectNoCopies(saver, {kCancelled});

    // A wrong try, refused, then cancelled.
    s.tapKey(XK_space);
    dialog = waitForTitle(kDialogTitle);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << saver.log();
    sleepFor(500ms);
    s.typeText(kWrong);
    s.tapKey(XK_Return);
    EXPECT_TRUE(waitUntil([&] {
        return darkPixels(s.grabScreen().copy(dialog->geometry), kErrorRow) > 30;
    })) << "the wrong try was not refused";
    s.tapKey(XK_Escape);
    ASSERT_TRUE(waitUntilGone(*dialog)) << describe(s.topLevels());
    sleepFor(1s);
    expectNoCopies(saver, {kCancelled, kWrong});

    // The right one ends the run.
    s.tapKey(XK_space);
    dialog = waitForTitle(kDialogTitle);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << saver.log();
    sleepFor(500ms);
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
    sleepFor(300ms);
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(options.pid()), runUid());
    }

    // "S&et Password...", enabled as a password is stored.
    s.pressKey(XK_Alt_L);
    s.tapKey(XK_e);
    s.releaseKey(XK_Alt_L);
    const auto dialog = waitForTitle(kChangeTitle);
    ASSERT_TRUE(dialog) << describe(s.topLevels()) << "\n" << options.log();
    sleepFor(300ms);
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
    sleepFor(300ms);
    s.tapKey(XK_Return);
    ASSERT_TRUE(waitUntilGone(*dialog)) << describe(s.topLevels());
    sleepFor(1s);
    if (seesDumpable()) {
        EXPECT_EQ(procOwner(options.pid()), runUid()) << "the dumpable flag was not restored";
    }
    EXPECT_NE(readFile(ini_), before) << "the new password was not stored";
    expectNoCopies(options, {kStored, kCancelled});

    s.tapKey(XK_Escape);
    EXPECT_EQ(options.waitForExit(), 0) << options.log();
}
