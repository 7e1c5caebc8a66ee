/*
 * Runs an HTTP forward proxy on loopback in which each accepted socket gets its own thread running
 * serve. serve reads the request head, parses it with ParseRequest, and admits only a key made by
 * newClient that is still under its client's connection cap. It then resolves the host once,
 * refuses the request if the rules refuse any resolved address, connects to one of those same
 * addresses, and copies bytes both ways with Relay. Per-client counts, refusals and unreachable
 * targets live in clients_ under mutex_. Every wait also polls the stop pipe, so the single byte
 * written by the destructor ends the acceptor and all relays before they are joined.
 */
#include "GuardProxy.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace guard {

namespace {

// The size is checked before each read, so a head can reach kMaxHead plus one 4096-byte read
// before serve gives up.
constexpr std::size_t kMaxHead = 64 * 1024;
// Each wait for more head bytes gets this whole time again; it does not bound the whole head.
constexpr int kHeadTimeoutMs = 30000;
// Applies to each address ConnectTo tries, not to all of them together.
constexpr int kConnectTimeoutMs = 15000;
// When the process has no descriptor left, accepting waits this long.
constexpr int kAcceptBackOffMs = 100;
// The only user name KeyOf accepts in Basic credentials; the password part is the client's key.
constexpr char kUser[] = "kelvora";

// A file descriptor owned: a socket, or an end of the stop pipe.
class Descriptor {
public:
    // Owns fd from construction; -1 stands for none and is never closed.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the previously held descriptor to other, which closes it when destroyed;
    // serve relies on this when it assigns each ConnectTo result to server in turn.
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }
    // Gives up ownership without closing; the constructor moves descriptors into plain members
    // this way only once nothing more can throw.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Loops because send may take fewer bytes than offered, and restarts on EINTR. MSG_NOSIGNAL makes
// a closed peer a failed send instead of SIGPIPE; any error or zero-byte send returns false.
bool SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // Goes through unsigned char so bytes above 0x7f never reach std::tolower as negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// Shifts in 6 bits per character and emits a byte whenever 8 are available, e.g. "YWI=": Y=24 and
// W=22 give 12 bits, emit 0x61 'a' (4 left); I=8 makes 10 bits, emit 0x62 'b' (2 left, dropped).
// Decoding stops at the first '=', and any character outside the alphabet, whitespace included,
// makes the result empty.
std::string Base64Decoded(std::string_view text)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            return {};
        bits = bits << 6 | std::uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded.push_back(char((bits >> count) & 0xff));
        }
    }
    return decoded;
}

// The key of "Basic base64(kelvora:KEY)", or nothing.
std::string KeyOf(std::string_view credentials)
{
    // The scheme matches in any case and needs something after it. The decoded text must start
    // with kUser and ':'. Any other input gives an empty key, which enter treats as unknown.
    constexpr std::string_view kBasic = "basic ";
    if (credentials.size() <= kBasic.size() || Lower(credentials.substr(0, kBasic.size())) != kBasic)
        return {};
    const std::string pair = Base64Decoded(credentials.substr(kBasic.size()));
    const std::string prefix = std::string(kUser) + ":";
    return pair.rfind(prefix, 0) == 0 ? pair.substr(prefix.size()) : std::string();
}

// A method or a header's name: letters, digits and !#$%&'*+-.^_`|~.
bool IsToken(std::string_view text)
{
    // A method or header name must be non-empty and use only these marks besides letters and
    // digits.
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string_view::npos;
    });
}

