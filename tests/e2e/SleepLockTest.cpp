// The sleep delay lock that xss-lock -l hands a locker in XSS_SLEEP_LOCK_FD: a suspend
// waits until every copy of it is closed. A run of the saver's own closes it once the
// screen is covered and both grabs are held, never before, and no other process of the
// run gets it; a run in a manager's window locks nothing and lets go of it at once. Then
// xss-lock itself, on a private system bus with a stand-in for logind: the session's Lock
// starts a run, a suspend's delay lock is let go of while the run goes on, and the
// session's Unlock ends it.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace amorella::e2e;
namespace fs = std::filesystem;

namespace {

const std::string kDialogTitle = "Screen Saver Password";

// The writing end of a pipe, as xss-lock passes its delay lock, and the reading end that
// sees when the last copy of it is closed.
struct SleepPipe
{
    SleepPipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        reader = fds[0];
        writer = fds[1];
        struct stat st = {};
        fstat(reader, &st);
        inode = st.st_ino;
    }
    ~SleepPipe()
    {
        close(reader);
        closeWriter();
    }
    void closeWriter()
    {
        if (writer >= 0)
            close(writer);
        writer = -1;
    }
    // True once no process holds the writing end; waits at most limit.
    bool ended(std::chrono::milliseconds limit)
    {
        pollfd p = {reader, POLLIN, 0};
        if (poll(&p, 1, int(limit.count())) != 1)
            return false;
        char byte = 0;
        return read(reader, &byte, 1) == 0;
    }
    // Whether the process holds a descriptor of this pipe.
    bool heldBy(pid_t pid) const
    {
        const std::string wanted = "pipe:[" + std::to_string(inode) + "]";
        std::error_code ec;
        for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone).string() == wanted)
                return true;
        }
        return false;
    }

    int reader = -1;
    int writer = -1;
    ino_t inode = 0;
};

bool HasSleepLockVariable(pid_t pid)
{
    return readFile("/proc/" + std::to_string(pid) + "/environ").find("XSS_SLEEP_LOCK_FD=") !=
           std::string::npos;
}

pid_t ChildWith(pid_t parent, const std::string &option)
{
    for (pid_t child : childrenOf(parent))
        if (commandLineOf(child).find(option) != std::string::npos)
            return child;
    return 0;
}

void StorePassword(XvfbSession &s)
{
    const fs::path ini = s.configDir() / "amorella" / "CONTROL.INI";
    fs::create_directories(ini.parent_path());
    std::ofstream(ini) << "[Screen Saver.Quillmere]\nPassword="
                       << amorella::EncodePassword(amorella::MakeVerifier("Secret").value())
                       << "\n";
}

// The screen covered by the run and the input held by it.
testing::AssertionResult Locked(XvfbSession &s, Process &run, bool protectedRun)
{
    if (!run.isRunning())
        return testing::AssertionFailure() << "the run ended\n" << run.log();
    const auto whole = [&](const TopLevel &w) {
        return w.geometry == s.screenRect() && (protectedRun || w.overrideRedirect);
    };
    if (!(protectedRun ? s.findLockWindow(whole) : s.findTopLevel(whole)))
        return testing::AssertionFailure() << "the screen is uncovered\n"
                                           << describe(s.topLevels()) << run.log();
    if (!s.keyboardGrabbedElsewhere() || !s.pointerGrabbedElsewhere())
        return testing::AssertionFailure() << "the input is free";
    return testing::AssertionSuccess();
}

struct RunCase
{
    bool protectedRun;
    bool inputHeld; // by another program when the run starts
};

void PrintTo(const RunCase &c, std::ostream *out)
{
    *out << (c.protectedRun ? "protected" : "unprotected")
         << (c.inputHeld ? ", input held first" : "");
}

class SleepLockTest : public XvfbTest, public testing::WithParamInterface<RunCase>
{
};

