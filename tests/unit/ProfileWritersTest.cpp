// Profile writes against writers that die half way and against each other: separate
// processes, as the options dialog and a second copy of the program would be.
#include "ScratchFolder.h"
#include "platform/files/FileReplace.h"
#include "platform/files/ProfileFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace amorella;

namespace {

// Each test gets a CONTROL.INI in a folder of its own. The writers are forked processes that find
// it through the same path_, while the checks read it from the parent.
class ProfileWriters : public ::testing::Test
{
protected:
    std::string readText() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Keys come from section S alone. A key that isn't there gives "<missing>", which no writer
    // stores, so a lost key can't pass for a value.
    std::string value(const std::string &key) const
    {
        return GetPrivateProfileString("S", key, "<missing>", 1000, path_);
    }
    int temporaries() const
    {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir_))
            count += IsReplaceTemporary(entry.path().filename().string(), "CONTROL.INI");
        return count;
    }

    // Members are initialised in the order they are declared: path_ is built from dir_, and dir_
    // from scratch_, so this order has to stay.
    test::ScratchFolder scratch_{"amorella-writers"};
    const std::string dir_ = scratch_.path();
    const std::string path_ = dir_ + "/CONTROL.INI";
};

constexpr int Keys = 6;

// "k3" and the like, appended: GCC 12 at -O3 warns falsely on "k" + std::to_string(3).
std::string Numbered(const char *prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

ProfileEntries AllKeys(const std::string &value)
{
    ProfileEntries entries;
    for (int i = 0; i < Keys; ++i)
        entries.emplace_back(Numbered("k", i), value);
    return entries;
}

// Forks a writer that runs body and exits 0, or 1 when a write failed.
pid_t StartWriter(const std::function<bool()> &body)
{
    const pid_t pid = ::fork();
    // The child must leave through _exit: a normal return would carry on with the test in two
    // processes, and the child's ScratchFolder destructor would remove the folder under the
    // parent.
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    return pid;
}

} // namespace

TEST_F(ProfileWriters, KilledWriterLeavesOldOrNewTextAndNoTemporaryAfterTheNextWrite)
{
    constexpr int Runs = 200;
    // Section Other holds a k0 too, so a write that took the key from the wrong section would
    // show. The text stands first in the file, which is why starts_with can check it later.
    const std::string others = "; keep me\n[Other]\nk0=other\n";
    {
        std::ofstream(path_, std::ios::binary) << others;
    }
    ASSERT_TRUE(WritePrivateProfileStrings("S", AllKeys("start"), path_));

    std::mt19937 random(std::random_device{}());
    // The writes take about a millisecond: kill anywhere in the first few.
    std::uniform_int_distribution<int> delayUs(0, 3000);
    std::string old = "start";
    int leftTemporary = 0;
    int newText = 0;
    for (int run = 0; run < Runs; ++run) {
        // The dot closes the run number: "r1" alone would also match "r10.0", a value of run 10.
        const std::string mine = Numbered("r", run) + ".";
        // The loop ends only when a write fails. The child then exits by itself, which the
        // WIFSIGNALED check tells from the kill.
        const pid_t writer = StartWriter([&] {
            for (long generation = 0;; ++generation)
                if (!WritePrivateProfileStrings("S", AllKeys(mine + std::to_string(generation)),
                                                path_))
                    return false;
        });
        ASSERT_GT(writer, 0);
        ::usleep(useconds_t(delayUs(random)));
        ::kill(writer, SIGKILL);
        // Waiting first makes sure the writer is gone, so the file can't change between the checks
        // below.
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, run " << run;

        // One call writes all six keys with one value, so any two that differ mean a half-written
        // text.
        const std::string seen = value("k0");
        for (int i = 1; i < Keys; ++i)
            ASSERT_EQ(value(Numbered("k", i)), seen) << "mixed text, run " << run;
        ASSERT_TRUE(seen == old || seen.starts_with(mine)) << seen << ", run " << run;
        ASSERT_TRUE(readText().starts_with(others)) << "run " << run;
        // Both tallies depend on where the kill fell, so they are printed and not asserted.
        newText += seen != old;
        leftTemporary += temporaries() > 0;

        // This write must succeed despite whatever the killed writer left, and its value is the
        // old text of the next run.
        old = Numbered("p", run);
        ASSERT_TRUE(WritePrivateProfileStrings("S", AllKeys(old), path_));
        ASSERT_EQ(temporaries(), 0) << "run " << run;
    }
    std::cout << Runs << " writers killed: " << newText << " had replaced the text, "
              << leftTemporary << " left a temporary, which the next write removed\n";
}

TEST_F(ProfileWriters, TwoWritersLoseNoUpdate)
{
    constexpr int Writes = 200;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (const std::string name : {"a", "b"}) {
        writers.push_back(StartWriter([&, name] {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) < 0) // both start when the pipe closes
                return false;
            // Each write adds a key of its own and counts in another. A write gives up
            // after waiting 2 s for the lock, which a starved machine can make the other
            // writer hold; like a user pressing OK again, it is tried again.
            for (int i = 1; i <= Writes; ++i) {
                int tries = 0;
                while (!WritePrivateProfileStrings(
                    "S",
                    {{name + ".count", std::to_string(i)}, {name + "." + std::to_string(i), "x"}},
                    path_))
                    if (++tries == 5)
                        return false;
            }
            return true;
        }));
        ASSERT_GT(writers.back(), 0);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }

    int lost = 0;
    for (const std::string name : {"a", "b"}) {
        EXPECT_EQ(value(name + ".count"), std::to_string(Writes)) << name;
        for (int i = 1; i <= Writes; ++i)
            lost += value(name + "." + std::to_string(i)) != "x";
    }
    EXPECT_EQ(lost, 0) << "keys lost of " << 2 * Writes;
    EXPECT_EQ(temporaries(), 0);
}

