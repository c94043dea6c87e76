#pragma once

namespace amorella {

// While at least one guard lives the process is not dumpable: no core file is written,
// and the user's other processes can neither attach to it nor read its memory. The last
// guard to go restores the setting the first one found.
class CoreDumpGuard
{
public:
    CoreDumpGuard();
    ~CoreDumpGuard();
    CoreDumpGuard(const CoreDumpGuard &) = delete;
    CoreDumpGuard &operator=(const CoreDumpGuard &) = delete;

    // The process's dumpable setting as the kernel reports it (0: not dumpable).
    static int processDumpable();
};

} // namespace amorella
