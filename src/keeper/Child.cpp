#include "keeper/Child.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace amorella::keeper {

bool Child::start(const std::vector<std::string> &argv, int input, const std::vector<int> &extra)
{
    kill();
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // Allocated before the fork, so that the child calls only what is safe after one.
    std::vector<int> moved;
    moved.reserve(extra.size());
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The lock ends with the keeper; its children must not draw on without it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        const int null = open("/dev/null", O_RDONLY);
        dup2(input >= 0 ? input : null, 0);
        // Out of the way first, so that no descriptor is overwritten before it is moved.
        for (int fd : extra)
            moved.push_back(fcntl(fd, F_DUPFD, 100));
        for (size_t i = 0; i < moved.size(); ++i)
            dup2(moved[i], int(3 + i));
        close_range(unsigned(3 + moved.size()), ~0u, 0);
        execv(args[0], args.data());
        _exit(127);
    }
    m_pid = pid;
    m_paused = false;
    return true;
}

void Child::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

void Child::pause(bool paused)
{
    if (m_pid <= 0 || paused == m_paused)
        return;
    ::kill(m_pid, paused ? SIGSTOP : SIGCONT);
    m_paused = paused;
}

bool Child::reap(int &status)
{
    if (m_pid <= 0)
        return false;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_pid = -1;
    return true;
}

} // namespace amorella::keeper
