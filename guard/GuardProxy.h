#pragma once

// A forwarding proxy on loopback that every connection of the pages goes
// through: it resolves a host once, refuses it when any of its addresses is
// refused, and connects to exactly the address it checked, so that neither
// a redirect, a frame, a script nor a name that resolves anew can reach
// another. Only the clients it made may use it (they answer its challenge
// with their key), and each one's refusals are counted apart.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AddressRules.h"

namespace guard {

// The addresses of this machine's interfaces.
std::vector<Address> MachineAddresses();

struct Refusals {
    int count = 0;
    std::string first;  // "http://inside.test/: 127.0.0.2 is a loopback address"
    std::string firstTarget;  // host:port of the first
    std::string firstReason;  // "127.0.0.2 is a loopback address"
};

// A target the proxy could not reach of itself: its name did not resolve or
// its address did not answer. The engine sees only the proxy's 502.
struct Unreachable {
    std::string target;  // as Refusals::firstTarget
    std::string reason;  // "cannot connect to http://127.0.0.1:9: Connection refused"
};

// What the proxy lets its connections hold.
struct ProxyLimits {
    // A relay that moves nothing for this long ends; once one side has
    // ended, the other has a shorter while to finish.
    std::chrono::milliseconds idle{60000};
    std::chrono::milliseconds halfClosedIdle{10000};
    // Connections of one client at once: past the engine's own pools,
    // only a page that opens hundreds (of WebSockets, say) reaches it.
    int connectionsPerClient = 64;
};

class GuardProxy {
public:
    // Listens on a free port of 127.0.0.1. Throws std::runtime_error.
    explicit GuardProxy(AddressRules rules, ProxyLimits limits = {});
    ~GuardProxy();  // ends every connection
    GuardProxy(const GuardProxy&) = delete;
    GuardProxy& operator=(const GuardProxy&) = delete;

    int port() const { return port_; }

    // A new client's key, the password it answers the challenge with.
    std::string newClient();
    // The client is gone: its key is taken no more, and what was kept of it
    // goes.
    void forgetClient(const std::string& client);
    // The refusals made for the client since it began, or since last asked
    // to begin again.
    Refusals refusalsOf(const std::string& client) const;
    // The first target the proxy could not reach for the client since then.
    std::optional<Unreachable> unreachableOf(const std::string& client) const;
    void beginAgain(const std::string& client);

    // The proxy's reply to a request head, for the target it names. Pure,
    // apart from resolving the host; public for the tests and the fuzzer.
    struct Request {
        std::string method;
        std::string host;  // without brackets
        std::uint16_t port = 0;
        std::string originForm;  // the head to send on (absolute form only)
        std::string client;      // the key it was asked with, if any
        bool tunnel = false;     // CONNECT
        std::optional<std::uint64_t> bodyLength;  // of a request that says
    };
    // The request in head (up to and with its blank line), or why it is
    // none, as a status line's reason.
    struct Parsed {
        std::optional<Request> request;
        int status = 0;  // of the refusal: 400, 405 ...
        std::string reason;
    };
    static Parsed ParseRequest(std::string_view head);

    // How refusals name what they refused: "http://10.0.0.1:80", an address
    // however written in its one form ("https://127.0.0.2:443" for
    // [::ffff:7f00:2]).
    static std::string TargetName(bool secure, const std::string& host, int port);

private:
    struct Connection;
    void acceptLoop();
    void serve(int client);
    void refuse(const std::string& client, const std::string& target, const std::string& reason);
    void cannotReach(const std::string& client, const std::string& target, const std::string& reason);
    // A connection of client begins, unless the client is unknown or has
    // too many already; each taken one ends with leave.
    enum class Entry { Taken, Unknown, Full };
    Entry enter(const std::string& client);
    void leave(const std::string& client);
    struct Leaving;
    void reapEnded();

    const AddressRules rules_;
    const ProxyLimits limits_;
    int listening_ = -1;
    int port_ = 0;
    int stopSignal_[2] = {-1, -1};  // a pipe, readable once the proxy stops
    mutable std::mutex mutex_;
    struct Client {
        int connections = 0;  // at once, full ones included
        Refusals refusals;
        std::optional<Unreachable> unreachable;
    };
    std::map<std::string, Client> clients_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace guard
