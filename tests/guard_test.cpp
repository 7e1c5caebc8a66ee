// The network guard alone: which addresses it refuses however written, the
// requests it understands, and the proxy between a client and servers on
// loopback (127.0.0.1 allowed, 127.0.0.2 the forbidden one).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AddressRules.h"
#include "GuardProxy.h"

namespace {

using guard::AddressRules;
using guard::GuardProxy;

// Parses a network for a test's rules. When parsing fails it records a test failure with the
// parser's own error, then returns a value-initialised Network so the caller can go on instead of
// stopping.
guard::Network NetworkOf(const char* text)
{
    const auto parsed = guard::ParseNetwork(text);
    EXPECT_TRUE(parsed.network) << text << ": " << parsed.error;
    return parsed.network.value_or(guard::Network{});
}

// Returns the rules' refusal text, or "" when the address may be reached. Text that is not an
// address gives "unparsed", which matches no expected refusal, so a parse failure also fails the
// caller's comparison.
std::string RefusalOf(const AddressRules& rules, const char* text)
{
    const auto address = guard::ParseAddress(text);
    EXPECT_TRUE(address) << text;
    return address ? rules.refusal(*address).value_or("") : "unparsed";
}

TEST(AddressRules, RefusesInsideAddressesHoweverWritten)
{
    const AddressRules rules;
    const struct {
        const char* address;
        const char* refusal;  // empty: reachable
    } cases[] = {
        {"93.184.216.34", ""},
        {"2606:2800:220:1:248:1893:25c8:1946", ""},
        {"127.0.0.2", "127.0.0.2 is a loopback address"},
        {"::1", "::1 is a loopback address"},
        {"::ffff:127.0.0.1", "127.0.0.1 is a loopback address"},
        {"::127.0.0.1", "::127.0.0.1 carries 127.0.0.1, a loopback address"},
        {"2002:7f00:2::", "2002:7f00:2:: carries 127.0.0.2, a loopback address"},
        {"64:ff9b::a9fe:a9fe", "64:ff9b::a9fe:a9fe carries 169.254.169.254, a link-local address"},
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2",  // Teredo: its client is the second address
         "2001:0:4136:e378:8000:63bf:3fff:fdd2 carries 192.0.2.45, a documentation address"},
        {"2001:0:a00:1::", "2001:0:a00:1:: carries 10.0.0.1, a private address"},
        {"2001:0:4136:e378::ff00:fffd", "2001:0:4136:e378::ff00:fffd carries 0.255.0.2, an unspecified address"},
        {"0.0.0.0", "0.0.0.0 is an unspecified address"},
        {"::", ":: is an unspecified address"},
        {"10.20.30.40", "10.20.30.40 is a private address"},
        {"172.31.255.255", "172.31.255.255 is a private address"},
        {"172.32.0.1", ""},
        {"192.168.1.1", "192.168.1.1 is a private address"},
        {"100.64.0.1", "100.64.0.1 is a carrier-grade NAT address"},
        {"100.128.0.1", ""},
        {"169.254.169.254", "169.254.169.254 is a link-local address"},
        {"fe80::1", "fe80::1 is a link-local address"},
        {"fd00:ec2::254", "fd00:ec2::254 is a unique-local address"},
        {"224.0.0.251", "224.0.0.251 is a multicast address"},
        {"ff02::1", "ff02::1 is a multicast address"},
        {"255.255.255.255", "255.255.255.255 is a reserved address"},
        {"198.19.0.1", "198.19.0.1 is a reserved address"},
        {"192.0.2.1", "192.0.2.1 is a documentation address"},
        {"2001:db8::1", "2001:db8::1 is a documentation address"},
    };
    // Each case is streamed with its address, so a failure names the one that differs.
    for (const auto& one : cases)
        EXPECT_EQ(RefusalOf(rules, one.address), one.refusal) << one.address;
}

