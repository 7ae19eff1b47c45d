#include "engine/episode_lock.h"
#include "net/deadline.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace qova {
namespace {

using std::chrono::milliseconds;

TEST(EpisodeLock, OneHolderPerAddressAcrossProcesses) {
    test::TempDir dir;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EpisodeLock held(dir.Path(), "http://site/", milliseconds(0));
        char c = held.Held() ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // The same section in other letter case is the same episode; another
    // address is not.
    EXPECT_FALSE(EpisodeLock(dir.Path(), "HTTP://SITE/", milliseconds(100)).Held());
    EXPECT_TRUE(EpisodeLock(dir.Path(), "http://other/", milliseconds(0)).Held());

    // A stopping program does not wait out another monitor's mail.
    net::CancelSignal stop;
    stop.Raise();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(EpisodeLock(dir.Path(), "http://site/", std::chrono::minutes(1), &stop).Held());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Let go when the holder ends, and taken by a waiter at once.
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    EpisodeLock waiter(dir.Path(), "http://site/", milliseconds(5000));
    EXPECT_TRUE(waiter.Held());
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EpisodeLock, PathIsFixedLengthWhateverTheAddress) {
    EXPECT_EQ(EpisodeLock::PathFor("/f", "http://a/"), EpisodeLock::PathFor("/f", "HTTP://A/"));
    EXPECT_NE(EpisodeLock::PathFor("/f", "http://a/"), EpisodeLock::PathFor("/f", "http://b/"));
    EXPECT_EQ(EpisodeLock::PathFor("/f", std::string("../\n\0x", 6)).size(),
              EpisodeLock::PathFor("/f", "x").size());
    EXPECT_FALSE(EpisodeLock("", "http://a/", milliseconds(0)).Held());
}

} // namespace
} // namespace qova
