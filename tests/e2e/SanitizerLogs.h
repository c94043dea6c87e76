// The sanitizer reports of the programs a test starts. In a build with the sanitizers on
// (AMORELLA_SANITIZE) a fault, an undefined operation or a leak in amorella, its keeper or
// its prompt fails the test that ran it, with the report in the failure message.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amorella::e2e {

// Whether this build has AddressSanitizer on: the programs it tests then have it too.
constexpr bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// A folder of the test's own for the reports; removed with the object.
class SanitizerLogs
{
public:
    SanitizerLogs();
    ~SanitizerLogs();
    SanitizerLogs(const SanitizerLogs &) = delete;
    SanitizerLogs &operator=(const SanitizerLogs &) = delete;

    // ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS as "NAME=value" for a child's
    // environment: this process's own options, then a log_path into the folder.
    const std::vector<std::string> &environment() const { return environment_; }
    // Those, then the entries of a test's own: a test's options for a sanitizer come last
    // in its one entry, so they win.
    std::vector<std::string> environment(const std::vector<std::string> &extra) const;

    // Fails the running test once for everything reported so far: the files in the folder
    // and the UBSan reports in the given logs (GCC's UBSan writes to stderr whatever
    // log_path says). Each report is also copied to the artifacts folder.
    void expectNoReports(const std::vector<std::filesystem::path> &logs = {});

private:
    std::filesystem::path folder_;
    std::vector<std::string> environment_;
};

} // namespace amorella::e2e