TEST(AddressRules, AllowedNetworksOpenDefaultsAndDeniedOnesAlwaysWin)
{
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    rules.allow(NetworkOf("10.0.0.0/8"));
    rules.deny(NetworkOf("10.1.0.0/16"));
    rules.deny(NetworkOf("93.184.216.0/24"));
    rules.denyOwn(*guard::ParseAddress("192.0.2.50"));
    rules.denyOwn(*guard::ParseAddress("8.8.4.4"));
    EXPECT_EQ(RefusalOf(rules, "127.0.0.1"), "");
    EXPECT_EQ(RefusalOf(rules, "::ffff:127.0.0.1"), "");
    EXPECT_EQ(RefusalOf(rules, "127.0.0.2"), "127.0.0.2 is a loopback address");
    EXPECT_EQ(RefusalOf(rules, "::1"), "::1 is a loopback address");
    rules.allow(NetworkOf("::1/128"));  // IPv6's own loopback, not 0.0.0.1 written the old way
    EXPECT_EQ(RefusalOf(rules, "::1"), "");
    EXPECT_EQ(RefusalOf(rules, "::127.0.0.2"), "::127.0.0.2 carries 127.0.0.2, a loopback address");
    EXPECT_EQ(RefusalOf(rules, "10.2.3.4"), "");
    EXPECT_EQ(RefusalOf(rules, "10.1.3.4"), "10.1.3.4 is in a denied network");
    EXPECT_EQ(RefusalOf(rules, "93.184.216.34"), "93.184.216.34 is in a denied network");
    EXPECT_EQ(RefusalOf(rules, "2002:5db8:d822::"), "2002:5db8:d822:: carries 93.184.216.34, in a denied network");
    EXPECT_EQ(RefusalOf(rules, "8.8.4.4"), "8.8.4.4 is one of this machine's addresses");
}

TEST(AddressRules, NetworksAsWritten)
{
    EXPECT_EQ(NetworkOf("10.1.2.3/8").base.text(), "10.0.0.0");
    EXPECT_EQ(NetworkOf("10.1.2.3/8").prefix, 104);
    EXPECT_EQ(NetworkOf("fe80::1/10").base.text(), "fe80::");
    EXPECT_EQ(NetworkOf("127.0.0.1").prefix, 128);
    EXPECT_EQ(NetworkOf("0.0.0.0/0").prefix, 96);
    for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "localhost",
                            "0x7f.1", "[::1]", "10.0.0.0/8/8"}) {
        const auto parsed = guard::ParseNetwork(bad);
        EXPECT_FALSE(parsed.network) << bad;
        EXPECT_FALSE(parsed.error.empty()) << bad;
    }
}