TEST_P(SleepLockTest, LetGoOnceCoveredAndGrabbedAndNeverPassedOn)
{
    const RunCase c = GetParam();
    XvfbSession &s = startSession();
    s.paintDesktop();
    if (c.protectedRun)
        StorePassword(s);
    if (c.inputHeld)
        s.holdInput();
    // Descriptor 3, where the keeper's children find the password's verifier.
    SleepPipe sleep;
    Process &run = s.launchProgram(AMORELLA_BINARY, {"/s"}, {"XSS_SLEEP_LOCK_FD=3"}, sleep.writer);
    sleep.closeWriter();

    if (c.inputHeld) {
        // Covered, but another program has the input: no lock yet, so the suspend waits.
        EXPECT_FALSE(sleep.ended(1500ms)) << "let go before the grabs were held\n" << run.log();
        EXPECT_TRUE(run.isRunning()) << run.log();
        s.releaseHeldInput();
    }
    EXPECT_TRUE(sleep.ended(2s)) << "still held\n" << run.log();
    EXPECT_TRUE(Locked(s, run, c.protectedRun));

    std::vector<pid_t> processes = {run.pid()};
    if (c.protectedRun) {
        ASSERT_TRUE(waitUntil([&] { return ChildWith(run.pid(), "--lock-scenes") != 0; }))
            << run.log();
        processes.push_back(ChildWith(run.pid(), "--lock-scenes"));
        s.tapKey(XK_space);
        ASSERT_TRUE(s.waitForLockWindow([](const TopLevel &w) { return w.name == kDialogTitle; }))
            << run.log();
        processes.push_back(ChildWith(run.pid(), "--prompt"));
    }
    for (pid_t pid : processes) {
        EXPECT_FALSE(sleep.heldBy(pid)) << commandLineOf(pid);
        // What a process was started with: the keeper and its children, never a stale
        // number that names another file of theirs. (An in-process run's own start-up text
        // keeps the variable; what it would pass on has it no longer.)
        if (c.protectedRun) {
            EXPECT_FALSE(HasSleepLockVariable(pid)) << commandLineOf(pid);
        }
    }
    EXPECT_TRUE(Locked(s, run, c.protectedRun));

    // Still the run it was: the password (a protected run reads it through descriptor 3)
    // or a key ends it.
    if (c.protectedRun) {
        sleepFor(300ms);
        s.typeText("Secret");
        s.tapKey(XK_Return);
    } else {
        s.tapKey(XK_space);
    }
    EXPECT_EQ(run.waitForExit(), 0) << run.log();
}

INSTANTIATE_TEST_SUITE_P(Runs, SleepLockTest,
                         testing::Values(RunCase{true, false}, RunCase{true, true},
                                         RunCase{false, false}, RunCase{false, true}),
                         [](const testing::TestParamInfo<RunCase> &param) {
                             return std::string(param.param.protectedRun ? "Protected"
                                                                         : "Unprotected") +
                                    (param.param.inputHeld ? "InputHeldFirst" : "");
                         });

// A manager owns the lock of a run in its window: the run holds nothing up.
TEST_F(SleepLockTest, HostedRunLetsGoAtOnce)
{
    XvfbSession &s = startSession();
    s.paintDesktop();
    SleepPipe sleep;
    Process &run =
        s.launchProgram(AMORELLA_BINARY, {"--root"}, {"XSS_SLEEP_LOCK_FD=3"}, sleep.writer);
    sleep.closeWriter();
    EXPECT_TRUE(sleep.ended(2s)) << run.log();
    sleepFor(300ms);
    EXPECT_TRUE(run.isRunning()) << run.log();
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.waitForExit(), 128 + SIGTERM) << run.log();
}