bool IsHostCharacter(char c)
{
    // No '%' or other characters: percent-encoded names and any other spelling fail
    // SplitAuthority.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool IsV6Character(char c)
{
    // Hex digits plus ':' and '.' for an embedded IPv4 tail; a '%' zone suffix is not accepted.
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// host:port, [v6]:port or host alone (with the default port).
bool SplitAuthority(std::string_view authority, std::uint16_t defaultPort, std::string& host, std::uint16_t& port)
{
    // A bracketed host must be followed by nothing or ':' and a port. Otherwise the last colon
    // splits, so an unbracketed IPv6 like "a:b:80" gives host "a:b", which fails. "host" and
    // "host:" take defaultPort, so with defaultPort 0 (CONNECT) they fail. A port must be all
    // digits within 1..65535, so "80x" and "0" fail.
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsV6Character))
            return false;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        portText = rest.empty() ? rest : rest.substr(1);
    } else {
        const std::size_t colon = authority.rfind(':');
        // With no colon, substr up to npos keeps the whole authority as host.
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
        // 253 is the longest DNS name.
        if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), IsHostCharacter))
            return false;
    }
    if (portText.empty()) {
        port = defaultPort;
        return port != 0;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), number);
    if (error != std::errc() || end != portText.data() + portText.size() || number < 1 || number > 65535)
        return false;
    port = std::uint16_t(number);
    return true;
}

// Each address keeps the sockaddr getaddrinfo gave, port included, so the connection goes to
// exactly the address checked.
struct Resolved {
    std::vector<std::pair<Address, sockaddr_storage>> addresses;
    std::string error;
};

Resolved Resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes in as the service string, so every returned sockaddr already carries it.
    // SOCK_STREAM keeps one entry per address instead of one per socket type.
    const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (failed)
        return {{}, host + " cannot be resolved: " + gai_strerror(failed)};
    Resolved resolved;
    for (const addrinfo* one = found; one; one = one->ai_next) {
        Address address;
        if (one->ai_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(one->ai_addr);
            // IPv4 is stored in host byte order through V4; IPv6 as its 16 raw bytes.
            address = V4(ntohl(v4->sin_addr.s_addr));
        } else if (one->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(one->ai_addr);
            std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
        } else {
            continue;
        }
        sockaddr_storage storage{};
        // Bounded by the storage size in case a returned length were larger.
        std::memcpy(&storage, one->ai_addr, std::min<std::size_t>(one->ai_addrlen, sizeof storage));
        resolved.addresses.emplace_back(address, storage);
    }
    freeaddrinfo(found);
    // All entries may be of other families and skipped, which is reported like a failed lookup.
    if (resolved.addresses.empty())
        resolved.error = host + " has no address";
    return resolved;
}

