// A display that takes the connection and never answers (a socket nobody serves): every
// way the program starts says so in one line and ends with 1, instead of waiting for good.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace amorella::e2e;

namespace {

// Listens on the abstract socket that a client of ":number" tries first, and accepts
// nothing: the client's connect succeeds, its wait for the server's answer never ends.
class SilentDisplay
{
public:
    SilentDisplay()
    {
        // The process id picks the first number to try, so that test processes running side by
        // side seldom begin at the same one: id 1234 gives 600 + 34 = 634. Starts lie between 600
        // and 899, and the search ends after 999.
        for (m_number = 600 + getpid() % 300; m_number < 1000; ++m_number) {
            m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(m_number);
            // The byte before the name stays zero, which is what makes a Linux socket name
            // abstract: no file appears under /tmp, and the name goes when the socket is closed.
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            // Each byte within the length belongs to an abstract name, so the unused rest of
            // sun_path must not be counted. For number 634 that is 2 + 1 + 19 = 22.
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                listen(m_fd, 8) == 0)
                return;
            close(m_fd);
            // Once no number is left, this is the value that makes ok() false.
            m_fd = -1;
        }
    }
    ~SilentDisplay()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::string name() const { return ":" + std::to_string(m_number); }

private:
    int m_fd = -1;
    int m_number = 0;
};

TEST(SilentDisplayTest, EveryStartEndsWithOneLine)
{
    SilentDisplay display;
    ASSERT_TRUE(display.ok());
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("amorella-silent-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "config" / "amorella");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    const std::filesystem::path ini = home / "config" / "amorella" / "CONTROL.INI";
    const struct
    {
        const char *what;
        const char *argument;
        bool protectedRun;
    } starts[] = {
        {"options", "/c", false},
        {"unprotected run", "/s", false},
        {"protected run", "/s", true},
    };
    for (const auto &[what, argument, protectedRun] : starts) {
        // The temporary stream is closed at the end of this statement, so the settings are on file
        // before the fork. Opening it truncates, so no password carries over from another start.
        std::ofstream(ini) << "[Screen Saver.Quillmere]\n"
                           << (protectedRun ? "Password=" + amorella::EncodePassword(
                                                                amorella::MakeVerifier("x").value())
                                            : std::string())
                           << "\n";
        const std::filesystem::path log = home / "log";
        SanitizerLogs sanitizerLogs;
        std::vector<std::string> sanitizerEnv = sanitizerLogs.environment();
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            setenv("DISPLAY", display.name().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            // putenv keeps the pointer it is given instead of copying; the strings live in this
            // child's copy of the vector until execl.
            for (std::string &entry : sanitizerEnv)
                putenv(entry.data());
            execl(AMORELLA_BINARY, AMORELLA_BINARY, argument, nullptr);
            // Reached only if execl fails; 127 keeps that apart from the expected 1, and _exit
            // skips the exit handlers inherited from the test.
            _exit(127);
        }
        int status = 0;
        const bool ended =
            waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kLongWait, 50ms);
        if (!ended) {
            // The killed child is still reaped, and its status then reports a signal, so the exit
            // code check below fails too.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << what << ": still waiting after 15 s";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what;
        const std::string said = readFile(log);
        EXPECT_NE(said.find("does not answer"), std::string::npos) << what << ":\n" << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << what << ":\n" << said;
        sanitizerLogs.expectNoReports({log});
    }
    std::filesystem::remove_all(home);
}

} // namespace
