// The lock that keeps pam_wrapper's runs of different tests apart; the session lets go of
// it when it ends.
#include "XvfbSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace amorella::e2e {

std::vector<std::string> XvfbSession::pamWrapperEnvironment(const std::filesystem::path &services)
{
    if (pamWrapperLock_ < 0) {
        // Read-only will do for flock, so sessions of other users share the file too.
        const char *path = "/tmp/amorella-e2e-pam_wrapper.lock";
        pamWrapperLock_ = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (pamWrapperLock_ < 0)
            throw std::runtime_error(std::string("open ") + path);
        while (flock(pamWrapperLock_, LOCK_EX) != 0)
            if (errno != EINTR)
                throw std::runtime_error(std::string("flock ") + path);
    }
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + PAM_WRAPPER_LIBRARY,
                                    "PAM_WRAPPER=1",
                                    "PAM_WRAPPER_SERVICE_DIR=" + services.string()};
    // pam_wrapper opens libpam with RTLD_DEEPBIND, which the ASan runtime refuses; it
    // reads the switch under uid_wrapper's name (Debian's 1.1.4), later under its own.
    if (sanitizedBuild())
        env.insert(env.end(), {"UID_WRAPPER_DISABLE_DEEPBIND=1", "PAM_WRAPPER_DISABLE_DEEPBIND=1"});
    return env;
}

} // namespace amorella::e2e