// Waits until fd is ready for events, time runs out or the proxy stops
// (stop turns readable, and stays so): true only in the first case.
bool WaitFor(int fd, short events, int timeoutMs, int stop)
{
    // With timeoutMs -1 it waits indefinitely. With fd -1 poll ignores the first entry, which
    // acceptLoop uses as a sleep the stop can cut short. EINTR restarts with the full timeout.
    pollfd waiting[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    int ready;
    do
        ready = poll(waiting, 2, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // Stop wins even when fd is also ready.
    return ready > 0 && !waiting[1].revents && waiting[0].revents;
}

// The connection, or none with why in error (an errno value).
Descriptor ConnectTo(const sockaddr_storage& address, int stop, int& error)
{
    // Non-blocking so the connect can be bounded by kConnectTimeoutMs and the stop pipe; the
    // outcome is read from SO_ERROR once the socket turns writable.
    Descriptor made(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (made.fd() < 0) {
        error = errno;
        return Descriptor();
    }
    // Resolve yields only AF_INET and AF_INET6, so these are the only lengths needed.
    const socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (connect(made.fd(), reinterpret_cast<const sockaddr*>(&address), length) < 0 && errno != EINPROGRESS) {
        error = errno;
        return Descriptor();
    }
    // getsockopt writes the pending socket error straight into error, an int.
    socklen_t size = sizeof error;
    if (!WaitFor(made.fd(), POLLOUT, kConnectTimeoutMs, stop)) {
        // A stop and a timeout are both reported as ETIMEDOUT.
        error = ETIMEDOUT;
        return Descriptor();
    }
    if (getsockopt(made.fd(), SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        error = errno;
    if (error != 0)
        return Descriptor();
    // Blocking again so SendAll in serve waits until everything is written; Flow::write asks for
    // non-blocking per call with MSG_DONTWAIT instead.
    fcntl(made.fd(), F_SETFL, fcntl(made.fd(), F_GETFL) & ~O_NONBLOCK);
    return made;
}

// A whole answer that ends the connection; its text is the body unless told.
std::string Reply(int status, std::string_view reason, std::string_view extraHeader = {},
                  std::string_view text = {})
{
    // The newline is counted in Content-Length, e.g. Reply(403, "Forbidden") has body
    // "Forbidden\n" of length 10. extraHeader must end with its own CRLF.
    const std::string body = std::string(text.empty() ? reason : text) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" + std::string(extraHeader) +
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string Refused(const std::string& reason)
{
    // The reason goes both in a header and in the body.
    return Reply(403, "Forbidden", "Kelvora-Refused: " + reason + "\r\n", reason);
}

using Clock = std::chrono::steady_clock;

// One way of a relay: what was read from one end and waits to be written to
// the other. A request's way may carry only its body: what follows is another
// request, which no connection of the proxy's carries.
struct Flow {
    int from;
    int to;
    // On the request way, the body bytes still allowed; a read past them ends the whole relay.
    std::optional<std::uint64_t> bytesLeft;  // unbounded when none
    std::string pending;
    bool ended = false;  // from has nothing more to send

    // Reads only once pending is empty, so each way holds at most one 64 KiB read, and a side that
    // does not read stops the other from being read.
    bool wantsToRead() const { return !ended && pending.empty(); }
    bool done() const { return ended && pending.empty(); }

    // Reads what from has; false when the relay must end.
    bool read(bool& moved)
    {
        std::array<char, 64 * 1024> buffer;
        const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
        // EAGAIN, EWOULDBLOCK and EINTR keep the relay going; any other error ends it.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (got == 0) {
            ended = true;
            // Half-closes the other end so the peer sees end of stream while the reverse way
            // carries on.
            shutdown(to, SHUT_WR);
            return true;
        }
        if (bytesLeft) {
            // E.g. bytesLeft 10: a read of 12 ends the relay, while a read of 10 leaves 0 so that
            // any further byte ends it.
            if (std::uint64_t(got) > *bytesLeft)
                return false;
            *bytesLeft -= std::uint64_t(got);
        }
        // assign replaces pending, which is empty whenever read is called.
        pending.assign(buffer.data(), std::size_t(got));
        moved = true;
        return true;
    }

    // Writes what it can of pending; false when the relay must end.
    bool write(bool& moved)
    {
        const ssize_t sent = send(to, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // A partial send leaves the rest in pending for the next POLLOUT.
        pending.erase(0, std::size_t(sent));
        moved = sent > 0;
        if (done())
            shutdown(to, SHUT_WR);
        return true;
    }
};

// Copies both ways until both sides have ended, the proxy stops, or nothing
// has moved for the idle limit (shorter once one side has ended). Neither
// side can hold it by not reading: nothing is written but what it takes.
void Relay(int client, int server, int stop, std::optional<std::uint64_t> requestBodyLeft,
           const ProxyLimits& limits)
{
    // The client-to-server way is limited to the request body; the reply way has no limit.
    Flow flows[2] = {{client, server, requestBodyLeft, {}, false}, {server, client, std::nullopt, {}, false}};
    Clock::time_point lastMove = Clock::now();
    while (!(flows[0].done() && flows[1].done())) {
        // Once either way has ended, the limit drops to halfClosedIdle, e.g. from 60 s to 10 s by
        // default, counted from the last move.
        const bool halfClosed = flows[0].ended || flows[1].ended;
        const auto idleLimit = halfClosed ? limits.halfClosedIdle : limits.idle;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastMove + idleLimit - Clock::now());
        if (left.count() <= 0)
            return;
        // The stop pipe is the third entry and is polled on every pass.
        pollfd ends[3] = {{client, 0, 0}, {server, 0, 0}, {stop, POLLIN, 0}};
        for (int i = 0; i < 2; ++i) {
            // An end asks for POLLIN when its own way can read, and for POLLOUT when the opposite
            // way has bytes for it.
            if (flows[i].wantsToRead())
                ends[i].events |= POLLIN;
            if (!flows[1 - i].pending.empty())
                ends[i].events |= POLLOUT;
            if (ends[i].events == 0)  // nothing to do there: a hang-up waits its turn
                ends[i].fd = -1;
        }
        // Waits at most the idle time left; a timeout loops back, where the check on left ends the
        // relay.
        const int ready = poll(ends, 3, int(left.count()));
        // EINTR loops again; a readable stop pipe ends the relay.
        if ((ready < 0 && errno != EINTR) || ends[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            bool moved = false;
            const short events = ends[i].revents;
            // POLLHUP and POLLERR are handled as readable, so recv reports the end of stream or
            // the error.
            if ((events & (POLLIN | POLLHUP | POLLERR)) && flows[i].wantsToRead() && !flows[i].read(moved))
                return;
            if ((events & (POLLOUT | POLLERR)) && !flows[1 - i].pending.empty() && !flows[1 - i].write(moved))
                return;
            // Only bytes actually moved reset the idle clock.
            if (moved)
                lastMove = Clock::now();
        }
    }
}

}  // namespace

// Interfaces without an address are skipped, and a failing getifaddrs gives an empty list. IPv4 is
// kept in host order through V4, as in Resolve.
std::vector<Address> MachineAddresses()
{
    std::vector<Address> own;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) < 0)
        return own;
    for (const ifaddrs* one = interfaces; one; one = one->ifa_next) {
        if (!one->ifa_addr)
            continue;
        if (one->ifa_addr->sa_family == AF_INET) {
            own.push_back(V4(ntohl(reinterpret_cast<const sockaddr_in*>(one->ifa_addr)->sin_addr.s_addr)));
        } else if (one->ifa_addr->sa_family == AF_INET6) {
            Address address;
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(one->ifa_addr)->sin6_addr, 16);
            own.push_back(address);
        }
    }
    freeifaddrs(interfaces);
    return own;
}

// ended is set by the connection's own thread once serve returns, and read by the acceptor to
// decide which threads to join.
struct GuardProxy::Connection {
    std::thread thread;
    std::atomic<bool> ended{false};
};

GuardProxy::GuardProxy(AddressRules rules, ProxyLimits limits) : rules_(std::move(rules)), limits_(limits)
{
    // Every descriptor stays in a Descriptor until all steps succeed, so a throw closes them all.
    // The zeroed port lets the kernel choose a free one, which getsockname reads back.
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("the network guard cannot start: ") + std::strerror(errno));
    Descriptor stopRead(stop[0]), stopWrite(stop[1]);
    Descriptor listening(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listening.fd() < 0 || bind(listening.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        listen(listening.fd(), SOMAXCONN) < 0 ||
        getsockname(listening.fd(), reinterpret_cast<sockaddr*>(&address), &size) < 0)
        throw std::runtime_error(std::string("the network guard cannot listen: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    listening_ = listening.release();
    stopSignal_[0] = stopRead.release();
    stopSignal_[1] = stopWrite.release();
    // Started last, once every member it uses is set.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

GuardProxy::~GuardProxy()
{
    // The byte is never read, so the pipe stays readable and every WaitFor, ConnectTo and Relay
    // polling it returns.
    const char stop = 1;
    while (write(stopSignal_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // The acceptor is joined first so connections_ no longer changes, then every connection
    // thread, ended or not; descriptors close only after all threads are gone.
    acceptor_.join();
    for (const auto& connection : connections_)
        connection->thread.join();
    close(listening_);
    close(stopSignal_[0]);
    close(stopSignal_[1]);
}

std::string GuardProxy::newClient()
{
    static constexpr char kHex[] = "0123456789abcdef";
    // 32 hex digits drawn from std::random_device.
    std::random_device random;
    std::string key;
    for (int i = 0; i < 32; ++i)
        key.push_back(kHex[random() % 16]);
    const std::lock_guard lock(mutex_);
    // operator[] adds a Client with no connections, refusals or unreachable target.
    clients_[key];
    return key;
}

void GuardProxy::forgetClient(const std::string& client)
{
    const std::lock_guard lock(mutex_);
    // Connections still running then find no client: leave, refuse and cannotReach do nothing for
    // them.
    clients_.erase(client);
}

Refusals GuardProxy::refusalsOf(const std::string& client) const
{
    const std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    // Copied under the lock; an unknown key gives empty refusals.
    return found == clients_.end() ? Refusals() : found->second.refusals;
}

std::optional<Unreachable> GuardProxy::unreachableOf(const std::string& client) const
{
    const std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    return found == clients_.end() ? std::nullopt : found->second.unreachable;
}

void GuardProxy::beginAgain(const std::string& client)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = clients_.find(client); found != clients_.end()) {
        // Only the record is reset; the count of open connections stays.
        found->second.refusals = {};
        found->second.unreachable.reset();
    }
}

// A connection of a client that entered: it leaves when it ends, however.
struct GuardProxy::Leaving {
    GuardProxy& proxy;
    // Refers to request.client in serve, which outlives this object.
    const std::string& client;
    ~Leaving() { proxy.leave(client); }
};

GuardProxy::Entry GuardProxy::enter(const std::string& client)
{
    const std::lock_guard lock(mutex_);
    // An empty key, which KeyOf gives for any bad credentials, is never looked up.
    const auto found = client.empty() ? clients_.end() : clients_.find(client);
    if (found == clients_.end())
        return Entry::Unknown;
    // The count rises even when Full, so every result but Unknown must be followed by leave, e.g.
    // with limit 64 and 64 open the count goes to 65 and the answer is Full.
    return found->second.connections++ < limits_.connectionsPerClient ? Entry::Taken : Entry::Full;
}

void GuardProxy::leave(const std::string& client)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = clients_.find(client); found != clients_.end())
        --found->second.connections;
}

void GuardProxy::refuse(const std::string& client, const std::string& target, const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end())
        return;  // gone meanwhile
    Refusals& refusals = found->second.refusals;
    // Every refusal is counted, but only the first one's target and reason are kept.
    if (refusals.count++ == 0) {
        refusals.firstTarget = target;
        refusals.firstReason = reason;
        refusals.first = target + ": " + reason;
    }
}

void GuardProxy::cannotReach(const std::string& client, const std::string& target, const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end())
        return;
    std::optional<Unreachable>& unreachable = found->second.unreachable;
    // Only the first unreachable target is kept until beginAgain.
    if (!unreachable)
        unreachable = Unreachable{target, reason};
}

void GuardProxy::acceptLoop()
{
    // Runs until the stop pipe turns readable.
    while (WaitFor(listening_, POLLIN, -1, stopSignal_[0])) {
        // Without SOCK_NONBLOCK the client socket is blocking, as SendAll and the head reads
        // expect.
        const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors the listener stays readable: waiting for
            // some to be freed, rather than asking again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                WaitFor(-1, 0, kAcceptBackOffMs, stopSignal_[0]);
            continue;
        }
        // Ended threads are joined only here, when a new connection arrives, or in the destructor.
        reapEnded();
        auto connection = std::make_unique<Connection>();
        // The raw pointer stays valid: the vector moves unique_ptrs, not Connections, and a
        // Connection is erased only after its thread has ended and been joined.
        Connection* made = connection.get();
        connections_.push_back(std::move(connection));
        made->thread = std::thread([this, client, made] {
            serve(client);
            // Set after serve returns, by which time serve's Descriptor has closed the client
            // socket.
            made->ended = true;
        });
    }
}