// xss-lock -l -- amorella /s, as the README has it, with logind played by python3-dbusmock
// on a bus of the test's own.
class XssLockTest : public XvfbTest
{
protected:
    // gdbus on the private bus; the exit code.
    int call(const std::string &object, const std::string &method,
             const std::vector<std::string> &args = {}, std::string *output = nullptr)
    {
        std::vector<std::string> line = {
            "call",          "--system", "--dest",   "org.freedesktop.login1",
            "--object-path", object,     "--method", method};
        line.insert(line.end(), args.begin(), args.end());
        Process &p = session().launchProgram("/usr/bin/gdbus", line, env_);
        const int code = p.waitForExit().value_or(-1);
        if (output)
            *output = p.log();
        return code;
    }
    // The delay locks logind holds for sleep.
    int sleepInhibitors()
    {
        std::string listed;
        if (call(kManager, "org.freedesktop.login1.Manager.ListInhibitors", {}, &listed) != 0)
            return -1;
        int count = 0;
        for (size_t at = 0; (at = listed.find("'sleep'", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }
    // The locker xss-lock started, or 0.
    pid_t locker() { return ChildWith(xssLock_->pid(), AMORELLA_BINARY); }

    static constexpr const char *kManager = "/org/freedesktop/login1";
    static constexpr const char *kSession = "/org/freedesktop/login1/session/c1";
    std::vector<std::string> env_;
    Process *xssLock_ = nullptr;
};

TEST_F(XssLockTest, LockSuspendAndUnlock)
{
    for (const char *program : {"/usr/bin/xss-lock", "/usr/bin/dbus-daemon", "/usr/bin/gdbus"})
        if (!fs::exists(program))
            FAIL() << program << " is missing (scripts/setup.sh installs it)";
    if (system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
        FAIL() << "python3-dbusmock is missing (scripts/setup.sh installs it)";
    XvfbSession &s = startSession();
    const QImage desktop = s.paintDesktop();
    StorePassword(s);

    const fs::path bus = s.tempDir() / "system-bus";
    env_ = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus.string()};
    Process &dbus = s.launchProgram(
        "/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + bus.string()});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(bus); })) << dbus.log();
    Process &logind = s.launchProgram("/usr/bin/python3",
                                      {"-m", "dbusmock", "--system", "--template", "logind"}, env_);
    ASSERT_TRUE(waitUntil([&] {
        return call(kManager, "org.freedesktop.login1.Manager.CanSuspend") == 0;
    })) << logind.log();
    ASSERT_EQ(call(kManager, "org.freedesktop.DBus.Mock.AddSession",
                   {"c1", "seat0", "0", "root", "true"}),
              0)
        << logind.log();
    // The template answers no GetSessionByPID, which xss-lock asks for its own session.
    ASSERT_EQ(call(kManager, "org.freedesktop.DBus.Mock.AddMethod",
                   {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                    std::string("ret = '") + kSession + "'"}),
              0)
        << logind.log();

    xssLock_ = &s.launchProgram("/usr/bin/xss-lock", {"-l", "--", AMORELLA_BINARY, "/s"}, env_);
    // It takes the delay lock when it starts.
    ASSERT_TRUE(waitUntil([&] { return sleepInhibitors() == 1; })) << xssLock_->log();

    // The session's Lock (loginctl lock-session), sent again until xss-lock listens.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (locker())
                return true;
            call(kSession, "org.freedesktop.login1.Session.Lock");
            return waitUntil([&] { return locker() != 0; }, 1s);
        },
        kLongWait, 0ms))
        << xssLock_->log() << logind.log();
    ASSERT_TRUE(s.waitForLockWindow([&](const TopLevel &w) {
        return w.geometry == s.screenRect();
    })) << xssLock_->log();
    call(kSession, "org.freedesktop.login1.Session.Unlock");
    EXPECT_TRUE(waitUntil([&] { return locker() == 0; })) << xssLock_->log();
    EXPECT_TRUE(s.waitForScreen(desktop));

    // A suspend: xss-lock starts the run with its delay lock, which the run lets go of once
    // it holds the screen.
    ASSERT_EQ(call(kManager, "org.freedesktop.DBus.Mock.EmitSignal",
                   {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]"}),
              0)
        << logind.log();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return sleepInhibitors() == 0; }, 5s)) << xssLock_->log();
    const auto released = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(released, 2s)
        << "the suspend waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(released).count() << " ms";
    ASSERT_NE(locker(), 0) << xssLock_->log();
    const pid_t run = locker();
    EXPECT_TRUE(
        s.waitForLockWindow([&](const TopLevel &w) { return w.geometry == s.screenRect(); }));
    EXPECT_TRUE(s.keyboardGrabbedElsewhere() && s.pointerGrabbedElsewhere());
    EXPECT_FALSE(HasSleepLockVariable(run));

    // Awake again: xss-lock takes a new delay lock; the session's Unlock ends the run.
    ASSERT_EQ(call(kManager, "org.freedesktop.DBus.Mock.EmitSignal",
                   {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<false>]"}),
              0);
    EXPECT_TRUE(waitUntil([&] { return sleepInhibitors() == 1; })) << xssLock_->log();
    EXPECT_EQ(locker(), run);
    call(kSession, "org.freedesktop.login1.Session.Unlock");
    EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(run)); }))
        << xssLock_->log();
    EXPECT_TRUE(s.waitForScreen(desktop));
}

} // namespace
