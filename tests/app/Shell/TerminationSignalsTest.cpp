// Ending the session or the starting terminal quits the application on its
// event loop, as the quit command does.
#include <gtest/gtest.h>

#include <csignal>

#include "app/Shell/TerminationSignals.h"
#include "ShellTestSupport.h"

using namespace ZurevEdaveMac;

TEST(TerminationSignals, EachEndsTheApplicationOnTheEventLoopAndTheFormerHandlersComeBack) {
    ZurevEdaveTest::shellApp();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before = {};
        ::sigaction(signal, nullptr, &before);
        int quits = 0;
        {
            TerminationSignals signals([&] { ++quits; });
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(quits, 0) << "nothing runs inside the handler";
            EXPECT_TRUE(ZurevEdaveTest::waitUntil([&] { return quits == 1; })) << signal;
        }
        struct sigaction after = {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << signal;
    }
}
