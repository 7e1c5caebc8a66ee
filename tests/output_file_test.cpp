// Termination signals held while files are written, one thread or several.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "OutputFile.h"

namespace {

std::atomic<int> gHangups{0};

class DeferredTerminationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction count = {};
        count.sa_handler = [](int) { ++gHangups; };
        sigemptyset(&count.sa_mask);
        sigaction(SIGHUP, &count, &before_);
        gHangups = 0;
    }
    void TearDown() override { sigaction(SIGHUP, &before_, nullptr); }

private:
    struct sigaction before_ = {};
};

}  // namespace

TEST_F(DeferredTerminationTest, ASignalWaitsForTheLastDeferralThenComesOnce)
{
    {
        const headless::DeferredTermination writing;
        {
            const headless::DeferredTermination alsoWriting;
            raise(SIGHUP);
        }
        EXPECT_EQ(gHangups, 0);  // the other still writes
    }
    EXPECT_EQ(gHangups, 1);
    { const headless::DeferredTermination again; }
    EXPECT_EQ(gHangups, 1);  // not raised a second time
    raise(SIGHUP);
    EXPECT_EQ(gHangups, 2);  // the program's own handling is back
}
