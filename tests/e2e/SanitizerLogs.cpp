/*
 * Gathers what the sanitizers report about the programs a test runs and turns it into test
 * failures. The constructor makes a temporary folder and builds option variables that send reports
 * there, and environment() merges them with a test's own variables for a launch. expectNoReports()
 * then reads that folder and the given logs, and has to run before the destructor deletes the
 * folder.
 */
#include "SanitizerLogs.h"

#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace amorella::e2e {

namespace {

// Enough of a report to see the fault and its stack; the whole one is in the artifacts.
constexpr size_t kShownChars = 16000;

std::string shown(const std::string &report)
{
    if (report.size() <= kShownChars)
        return report;
    return report.substr(0, kShownChars) + "\n[... " + std::to_string(report.size() - kShownChars) +
           " more characters]\n";
}

// Each "file:line:column: runtime error: ..." line with the stack that follows it.
std::string undefinedBehaviourIn(const std::string &log)
{
    // A report lasts while lines begin with four spaces and "#", the form of a stack frame;
    // another error line directly after continues the capture.
    std::istringstream lines(log);
    std::string found;
    bool inReport = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": runtime error: ") != std::string::npos)
            inReport = true;
        else if (inReport && line.rfind("    #", 0) != 0)
            inReport = false;
        if (inReport)
            found += line + "\n";
    }
    return found;
}

fs::path artifactPath(const std::string &what)
{
    const fs::path dir(E2E_ARTIFACT_DIR);
    // Failing to create the folder is ignored: the copy is then lost, but the report's text still
    // reaches the failure message.
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir / (currentTestName() + "-sanitizer-" + what);
}

} // namespace

SanitizerLogs::SanitizerLogs()
{
    // mkdtemp writes the final name over the X's, so it needs a mutable string.
    std::string pattern = (fs::temp_directory_path() / "amorella-sanitizer-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    folder_ = pattern;
    // Some tests run the program as nobody.
    if (chmod(folder_.c_str(), 0777) != 0) {
        // The destructor does not run when a constructor throws, so the folder is removed here.
        fs::remove_all(folder_);
        throw std::runtime_error("chmod " + folder_.string());
    }
    // The file would get the list of suppressions used, which is no report.
    const std::pair<const char *, const char *> options[] = {
        {"ASAN_OPTIONS", ""}, {"UBSAN_OPTIONS", ""}, {"LSAN_OPTIONS", "print_suppressions=0:"}};
    for (const auto &[name, ours] : options) {
        // Inherited options go first because the last setting of a flag wins: "detect_leaks=0"
        // becomes "detect_leaks=0:log_path=...".
        const char *own = std::getenv(name);
        std::string value = own && *own ? std::string(own) + ":" : std::string();
        environment_.push_back(std::string(name) + "=" + value + ours +
                               "log_path=" + (folder_ / "report").string());
    }
}

std::vector<std::string> SanitizerLogs::environment(const std::vector<std::string> &extra) const
{
    std::vector<std::string> merged = environment_;
    for (const std::string &entry : extra) {
        // The "=" keeps a name from matching a longer one. An entry without "=" gives npos + 1 =
        // 0, hence an empty name, and is added unchanged.
        const std::string name = entry.substr(0, entry.find('=') + 1); // "NAME="
        const auto own = std::find_if(environment_.begin(), environment_.end(), [&](auto &e) {
            return !name.empty() && e.rfind(name, 0) == 0;
        });
        // Appended after ours, so the test's flags win. The index fits because merged began as a
        // copy of environment_.
        if (own != environment_.end())
            merged[size_t(own - environment_.begin())] += ":" + entry.substr(name.size());
        else
            merged.push_back(entry);
    }
    return merged;
}

SanitizerLogs::~SanitizerLogs()
{
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void SanitizerLogs::expectNoReports(const std::vector<fs::path> &logs)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder_, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string reports;
    for (const fs::path &file : files) {
        const std::string report = readFile(file);
        std::error_code ignored;
        const fs::path copy = artifactPath(file.filename().string());
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ignored);
        // Removed once read, so a later call reports only new files.
        fs::remove(file, ignored);
        if (!report.empty())
            reports += "--- " + copy.string() + "\n" + shown(report);
    }
    for (const fs::path &log : logs) {
        const std::string found = undefinedBehaviourIn(readFile(log));
        if (!found.empty())
            reports += "--- UBSan in " + log.filename().string() + "\n" + shown(found);
    }
    if (!reports.empty())
        ADD_FAILURE() << "a program the test ran reported faults:\n" << reports;
}

} // namespace amorella::e2e