void GuardProxy::reapEnded()
{
    // Running connections keep their order at the front; the ended ones behind them have finished
    // serve, so joining them returns promptly.
    const auto ended = std::stable_partition(connections_.begin(), connections_.end(),
                                             [](const auto& connection) { return !connection->ended; });
    for (auto it = ended; it != connections_.end(); ++it)
        (*it)->thread.join();
    connections_.erase(ended, connections_.end());
}

GuardProxy::Parsed GuardProxy::ParseRequest(std::string_view head)
{
    // The head runs up to and includes its blank line.
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return {std::nullopt, 400, "Bad Request"};
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.rfind(' ');
    if (space1 == std::string_view::npos || space2 == space1)
        return {std::nullopt, 400, "Bad Request"};
    Request request;
    request.method = line.substr(0, space1);
    const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    const auto isControlOrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
    if ((version != "HTTP/1.1" && version != "HTTP/1.0") || std::any_of(target.begin(), target.end(), isControlOrSpace) ||
        !IsToken(request.method))
        return {std::nullopt, 400, "Bad Request"};
    std::string_view path;
    if (request.method == "CONNECT") {
        request.tunnel = true;
        // CONNECT takes an authority only, and the default port 0 makes an explicit port required.
        if (!SplitAuthority(target, 0, request.host, request.port))
            return {std::nullopt, 400, "Bad Request"};
    } else {
        constexpr std::string_view kHttp = "http://";
        // Plain requests must use the absolute http form; https goes through CONNECT, and an
        // origin-form target like "/x" gets 403.
        if (target.size() < kHttp.size() || Lower(target.substr(0, kHttp.size())) != kHttp)
            return {std::nullopt, 403, "Only http and https are taken"};
        const std::string_view rest = target.substr(kHttp.size());
        const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
        if (!SplitAuthority(rest.substr(0, pathStart), 80, request.host, request.port))
            return {std::nullopt, 400, "Bad Request"};
        path = rest.substr(pathStart);
        // A fragment alone is dropped, since it is never sent to a server.
        if (!path.empty() && path.front() == '#')
            path = {};
    }
    std::string headers;
    std::string_view rest = head.substr(lineEnd + 2);
    // Stops at the blank line that closes the head.
    while (!rest.empty() && rest.substr(0, 2) != "\r\n") {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos)
            return {std::nullopt, 400, "Bad Request"};
        const std::string_view header = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        // A name of token characters, and no bare line end: a header read
        // otherwise than the next server reads it could carry the key on.
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos || colon == 0 || !IsToken(header.substr(0, colon)) ||
            header.find_first_of("\r\n") != std::string_view::npos)
            return {std::nullopt, 400, "Bad Request"};
        const std::string name = Lower(header.substr(0, colon));
        std::string_view value = header.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Refused so that a body's length is always known from Content-Length.
        if (name == "transfer-encoding")
            return {std::nullopt, 411, "Length Required"};
        if (name == "content-length") {
            std::uint64_t length = 0;
            const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // Repeated Content-Length headers must all agree; a sign, a space or other text fails
            // from_chars or the end check.
            if (error != std::errc() || last != value.data() + value.size() ||
                (request.bodyLength && *request.bodyLength != length))
                return {std::nullopt, 400, "Bad Request"};
            request.bodyLength = length;
        }
        // The key is taken off and never forwarded, and connection headers are dropped; every
        // other header, Content-Length and Host included, passes on as it came.
        if (name == "proxy-authorization")
            request.client = KeyOf(value);
        else if (name != "proxy-connection" && name != "connection" && name != "keep-alive")
            headers.append(header).append("\r\n");
    }
    if (!request.tunnel) {
        // A path that is empty or starts with '?' gets a leading '/', so "?q" becomes "GET /?q
        // HTTP/1.1". Connection: close makes the server end after one reply.
        request.originForm = request.method + " " + std::string(path.empty() || path.front() != '/' ? "/" : "") +
                             std::string(path) + " " + std::string(version) + "\r\n" + headers +
                             "Connection: close\r\n\r\n";
    }
    // Status 200 with an empty reason marks success.
    return {request, 200, {}};
}