// An absolute-form target is split into host and port. The host keeps the case it was written in,
// "Example.org" here. Proxy-Connection and Proxy-Authorization are taken out; the latter gives the
// client, expected to read as "key". The request is rewritten to origin form, with "Connection:
// close" added last.
TEST(GuardProxy, ReadsRequestsAndDropsWhatIsTheProxys)
{
    using namespace std::string_view_literals;
    const auto plain = GuardProxy::ParseRequest("GET HTTP://Example.org:8080/a?b HTTP/1.1\r\nHost: example.org\r\n"
                                                "Proxy-Connection: keep-alive\r\nProxy-Authorization: Basic "
                                                "a2Vsdm9yYTprZXk=\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(plain.request);
    EXPECT_EQ(plain.request->host, "Example.org");
    EXPECT_EQ(plain.request->port, 8080);
    EXPECT_EQ(plain.request->client, "key");
    EXPECT_EQ(plain.request->originForm,
              "GET /a?b HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // A CONNECT target in brackets gives the bare IPv6 host, without the brackets.
    const auto tunnel = GuardProxy::ParseRequest("CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n");
    ASSERT_TRUE(tunnel.request);
    EXPECT_TRUE(tunnel.request->tunnel);
    EXPECT_EQ(tunnel.request->host, "::1");
    EXPECT_EQ(tunnel.request->port, 443);
    // A target with no path is sent as "/", and no Host header is added when the client sent none.
    EXPECT_EQ(GuardProxy::ParseRequest("GET http://a.test HTTP/1.1\r\n\r\n").request->originForm,
              "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");

    // bodyLength comes from Content-Length and is empty when the head has none.
    EXPECT_EQ(GuardProxy::ParseRequest("POST http://a.test/ HTTP/1.1\r\nContent-Length: 12\r\n\r\n").request->bodyLength,
              12u);
    EXPECT_FALSE(GuardProxy::ParseRequest("GET http://a.test/ HTTP/1.1\r\n\r\n").request->bodyLength);

    // Each head must give no request and exactly this status: 411 for a chunked body, 403 for a
    // scheme other than http or a relative target, and 400 for anything malformed. The entry with
    // an embedded NUL needs the sv literal; as a plain char pointer it would end at the NUL.
    const struct {
        std::string_view head;
        int status;
    } refused[] = {
        // A body whose end only its own encoding tells: the proxy carries
        // one request a connection, and must know where it ends.
        {"POST http://a.test/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"POST http://a.test/ HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST http://a.test/ HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET ftp://a.test/ HTTP/1.1\r\n\r\n", 403},
        {"GET file:///etc/passwd HTTP/1.1\r\n\r\n", 403},
        {"GET /relative HTTP/1.1\r\n\r\n", 403},
        {"GET http://user@a.test/ HTTP/1.1\r\n\r\n", 400},
        {"GET http://a.test:0/ HTTP/1.1\r\n\r\n", 400},
        {"GET http://a.test:65536/ HTTP/1.1\r\n\r\n", 400},
        {"CONNECT a.test HTTP/1.1\r\n\r\n", 400},
        {"CONNECT [::1 HTTP/1.1\r\n\r\n", 400},
        {"GET http://a%2e.test/ HTTP/1.1\r\n\r\n", 400},
        {"GET http://a.test/ SPDY/3\r\n\r\n", 400},
        {"GET http://a.test/ HTTP/1.1\r\nno colon\r\n\r\n", 400},
        {"GET http://a.test/ HTTP/1.1\r\nProxy-Authorization : Basic a2Vsdm9yYTprZXk=\r\n\r\n", 400},
        {"GET http://a.test/ HTTP/1.1\r\nX-A: b\nProxy-Authorization: Basic a2Vsdm9yYTprZXk=\r\n\r\n", 400},
        {"GET http://a.test/\nProxy-Authorization:_Basic_a2Vsdm9yYTprZXk= HTTP/1.1\r\n\r\n", 400},
        {"GET\nProxy-Authorization:_Basic_a2Vsdm9yYTprZXk= http://a.test/ HTTP/1.1\r\n\r\n", 400},
        {"GET http://a.test/ HTTP/1.1\nProxy-Authorization:_Basic_a2Vsdm9yYTprZXk=\r\n\r\n", 400},
        // Found by the fuzzer: a name the proxy would not take for its own,
        // which a lenient server could.
        {"GET http://a.test/ HTTP/1.1\r\nProxy-Authorization\0: Basic a2Vsdm9yYTprZXk=\r\n\r\n"sv, 400},
        {"GARBAGE\r\n\r\n", 400},
    };
    // The head is streamed on failure, so the case is named.
    for (const auto& one : refused) {
        const auto parsed = GuardProxy::ParseRequest(one.head);
        EXPECT_FALSE(parsed.request) << one.head;
        EXPECT_EQ(parsed.status, one.status) << one.head;
    }
}

// A socket listening on a free port of host (IPv4); its port in port.
int ListeningOn(const char* host, int& port)
{
    // The address's port stays 0, so the kernel chooses a free port, and getsockname reads it back
    // into port. SOCK_CLOEXEC keeps the socket from being inherited across exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(fd, 16);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A connection to port of 127.0.0.1 that waits at most 5 s for what comes:
// a tunnel to a server that waits for us would otherwise never end.
int ConnectTo(int port)
{
    // SO_RCVTIMEO makes a blocked recv fail after 5 s. That is what ends the read loops in
    // ThroughProxy and ReceivedUntilEnd when the far side never closes.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

// A server on host that answers every connection with its name, and counts
// them.
class CountingServer {
public:
    // The thread polls with a 50 ms timeout, so stop_ is seen at least that often. Each accepted
    // connection is counted before anything is read. It gets one recv of at most 4096 bytes, kept
    // in request_ (only the latest connection's), then the "served" reply and a close. The 2 s
    // receive timeout means a connection that sends nothing is still answered, after 2 s.
    explicit CountingServer(const char* host) : fd_(ListeningOn(host, port_))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (poll(&waiting, 1, 50) != 1)
                    continue;
                const int client = accept(fd_, nullptr, nullptr);
                ++hits_;
                const timeval patience{2, 0};
                setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
                char buffer[4096];
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                request_ = got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nserved";
                send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                close(client);
            }
        });
    }
    // Joining waits at most one poll timeout, plus any connection being served. The listening
    // socket is closed only after that, so the thread never polls a closed descriptor.
    ~CountingServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    int hits() const { return hits_; }
    std::string request() const { return request_; }

private:
    int port_ = 0;  // before fd_, which sets it
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> hits_{0};
    std::string request_;
    std::thread thread_;
};

// Sends request through the proxy and answers all it got back.
std::string ThroughProxy(int proxyPort, const std::string& request)
{
    // Reads until the proxy closes the connection, or until ConnectTo's 5 s receive timeout makes
    // recv fail.
    const int fd = ConnectTo(proxyPort);
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, std::size_t(got));
    close(fd);
    return reply;
}

