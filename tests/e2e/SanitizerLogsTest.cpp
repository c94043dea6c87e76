// The harness's hold on the sanitizers: the options a program gets, and a report failing
// the test, written as the runtimes write them.
#include "SanitizerLogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using amorella::e2e::SanitizerLogs;

namespace {

// The folder's file prefix, from the entry "NAME=...:log_path=PREFIX".
fs::path logPath(const std::string &entry)
{
    const size_t at = entry.rfind("log_path=");
    return at == std::string::npos ? fs::path() : fs::path(entry.substr(at + 9));
}

TEST(SanitizerLogsTest, EachSanitizerLogsIntoTheFolderAndATestsOwnOptionsComeLast)
{
    SanitizerLogs logs;
    const std::vector<std::string> &own = logs.environment();
    ASSERT_EQ(own.size(), 3u);
    for (const std::string &entry : own) {
        SCOPED_TRACE(entry);
        const fs::path prefix = logPath(entry);
        EXPECT_EQ(prefix.filename(), "report");
        EXPECT_TRUE(fs::is_directory(prefix.parent_path()));
        EXPECT_EQ(prefix.parent_path(), logPath(own.front()).parent_path());
    }
    // Some tests run the programs as nobody.
    EXPECT_EQ(fs::status(logPath(own.front()).parent_path()).permissions() & fs::perms::all,
              fs::perms::all);

    const std::vector<std::string> merged =
        logs.environment({"ASAN_OPTIONS=handle_segv=0", "OTHER=1", "UBSAN_OPTIONS"});
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0], own[0] + ":handle_segv=0");
    EXPECT_EQ(merged[1], own[1]);
    EXPECT_EQ(merged[2], own[2]);
    EXPECT_EQ(merged[3], "OTHER=1");
    EXPECT_EQ(merged[4], "UBSAN_OPTIONS");
}

TEST(SanitizerLogsTest, AReportInTheFolderOrUndefinedBehaviourInALogFailsTheTestOnce)
{
    SanitizerLogs logs;
    logs.expectNoReports();
    // As the runtime writes it: the log path with the process id after it.
    const fs::path prefix = logPath(logs.environment().front());
    std::ofstream(prefix.string() + ".4242")
        << "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n";
    EXPECT_NONFATAL_FAILURE(logs.expectNoReports(), "heap-use-after-free on address 0x1");
    logs.expectNoReports();

    const fs::path log = prefix.parent_path().parent_path() /
                         ("amorella-sanitizer-test-" + std::to_string(getpid()) + ".log");
    std::ofstream(log) << "a line of the program's own\n"
                       << "src/a.cpp:12:7: runtime error: signed integer overflow\n"
                       << "    #0 0x55d1 in amorella::f() src/a.cpp:12\n"
                       << "another line of its own, with no runtime error in it\n";
    EXPECT_NONFATAL_FAILURE(logs.expectNoReports({log}), "#0 0x55d1 in amorella::f()");
    std::ofstream(log) << "the program's own lines only\n";
    logs.expectNoReports({log});
    fs::remove(log);
}

} // namespace