std::string GuardProxy::TargetName(bool secure, const std::string& host, int port)
{
    std::string name = host;
    if (const auto address = ParseAddress(host))
        name = address->isV4() ? address->text() : "[" + address->text() + "]";
    return (secure ? "https://" : "http://") + name + ":" + std::to_string(port);
}

void GuardProxy::serve(int clientFd)
{
    // The client socket is closed on every return below.
    const Descriptor client(clientFd);
    std::string head;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    while (headEnd == std::string::npos) {
        if (head.size() > kMaxHead || !WaitFor(client.fd(), POLLIN, kHeadTimeoutMs, stopSignal_[0]))
            return;
        const ssize_t got = recv(client.fd(), buffer, sizeof buffer, 0);
        // End of stream or an error before the head is complete ends quietly, with no reply.
        if (got <= 0)
            return;
        head.append(buffer, std::size_t(got));
        headEnd = head.find("\r\n\r\n");
    }
    // Whatever was read past the blank line is the start of the body, or early tunnel data.
    std::string_view body = std::string_view(head).substr(headEnd + 4);
    const Parsed parsed = ParseRequest(std::string_view(head).substr(0, headEnd + 4));
    if (!parsed.request) {
        SendAll(client.fd(), Reply(parsed.status, parsed.reason));
        return;
    }
    const Request& request = *parsed.request;
    const Entry entry = enter(request.client);
    if (entry == Entry::Unknown) {
        SendAll(client.fd(), Reply(407, "Proxy Authentication Required",
                                   "Proxy-Authenticate: Basic realm=\"kelvora\"\r\n"));
        return;
    }
    // Built before the Full check because enter counted the Full connection too.
    const Leaving leaving{*this, request.client};
    if (entry == Entry::Full) {
        SendAll(client.fd(), Reply(503, "Service Unavailable", {}, "too many connections at once"));
        return;
    }
    const std::string target = TargetName(request.tunnel, request.host, request.port);
    const Resolved resolved = Resolve(request.host, request.port);
    if (!resolved.error.empty()) {
        cannotReach(request.client, target, resolved.error);
        SendAll(client.fd(), Reply(502, "Bad Gateway", {}, resolved.error));
        return;
    }
    // Every address is checked before any connection, so one refused address refuses the request
    // even when others are allowed.
    for (const auto& [address, socketAddress] : resolved.addresses) {
        if (const auto refusal = rules_.refusal(address)) {
            refuse(request.client, target, *refusal);
            SendAll(client.fd(), Refused(*refusal));
            return;
        }
    }
    Descriptor server;
    int error = 0;
    for (const auto& [address, socketAddress] : resolved.addresses) {
        // Addresses are tried in order; error keeps the last failure, and each assignment closes
        // the previous attempt.
        if ((server = ConnectTo(socketAddress, stopSignal_[0], error)).fd() >= 0)
            break;
    }
    if (server.fd() < 0) {
        const std::string reason = "cannot connect to " + target + ": " + std::strerror(error);
        cannotReach(request.client, target, reason);
        SendAll(client.fd(), Reply(502, "Bad Gateway", {}, reason));
        return;
    }
    // A request carries its body and no more: the proxy's connections carry
    // one request each, so that every head is read, and its key taken off.
    std::optional<std::uint64_t> bodyLeft;
    if (!request.tunnel) {
        // No Content-Length means no body, e.g. length 100 with 30 bytes already read sends 30 and
        // leaves 70; with 130 already read, only 100 go on. A tunnel keeps bodyLeft empty and
        // passes everything.
        const std::uint64_t length = request.bodyLength.value_or(0);
        body = body.substr(0, std::size_t(std::min<std::uint64_t>(length, body.size())));
        bodyLeft = length - body.size();
    }
    // A tunnel answers the client first; a plain request sends its rewritten head to the server.
    const bool started = request.tunnel ? SendAll(client.fd(), "HTTP/1.1 200 Connection established\r\n\r\n")
                                        : SendAll(server.fd(), request.originForm);
    // An empty body sends nothing and still succeeds.
    if (started && SendAll(server.fd(), body))
        Relay(client.fd(), server.fd(), stopSignal_[0], bodyLeft, limits_);
}

}  // namespace guard