// What another account can leave as the lock file in a shared folder: a FIFO nobody opens
// the other end of, or a lock it holds for good. The write gives up and says so, in
// bounded time, and the file keeps its text.
TEST_F(ProfileWriters, LockFileOfAnotherKindOrHeldElsewhereFailsTheWrite)
{
    const std::string lock = dir_ + "/.CONTROL.INI.lock";
    const struct
    {
        const char *what;
        std::function<int()> plant; // returns a descriptor to hold meanwhile, or -1
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0666) == 0 ? -1 : -2; }},
        {"a folder", [&] { return ::mkdir(lock.c_str(), 0777) == 0 ? -1 : -2; }},
        {"a lock held by another writer",
         [&] {
             const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
             return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -2;
         }},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(lock);
        ASSERT_TRUE(WritePrivateProfileString("S", "k", "before", path_)) << c.what;
        std::filesystem::remove_all(lock);
        const int held = c.plant();
        ASSERT_NE(held, -2) << c.what;
        // In a child, so that a write that blocks shows as one that did not end.
        const pid_t writer =
            StartWriter([&] { return WritePrivateProfileString("S", "k", "after", path_); });
        int status = 0;
        for (int waited = 0; waited < 100 && ::waitpid(writer, &status, WNOHANG) == 0; ++waited)
            ::usleep(100'000);
        if (::waitpid(writer, &status, WNOHANG) == 0) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, &status, 0);
            ADD_FAILURE() << c.what << ": the write still waits after 10 s";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << c.what << ": the write did not fail";
        }
        EXPECT_EQ(value("k"), "before") << c.what;
        if (held >= 0)
            ::close(held);
    }
}

namespace {

// Hands path to the user nobody, which only root may do; false when we cannot.
bool GiveAway(const std::string &path)
{
    return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

} // namespace

// What another account can do where it reaches the settings: write the folder, own it,
// plant a link to one of the user's own files, own the file. The write refuses, says why,
// and touches nothing; not even a lock file is made.
TEST_F(ProfileWriters, FolderLinkOrFileOfAnotherUserIsNeverWritten)
{
    const std::string victim = dir_ + "/home/.bashrc";
    const std::string settings = dir_ + "/settings";
    const std::string file = settings + "/CONTROL.INI";
    const struct
    {
        const char *what;
        bool needsRoot;
        std::function<bool()> plant; // false when it cannot be made here
        const char *reason;
    } cases[] = {
        {"a folder anyone can write", false, [&] { return ::chmod(settings.c_str(), 0777) == 0; },
         "can be written by other users"},
        {"a sticky shared folder with a link to the user's file", false,
         [&] {
             return ::chmod(settings.c_str(), 01777) == 0 &&
                    ::symlink(victim.c_str(), file.c_str()) == 0;
         },
         "can be written by other users"},
        {"a folder its group can write", false,
         [&] { return ::chmod(settings.c_str(), 0770) == 0; }, "can be written by other users"},
        {"a link to the user's file that another user made", true,
         [&] { return ::symlink(victim.c_str(), file.c_str()) == 0 && GiveAway(file); },
         "is a link that belongs to another user"},
        {"a link of ours into a folder anyone can write", false,
         [&] {
             return ::chmod((dir_ + "/home").c_str(), 0777) == 0 &&
                    ::symlink(victim.c_str(), file.c_str()) == 0;
         },
         "can be written by other users"},
        // Readable by all, so that a root without its file-mode powers can still list it.
        {"a folder of another user", true,
         [&] { return ::chmod(settings.c_str(), 0755) == 0 && GiveAway(settings); },
         "belongs to another user"},
        {"a settings file of another user", true,
         [&] {
             std::ofstream(file) << "[S]\nk=theirs\n";
             return GiveAway(file);
         },
         "belongs to another user"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(dir_ + "/home");
        std::filesystem::remove_all(settings);
        ASSERT_EQ(::mkdir((dir_ + "/home").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(settings.c_str(), 0700), 0);
        std::ofstream(victim) << "# the user's own\n";
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
        if (!c.plant()) {
            ASSERT_TRUE(c.needsRoot) << c.what;
            continue; // cannot be set up without root: the run as root has it
        }
        const auto before = [&] {
            std::vector<std::string> names;
            for (const char *folder : {"/home", "/settings"})
                for (const auto &entry : std::filesystem::directory_iterator(dir_ + folder))
                    names.push_back(entry.path().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> entries = before();
        std::string refusal;
        EXPECT_FALSE(WritePrivateProfileStrings("S", {{"k", "ours"}}, file, &refusal)) << c.what;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.what << ": " << refusal;
        EXPECT_EQ(before(), entries) << c.what << ": something was made or removed";
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "# the user's own\n")
            << c.what;
        struct stat st = {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
    }
}
