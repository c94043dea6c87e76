/*
 * Passes the writing end of a pipe to the sleep lock through XSS_SLEEP_LOCK_FD and learns from the
 * reading end whether the lock has closed it. The held descriptor is process-wide state, so the
 * first test ends with it released. The second feeds in values that must be refused, each of which
 * still has to vanish from the environment.
 */
#include "platform/lock/SleepLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace amorella;

namespace {

// Whether the reading end sees the end of the pipe: no writer holds it any longer.
bool WriterGone(int reader)
{
    char byte = 0;
    // With a writer still open, a blocking read would hang; this way it returns -1, and only 0
    // means end of file.
    fcntl(reader, F_SETFL, O_NONBLOCK);
    return read(reader, &byte, 1) == 0;
}

} // namespace

TEST(SleepLockTest, TakenOutOfTheEnvironmentAndClosedOnRelease)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    setenv("XSS_SLEEP_LOCK_FD", std::to_string(fds[1]).c_str(), 1);
    EXPECT_EQ(TakeSleepLock(), fds[1]);
    EXPECT_EQ(std::getenv("XSS_SLEEP_LOCK_FD"), nullptr);
    EXPECT_EQ(SleepLockDescriptor(), fds[1]);
    EXPECT_TRUE(fcntl(fds[1], F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(WriterGone(fds[0]));
    ReleaseSleepLock();
    EXPECT_EQ(SleepLockDescriptor(), -1);
    EXPECT_TRUE(WriterGone(fds[0]));
    ReleaseSleepLock();
    close(fds[0]);
}

TEST(SleepLockTest, OnlyAnOpenDescriptorAboveTheStandardOnes)
{
    // A number that was valid a moment ago and now names nothing open.
    const int closed = dup(0);
    close(closed);
    for (const std::string &text : std::vector<std::string>{
             "", "abc", "4x", " 5", "-1", "0", "1", "2", std::to_string(closed), "99999999999"}) {
        setenv("XSS_SLEEP_LOCK_FD", text.c_str(), 1);
        EXPECT_EQ(TakeSleepLock(), -1) << "'" << text << "'";
        EXPECT_EQ(std::getenv("XSS_SLEEP_LOCK_FD"), nullptr) << "'" << text << "'";
    }
    // Refusing "1" and "2" must not have closed them.
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}