// Each 3 bytes give 4 characters, and the test i + j <= size pads a short last group. "kelvora:"
// plus 32 digits is 40 bytes, 13 groups of 3 with 1 byte left. For that byte, j = 0 and 1 give
// characters and j = 2 and 3 give '=', so there are 56 characters in all.
std::string Authorization(const std::string& key)
{
    // Basic base64("kelvora:" + key), for keys of 32 hex digits.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string pair = "kelvora:" + key;
    std::string encoded;
    for (std::size_t i = 0; i < pair.size(); i += 3) {
        std::uint32_t bits = std::uint32_t(static_cast<unsigned char>(pair[i])) << 16;
        if (i + 1 < pair.size())
            bits |= std::uint32_t(static_cast<unsigned char>(pair[i + 1])) << 8;
        if (i + 2 < pair.size())
            bits |= static_cast<unsigned char>(pair[i + 2]);
        for (std::size_t j = 0; j < 4; ++j)
            encoded.push_back(i + j <= pair.size() ? kAlphabet[(bits >> (18 - 6 * j)) & 63] : '=');
    }
    return "Proxy-Authorization: Basic " + encoded + "\r\n";
}

// ::1 is allowed as well, so "localhost" is served whichever address it resolves to. Only the two
// requests with a known key reach the allowed server. A missing key and an unknown key of 32 zeros
// both get 407 and leave hits at 2.
TEST(GuardProxy, ConnectsOnlyWhereAllowedAndOnlyForItsClients)
{
    CountingServer allowed("127.0.0.1");
    CountingServer forbidden("127.0.0.2");
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    rules.allow(NetworkOf("::1/128"));  // localhost, where the system names it so too
    GuardProxy proxy(rules);
    const std::string key = proxy.newClient();
    const std::string as = Authorization(key);
    const auto get = [&](const std::string& host, int port, const std::string& auth) {
        return ThroughProxy(proxy.port(), "GET http://" + host + ":" + std::to_string(port) +
                                              "/x HTTP/1.1\r\nHost: h\r\n" + auth + "\r\n");
    };

    EXPECT_NE(get("127.0.0.1", allowed.port(), as).find("served"), std::string::npos);
    EXPECT_EQ(allowed.request(), "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_NE(get("localhost", allowed.port(), as).find("served"), std::string::npos);

    EXPECT_NE(get("127.0.0.1", allowed.port(), "").find("407"), std::string::npos);
    EXPECT_NE(get("127.0.0.1", allowed.port(), Authorization(std::string(32, '0'))).find("407"), std::string::npos);
    EXPECT_EQ(allowed.hits(), 2);

    for (const std::string host :
         {"127.0.0.2", "2130706434", "0x7f.0.0.2", "0177.0.0.2", "127.2", "[::ffff:127.0.0.2]"})
        EXPECT_NE(get(host, forbidden.port(), as).find("Kelvora-Refused: 127.0.0.2 is a loopback address"),
                  std::string::npos)
            << host;
    // A refused tunnel answers 403 at the start of the reply and never connects to its target.
    const std::string tunnel = ThroughProxy(proxy.port(), "CONNECT 127.0.0.2:" + std::to_string(forbidden.port()) +
                                                              " HTTP/1.1\r\n" + as + "\r\n");
    EXPECT_EQ(tunnel.rfind("HTTP/1.1 403", 0), 0u);
    EXPECT_EQ(forbidden.hits(), 0);

    const guard::Refusals refusals = proxy.refusalsOf(key);
    EXPECT_EQ(refusals.count, 7);
    EXPECT_EQ(refusals.first, "http://127.0.0.2:" + std::to_string(forbidden.port()) +
                                  ": 127.0.0.2 is a loopback address");
    // beginAgain clears this client's refusals. forgetClient below makes its key unknown, so it
    // gets 407 and the server's count stays 2.
    proxy.beginAgain(key);
    EXPECT_EQ(proxy.refusalsOf(key).count, 0);
    // A browser gone takes its key with it.
    proxy.forgetClient(key);
    EXPECT_NE(get("127.0.0.1", allowed.port(), as).find("407"), std::string::npos);
    EXPECT_EQ(allowed.hits(), 2);
}

// What the proxy could not reach is its client's to know: the engine
// sees only a 502.
TEST(GuardProxy, NamesWhatItCannotReach)
{
    // The proxy answers a failed connection with a plain 502. The reason is kept for the client's
    // key, and it is not counted as a refusal.
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    GuardProxy proxy(rules);
    const std::string key = proxy.newClient();
    // A port found by a server that is then destroyed, so nothing listens on it when the request
    // is made.
    int closed = 0;
    {
        CountingServer gone("127.0.0.1");
        closed = gone.port();
    }
    const std::string target = "http://127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(ThroughProxy(proxy.port(), "GET " + target + "/ HTTP/1.1\r\n" + Authorization(key) + "\r\n")
                  .rfind("HTTP/1.1 502", 0),
              0u);
    const std::optional<guard::Unreachable> unreachable = proxy.unreachableOf(key);
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->target, target);
    EXPECT_EQ(unreachable->reason, "cannot connect to " + target + ": Connection refused");
    EXPECT_EQ(proxy.refusalsOf(key).count, 0);
    // beginAgain clears what could not be reached, as it clears refusals.
    proxy.beginAgain(key);
    EXPECT_FALSE(proxy.unreachableOf(key));
}

