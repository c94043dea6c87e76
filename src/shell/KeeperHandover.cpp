/*
 * Decides whether this process goes on as an unprotected saver or is replaced by the lock keeper
 * through execv. The settings are checked for access by others, the copy lock is taken, and then
 * the kind of protection picks the path. Plain choices travel to the keeper as arguments, while
 * the verifier and the locks travel as open descriptors that survive the exec. Failures on the way
 * to a protected run end the program instead of letting it go on unprotected.
 */
#include "shell/KeeperHandover.h"

#include "password/codec/PasswordVerifier.h"
#include "platform/files/InstanceLock.h"
#include "platform/lock/SleepLock.h"
#include "platform/x11/Process.h"
#include "settings/Settings.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace amorella {

namespace {

std::string ProgramPath()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink writes no terminating zero, so the text is cut to the count it returns; a failure
    // gives an empty path.
    path.resize(n > 0 ? size_t(n) : 0);
    return path;
}

std::string FolderOf(const std::string &path)
{
    // For "/amorella" the folder is empty, which still joins correctly with "/amorella-keeper"; a
    // name without a slash gives ".".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The verifier for the keeper's children, in a sealed memory file that only the
// processes of the run hold open: never on a command line or in the environment.
int VerifierFile(const std::string &verifier)
{
    // Without MFD_ALLOW_SEALING the seals below would be refused. Close-on-exec is not asked for,
    // so the descriptor stays open across execv.
    const int fd = memfd_create("amorella-verifier", MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    // The text must be written before F_SEAL_WRITE, and a short write counts as a failure. The
    // file offset is left at the end, so a reader has to go back to 0.
    if (write(fd, verifier.data(), verifier.size()) != ssize_t(verifier.size()) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

[[noreturn]] void Refuse(const std::string &why)
{
    std::fprintf(stderr, "amorella: %s; the saver does not run\n", why.c_str());
    EndProgram(1);
}

} // namespace

std::string KeeperPath(const std::string &programPath)
{
    // For "/opt/x/bin/amorella" this tries "/opt/x/bin/amorella-keeper", then
    // "/opt/x/libexec/amorella/amorella-keeper". The last resort is returned untested, so a keeper
    // missing there shows up when execv fails.
    const std::string folder = FolderOf(programPath);
    std::string beside = folder + "/amorella-keeper";
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    std::string relative = FolderOf(folder) + "/libexec/amorella/amorella-keeper";
    if (access(relative.c_str(), X_OK) == 0)
        return relative;
    return AMORELLA_INSTALLED_KEEPER;
}

void HandOverProtectedRun()
{
    // Before the copy lock, which may go into the settings folder.
    if (const std::string refusal = SettingsRefusal(); !refusal.empty())
        Refuse(refusal);
    // Not getting the copy lock ends the program without a message and with code 0, unlike the
    // refusals.
    if (!AcquireInstanceLock(SettingsDirectory()))
        EndProgram(0);
    RunProtection protection = ReadRunProtection();
    // The read reports its own finding about other users, which counts even though the check above
    // passed.
    if (protection.kind == Protection::NotOurs)
        Refuse(protection.refusal);
    if (protection.kind == Protection::Unreadable)
        Refuse("cannot read the settings in " + SettingsDirectory());
    // None and Damaged go back to the caller here, with the copy lock still held by this process.
    if (protection.kind != Protection::Protected && protection.kind != Protection::LoginPassword)
        return;

    // The prompt checks the login password itself; the keeper only passes the word on.
    std::vector<std::string> check = {"--check", "login"};
    if (protection.kind == Protection::Protected) {
        const int verifier = VerifierFile(protection.verifier);
        // Comes before the descriptor is tested, so the failing path wipes the text too.
        WipeText(protection.verifier);
        if (verifier < 0)
            Refuse("cannot hand the password check to the lock");
        check = {"--verifier-fd", std::to_string(verifier)};
    }
    const SettingValue mode = ReadSetting("Mode", SettingType::Int16, 0, 2, 2.0);
    // -1 is passed on when the setting comes back as something other than a number.
    const int scenes = std::holds_alternative<double>(mode) ? int(std::get<double>(mode)) : -1;
    const std::string program = ProgramPath();
    const std::string keeper = KeeperPath(program);
    // The keeper holds the copy lock from here on.
    if (const int lock = InstanceLockDescriptor(); lock >= 0)
        fcntl(lock, F_SETFD, 0);
    std::vector<std::string> args = {keeper,
                                     "--program",
                                     program,
                                     "--speed",
                                     std::to_string(ReadStartupSpeed()),
                                     "--mode",
                                     std::to_string(scenes),
                                     "--backdrop",
                                     ReadLockedBackdrop() == LockedBackdrop::Black ? "black"
                                                                                   : "copy"};
    args.insert(args.end(), check.begin(), check.end());
    // The keeper lets go of the sleep lock once it holds the screen.
    if (const int sleepLock = SleepLockDescriptor(); sleepLock >= 0) {
        // Clearing the descriptor flags removes close-on-exec; otherwise the number passed to the
        // keeper would name a closed descriptor.
        fcntl(sleepLock, F_SETFD, 0);
        args.insert(args.end(), {"--sleep-lock-fd", std::to_string(sleepLock)});
    }
    // argv points into the strings of args, so args must be complete by now and stay unchanged
    // until execv.
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // execv discards unwritten stdio buffers along with the old program.
    std::fflush(nullptr);
    execv(keeper.c_str(), argv.data());
    // Reached only when execv fails, as it does not return otherwise.
    Refuse("cannot start the lock keeper " + keeper);
}

} // namespace amorella
