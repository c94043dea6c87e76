#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace amorella::keeper {

// A child process of the lock: it dies with the keeper, gets the keeper's signal mask
// back, and inherits only the descriptors it is given (as 0, then 3 and up).
class Child
{
public:
    ~Child() { kill(); }

    // Starts argv[0] with argv; input (or -1: /dev/null) becomes its standard input, the
    // extra descriptors its 3, 4 and so on. False when it could not be started.
    bool start(const std::vector<std::string> &argv, int input, const std::vector<int> &extra = {});
    bool running() const { return m_pid > 0; }
    // SIGKILL, and reaped.
    void kill();
    // Stops or continues it (the scenes stand still while the prompt is up).
    void pause(bool paused);
    // Reaps it if it has ended: true then, with its exit status (the raw wait status).
    bool reap(int &status);

private:
    pid_t m_pid = -1;
    bool m_paused = false;
};

} // namespace amorella::keeper