// Stopping ends every connection at once, one that has sent only part of its
// request too, which would otherwise be waited for 30 s.
TEST(GuardProxy, StopsWhateverItsConnectionsWaitFor)
{
    // Held by a unique_ptr so that reset() runs the proxy's destructor at a moment the test
    // chooses and times.
    auto proxy = std::make_unique<GuardProxy>(AddressRules());
    const int fd = ConnectTo(proxy->port());
    // Sends 11 bytes, part of a head, so the proxy is left waiting for the rest.
    send(fd, "GET http://", 11, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // taken, and its head waited for
    const auto stopping = std::chrono::steady_clock::now();
    proxy.reset();
    // Under 10 s is well below the 30 s the unfinished head would otherwise be waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
    close(fd);
}

// A server on 127.0.0.1 that keeps each connection open and answers every
// request on it, keeping all it was sent.
class KeptAliveServer {
public:
    // Polls the listening socket and the current client together. While client is -1, poll ignores
    // that entry. Every read is appended under the mutex and answered with a keep-alive reply, so
    // a second request on the same connection would appear in received(). A read of 0 bytes or an
    // error closes the client.
    KeptAliveServer() : fd_(ListeningOn("127.0.0.1", port_))
    {
        thread_ = std::thread([this] {
            int client = -1;
            while (!stop_) {
                pollfd waiting[2] = {{fd_, POLLIN, 0}, {client, POLLIN, 0}};
                if (poll(waiting, 2, 50) < 1)
                    continue;
                if (waiting[0].revents)
                    client = accept(fd_, nullptr, nullptr);
                if (!waiting[1].revents)
                    continue;
                char buffer[4096];
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    close(std::exchange(client, -1));
                    continue;
                }
                const std::lock_guard lock(mutex_);
                received_.append(buffer, std::size_t(got));
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
                send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            if (client >= 0)
                close(client);
        });
    }
    // stop_ is set before the join so the loop ends within one poll timeout.
    ~KeptAliveServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    std::string received() const
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    int port_ = 0;  // before fd_, which sets it
    int fd_;
    std::atomic<bool> stop_{false};
    // Mutable so that the const received() can lock it.
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// What fd receives until it ends, or until nothing comes for 5 s.
std::string ReceivedUntilEnd(int fd)
{
    // Ends when the peer closes, or when ConnectTo's 5 s receive timeout makes recv fail.
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, std::size_t(got));
    return reply;
}

// The engine keeps a connection to the proxy alive: a second request on it
// must not reach the server (nor its key with it), whatever the server does
// with the first one's "Connection: close".
TEST(GuardProxy, CarriesOneRequestAConnection)
{
    // The POST carries a 4-byte body after its head. The proxy must forward it and strip
    // Proxy-Connection and the key.
    KeptAliveServer server;
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    GuardProxy proxy(rules);
    const std::string as = Authorization(proxy.newClient());
    const std::string target = "http://127.0.0.1:" + std::to_string(server.port());
    const int fd = ConnectTo(proxy.port());
    const std::string post = "POST " + target + "/form HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n" + as +
                             "Proxy-Connection: keep-alive\r\n\r\nbody";
    send(fd, post.data(), post.size(), MSG_NOSIGNAL);
    char answer[256];
    // Waiting for the first answer makes sure the POST is finished before the second request is
    // sent.
    ASSERT_GT(recv(fd, answer, sizeof answer, 0), 0);
    const std::string second = "GET " + target + "/again HTTP/1.1\r\nHost: h\r\n" + as + "\r\n";
    send(fd, second.data(), second.size(), MSG_NOSIGNAL);
    ReceivedUntilEnd(fd);  // the proxy ends the connection instead
    close(fd);
    // An exact comparison: had the second request, or a key, reached the server, received() would
    // hold more.
    EXPECT_EQ(server.received(), "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody");
}

// A relay where nothing moves ends; a client has only so many at once.
TEST(GuardProxy, BoundsWhatItsRelaysHold)
{
    KeptAliveServer server;
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    // Three tunnels are opened with these values, and a fourth is expected to get 503.
    GuardProxy proxy(rules, {std::chrono::milliseconds(300), std::chrono::milliseconds(100), 3});
    const std::string as = Authorization(proxy.newClient());
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\n" + as + "\r\n";
    std::vector<int> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(ConnectTo(proxy.port()));
        send(open.back(), tunnel.data(), tunnel.size(), MSG_NOSIGNAL);
    }
    // Reading each tunnel's answer ensures all three are open before the fourth is tried.
    for (const int fd : open) {
        char established[64];
        EXPECT_GT(recv(fd, established, sizeof established, 0), 0);
    }
    const std::string fourth = ThroughProxy(proxy.port(), tunnel);
    EXPECT_EQ(fourth.rfind("HTTP/1.1 503", 0), 0u) << fourth;
    // Nothing moves in the tunnels: they end at the idle limit, not at the
    // 5 s the test waits.
    const auto waited = std::chrono::steady_clock::now();
    // Nothing is sent through the tunnels, so only the proxy can end them. Each yields an empty
    // read after its established answer.
    for (const int fd : open) {
        EXPECT_EQ(ReceivedUntilEnd(fd), "");
        close(fd);
    }
    // Under 3 s, while ConnectTo's receive timeout alone would take 5 s for each tunnel.
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(3));
    // Their places are free again.
    const int fd = ConnectTo(proxy.port());
    send(fd, tunnel.data(), tunnel.size(), MSG_NOSIGNAL);
    char established[64];
    const ssize_t got = recv(fd, established, sizeof established, 0);
    // got is -1 when recv fails; clamping it to 0 keeps the string's size from becoming huge.
    EXPECT_EQ(std::string(established, std::size_t(std::max<ssize_t>(got, 0))).rfind("HTTP/1.1 200", 0), 0u);
    close(fd);
}

// The bytes after the CONNECT head come in the same send. They must reach the server once the
// tunnel is made, and the server's "served" must come back through it.
TEST(GuardProxy, TunnelsBothWays)
{
    CountingServer allowed("127.0.0.1");
    AddressRules rules;
    rules.allow(NetworkOf("127.0.0.1/32"));
    GuardProxy proxy(rules);
    const std::string reply =
        ThroughProxy(proxy.port(), "CONNECT 127.0.0.1:" + std::to_string(allowed.port()) + " HTTP/1.1\r\n" +
                                       Authorization(proxy.newClient()) + "\r\nhello through");
    // The established answer comes first, before any byte from the server.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 Connection established\r\n\r\n", 0), 0u);
    EXPECT_NE(reply.find("served"), std::string::npos);
    // The server's single recv sees only what followed the head, so the head itself was not passed
    // on.
    EXPECT_EQ(allowed.request(), "hello through");
}

}  // namespace
