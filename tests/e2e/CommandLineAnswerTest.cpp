// What the program answers on its command line before it needs a display: the usage text
// and the version on stdout, mistakes in the options on stderr with exit 2.
#include "SanitizerLogs.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using amorella::e2e::SanitizerLogs;

namespace {

// Result of one run. The exit code stays -1 when the program could not be started, and is 128 plus
// the signal number when a signal ended it.
struct Outcome
{
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty text.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts line ends, so a last line without one is not counted; expecting 1 also demands that the
// message ends its line.
size_t lineCount(const std::string &text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Runs the program once per call and collects exit code, stdout and stderr. Each test gets a fresh
// temporary folder, removed afterwards; runs within one test share it, and each run overwrites the
// output files of the last.
class CommandLineAnswerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and the
        // string holds the real path only afterwards.
        std::string pattern = (fs::temp_directory_path() / "amorella-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Kept apart from the output files, which lie beside it, so that a test can check that the
        // program left its home empty.
        fs::create_directories(folder_ / "home");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // No DISPLAY at all, and a home and runtime folder of the test's own.
    Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> words{AMORELLA_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        // This is the child's whole environment; nothing is inherited from the test process.
        // DISPLAY is therefore absent even when the tests run on a desktop.
        std::vector<std::string> environment{
            "HOME=" + (folder_ / "home").string(), "XDG_CONFIG_HOME=" + (folder_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (folder_ / "home").string(), "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), sanitizerLogs_.environment().begin(),
                           sanitizerLogs_.environment().end());
        environment.insert(environment.end(), env.begin(), env.end());
        // Both lists hold pointers into the strings above, so they are filled only once those
        // vectors have stopped growing. The null pointer at the end marks the end of each list for
        // posix_spawn.
        std::vector<char *> argv, envp;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const fs::path out = folder_ / "out", err = folder_ / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files instead of pipes: nobody has to read while the program runs, and it
        // cannot block on a full pipe.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        // The path is taken as given, without a search through PATH. Errors come back as the
        // return value, not in errno.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return outcome;
        }
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, so the wait polls every 10 ms
        // until it has ended.
        if (!amorella::e2e::waitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                                      std::chrono::seconds(10), std::chrono::milliseconds(10))) {
            // The second, blocking waitpid collects the killed child, so no zombie is left.
            // SIGKILL is 9, so the outcome then reports 137.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "still running after 10 s";
        }
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = readAll(out);
        outcome.err = readAll(err);
        sanitizerLogs_.expectNoReports({err});
        return outcome;
    }

    fs::path folder_;
    SanitizerLogs sanitizerLogs_;
};

TEST_F(CommandLineAnswerTest, HelpAndVersionPrintOnStdoutAndNeedNoDisplay)
{
    // The last set checks that help is also given when another option comes before it.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--root", "--help"}}) {
        const Outcome o = run(args);
        EXPECT_EQ(o.exitCode, 0) << args[0] << ": " << o.err;
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the text begins.
        EXPECT_EQ(o.out.rfind("Usage: amorella /s\n", 0), 0u) << o.out;
        for (const char *shown : {"--root", "--window-id ID", "--speed N", "--mode N", "--version"})
            EXPECT_NE(o.out.find(shown), std::string::npos) << shown;
        EXPECT_EQ(o.err, "");
    }
    // The pattern must match the whole output, so an additional line would fail: "amorella
    // 1.00.01" and its line end pass.
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // install_layout checks that it is the package's version.
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("amorella [0-9]+\\.[0-9]{2}\\.[0-9]{2}\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
    // Nothing was locked or written on the way.
    EXPECT_TRUE(fs::is_empty(folder_ / "home"));
}

TEST_F(CommandLineAnswerTest, MistakesInTheOptionsAreOneLineOnStderrAndExit2)
{
    // told is the complete stderr text, compared exactly with its line end, so a second message
    // would fail the case.
    struct Case
    {
        std::vector<std::string> args;
        const char *told;
    };
    // In {"--speed", "--root"} the following option must not be taken for the number. "-window-id"
    // with one dash is reported under its two-dash name, and "0x1e0000g" must be refused for its
    // last character, not read as far as the valid digits go.
    const Case cases[] = {
        {{"--speed"}, "amorella: --speed needs a number from 1 to 100\n"},
        {{"--root", "--mode"}, "amorella: --mode needs a number from 0 to 2\n"},
        {{"--speed", "--root"}, "amorella: --speed needs a number from 1 to 100\n"},
        {{"--root", "--bogus"}, "amorella: unknown option --bogus (amorella --help lists them)\n"},
        {{"--window-id"},
         "amorella: --window-id needs a window id (decimal, or hexadecimal after 0x)\n"},
        {{"-window-id", "0x1e0000g"},
         "amorella: --window-id takes a window id (decimal, or "
         "hexadecimal after 0x), not \"0x1e0000g\"\n"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.exitCode, 2) << c.args[0] << ": " << o.err;
        EXPECT_EQ(o.err, c.told);
        EXPECT_EQ(o.out, "");
    }
}

TEST_F(CommandLineAnswerTest, OtherFailuresStayExit1)
{
    // A window the environment names wrongly is no mistake of the command line.
    Outcome o = run({"--root"}, {"XSCREENSAVER_WINDOW=junk"});
    // The wrong value reaches the program through the environment, hence 1 where the same mistake
    // in an option gives 2.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "amorella: XSCREENSAVER_WINDOW is not a window id: junk\n");
    // "/s" asks for the saver whatever follows, and without a display it cannot run.
    o = run({"/s", "--help"});
    EXPECT_EQ(o.exitCode, 1);
    // An empty stdout shows that "--help" after "/s" did not print the usage text.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lineCount(o.err), 1u) << o.err;
    EXPECT_NE(o.err.find("cannot connect to the X display"), std::string::npos) << o.err;
}

} // namespace
