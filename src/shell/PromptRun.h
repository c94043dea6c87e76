#pragma once

#include <string>
#include <vector>

namespace amorella {

// Whether this process is the prompt of a protected run, started by its keeper.
bool InPromptRun();

// Whether the command line asks for a prompt: "--prompt WINDOW --at X,Y".
bool IsPromptCommand(const std::vector<std::string> &args);

// The prompt of a protected run, in the keeper's window WINDOW, on the monitor that holds
// X,Y: the password dialog in enter mode against the verifier the keeper holds on
// descriptor 3 or, with "--check login", the login password through PAM; its keys and
// clicks come from the keeper on standard input. Ends the process with 0 when the right
// password is typed, with 1 when the dialog is cancelled.
int RunPrompt(int argc, char **argv, const std::vector<std::string> &args);

} // namespace amorella
