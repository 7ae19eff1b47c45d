/*
 * Tests that Connection::Connect, given several addresses for one name, hands over from a silent
 * or refusing address to the next one long before the overall limit. It also tests that Connect
 * ends with a distinct NetError on a deadline, on a cancel signal, on refusal or on an empty list,
 * and that InterleaveFamilies alternates address families. BlackHole endpoints serve as addresses
 * that never answer, and a ScriptedServer sends a greeting. Text turns an address back into
 * printable form so results can be compared as strings.
 */
#include "net/connection.h"

#include "support/black_hole.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <thread>

namespace qova::net {
namespace {

using std::chrono::milliseconds;
using test::BlackHole;
using test::LoopbackAddress;
using test::ScriptedServer;
using test::Step;

// Prints only the IP part, without the port. Any family other than AF_INET6 is read as IPv4.
std::string Text(const SocketAddress& a) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (a.storage.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr, buffer,
                    sizeof buffer);
    } else {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr, buffer,
                    sizeof buffer);
    }
    return buffer;
}

// Case one has three IPv6 and two IPv4 addresses: they alternate starting with IPv6, and the
// leftover ::3 goes last. In case two the first family is IPv4, so it leads and the remaining IPv6
// addresses keep their order. With a single family, the order is unchanged.
TEST(InterleaveFamilies, AlternatesStartingWithTheFirstFamily) {
    struct Case {
        std::vector<const char*> in;
        std::vector<const char*> out;
    } cases[] = {
        {{"::1", "::2", "::3", "127.0.0.1", "127.0.0.2"},
         {"::1", "127.0.0.1", "::2", "127.0.0.2", "::3"}},
        {{"127.0.0.1", "::1", "::2"}, {"127.0.0.1", "::1", "::2"}},
        {{"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "127.0.0.2"}},
    };
    for (const auto& c : cases) {
        std::vector<SocketAddress> in;
        for (const char* host : c.in) {
            in.push_back(LoopbackAddress(host, 25));
        }
        std::vector<std::string> out;
        for (const SocketAddress& a : InterleaveFamilies(in)) {
            out.push_back(Text(a));
        }
        // Streaming the first input names the failing case in the message.
        EXPECT_EQ(out, std::vector<std::string>(c.out.begin(), c.out.end())) << c.in.front();
    }
}

// Starts a server with no steps only to learn a port the system handed out, then stops it, so the
// "refused" cases connect to a port with no listener.
int ClosedPort() {
    ScriptedServer gone({});
    int port = gone.Port();
    gone.Stop();
    return port;
}

// A name whose first address drops every packet must not cost the whole
// connect limit: the second address is tried while the first is still silent.
TEST(ConnectionRace, SilentOrRefusedFirstAddressHandsOverQuickly) {
    BlackHole silentV6;
    BlackHole silentV4(false);
    ASSERT_TRUE(silentV6.Ready());
    ASSERT_TRUE(silentV4.Ready());
    ScriptedServer server({Step::Send("220 hi\r\n")});
    const SocketAddress good = LoopbackAddress("127.0.0.1", server.Port());
    struct Case {
        const char* name;
        std::vector<SocketAddress> addresses;
    } cases[] = {
        {"black-holed IPv6, then IPv4", {silentV6.Address(), good}},
        {"two silent addresses of one family, then a good one",
         {silentV4.Address(), silentV4.Address(), good}},
        {"refused, then good", {LoopbackAddress("127.0.0.1", ClosedPort()), good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        auto start = SteadyClock::now();
        ASSERT_EQ(connection.Connect(c.addresses, Deadline::In(milliseconds(15000))),
                  NetError::None);
        // Far below the 15 s limit the first attempt alone would have used up.
        EXPECT_LT(SteadyClock::now() - start, milliseconds(3000));
        char buffer[16];
        IoResult got = connection.Receive(buffer, sizeof buffer, Deadline::In(milliseconds(2000)));
        EXPECT_EQ(std::string(buffer, got.bytes), "220 hi\r\n");
        SocketAddress local;
        ASSERT_TRUE(connection.LocalAddress(local));
        EXPECT_EQ(Text(local), "127.0.0.1");
    }
}

// One Connection is reused across four failed attempts. A timeout must leave it closed, and the
// later calls must still report their own errors.
TEST(ConnectionRace, EndsAtTheDeadlineOrTheCancelSignal) {
    BlackHole silent;
    ASSERT_TRUE(silent.Ready());
    Connection connection;
    EXPECT_EQ(connection.Connect({silent.Address()}, Deadline::In(milliseconds(300))),
              NetError::Timeout);
    EXPECT_FALSE(connection.IsOpen());

    CancelSignal cancel;
    // Raising the signal 100 ms in ends a connect that would otherwise wait on two silent
    // addresses for up to 10 s.
    std::thread raiser([&] {
        std::this_thread::sleep_for(milliseconds(100));
        cancel.Raise();
    });
    EXPECT_EQ(connection.Connect({silent.Address(), silent.Address()},
                                 Deadline::In(milliseconds(10000)), &cancel),
              NetError::Cancelled);
    // Joined before the test goes on, so the thread's reference to cancel never outlives it.
    raiser.join();

    EXPECT_EQ(connection.Connect({LoopbackAddress("127.0.0.1", ClosedPort())},
                                 Deadline::In(milliseconds(2000))),
              NetError::Refused);
    // An empty address list fails at once as BadAddress rather than waiting for the deadline.
    EXPECT_EQ(connection.Connect({}, Deadline::In(milliseconds(2000))), NetError::BadAddress);
}

} // namespace
} // namespace qova::net
