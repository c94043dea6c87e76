#include "keeper/Keeper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

// Started by `amorella /s` for a protected run, never by hand:
//   amorella-keeper --program PATH (--verifier-fd N | --check login) --speed S --mode M
//                   [--backdrop copy|black] [--sleep-lock-fd N]
int main(int argc, char **argv)
{
    amorella::keeper::KeeperOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char *value = argv[i + 1];
        if (name == "--program")
            options.program = value;
        else if (name == "--verifier-fd")
            options.verifierFd = std::atoi(value);
        else if (name == "--speed")
            options.speed = std::atoi(value);
        else if (name == "--mode")
            options.mode = std::atoi(value);
        else if (name == "--backdrop")
            options.black = std::strcmp(value, "black") == 0;
        else if (name == "--sleep-lock-fd")
            options.sleepLockFd = std::atoi(value);
        else if (name == "--check")
            options.loginPassword = std::strcmp(value, "login") == 0;
    }
    // The same switch as the rest of the program's debug log.
    if (const char *rules = std::getenv("QT_LOGGING_RULES"))
        options.debug = std::strstr(rules, "amorella.debug=true") != nullptr;
    // Nothing the keeper starts may hold the sleep lock.
    if (options.sleepLockFd <= 2 || options.sleepLockFd == options.verifierFd ||
        fcntl(options.sleepLockFd, F_SETFD, FD_CLOEXEC) != 0)
        options.sleepLockFd = -1;
    if (options.program.empty() || (!options.loginPassword && options.verifierFd < 3)) {
        std::fprintf(stderr, "amorella-keeper: started by amorella /s only\n");
        return 2;
    }
    amorella::keeper::Keeper keeper(std::move(options));
    return keeper.run();
}
