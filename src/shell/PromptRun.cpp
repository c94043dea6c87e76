#include "shell/PromptRun.h"

#include "core/SharedState.h"
#include "core/WrongTries.h"
#include "password/LoginPrompt.h"
#include "password/PasswordDialog.h"
#include "password/codec/PasswordVerifier.h"
#include "platform/lock/MonitorPlacement.h"
#include "platform/lock/RunLock.h"
#include "platform/x11/Process.h"
#include "platform/x11/X11Connection.h"
#include "shell/HostedCommand.h"
#include "shell/PromptInput.h"
#include "shell/PromptWindows.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace amorella {

namespace {

bool promptRun = false;
constexpr int VerifierFd = 3;
constexpr int ReportFd = 4;

std::string ReadVerifier()
{
    std::string verifier(4096, '\0');
    const ssize_t n = pread(VerifierFd, verifier.data(), verifier.size(), 0);
    verifier.resize(n > 0 ? size_t(n) : 0);
    close(VerifierFd);
    return verifier;
}

} // namespace

bool InPromptRun()
{
    return promptRun;
}

bool IsPromptCommand(const std::vector<std::string> &args)
{
    return !args.empty() && args[0] == "--prompt";
}

int RunPrompt(int argc, char **argv, const std::vector<std::string> &args)
{
    std::optional<uint32_t> host;
    int x = 0, y = 0;
    WrongTries tries;
    bool loginPassword = false;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const char *value = args[i + 1].c_str();
        if (args[i] == "--prompt") {
            host = ParseWindowId(args[i + 1]);
        } else if (args[i] == "--at") {
            std::sscanf(value, "%d,%d", &x, &y);
        } else if (args[i] == "--wrong-tries") {
            tries.count = std::max(0, std::atoi(value));
        } else if (args[i] == "--no-try-before") {
            // On the steady clock the keeper reads too (CLOCK_MONOTONIC), so that the
            // time this process takes to start counts as part of the pause.
            tries.noTryBefore =
                std::chrono::steady_clock::time_point(std::chrono::milliseconds(std::atoll(value)));
        } else if (args[i] == "--check") {
            loginPassword = args[i + 1] == "login";
        }
    }
    // The keeper counts them over every prompt of the run. The login password comes with
    // no verifier, and the report's descriptor first.
    const int reportFd = loginPassword ? VerifierFd : ReportFd;
    tries.report = [reportFd] {
        [[maybe_unused]] const ssize_t n = write(reportFd, &WrongTryReport, 1);
    };
    SetWrongTries(std::move(tries));
    std::string verifier = loginPassword ? std::string() : ReadVerifier();
    if (!host || !*host || (!loginPassword && verifier.empty())) {
        WipeText(verifier);
        std::fprintf(stderr, "amorella: --prompt is for the lock keeper\n");
        return 2;
    }
    QApplication app(argc, argv);
    InstallX11ErrorHandler();
    QGuiApplication::setApplicationName(QStringLiteral("Amorella"));
    promptRun = true;
    SetRunShowing([] { return true; });
    SetRunDialogMonitor(ScreenMonitorHolding(QPoint(x, y)));

    PromptWindows windows(*host);
    PromptInput input(STDIN_FILENO);
    // Without the keeper there is no lock to end.
    QObject::connect(&input, &PromptInput::closed, [] { EndProgram(1); });
    // The dialog is done, whether the password was right or not: input from now on is
    // the keeper's, for a next prompt.
    SetEnterDoneHook([&input] { input.stop(); });
    if (loginPassword)
        ShowLoginPrompt();
    else
        ShowEnterPrompt(std::move(verifier));
    EndProgram(1);
}

} // namespace amorella
