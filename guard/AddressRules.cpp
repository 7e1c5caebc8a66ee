/*
 * Decides whether a page may reach a network address. Every address is held as 16 bytes, with IPv4
 * ones mapped under ::ffff:0:0/96, so one prefix comparison serves both families. refusal tests
 * the address itself and then each IPv4 address that CarriedV4 finds inside it. Each test goes
 * through refusalOfOne, which checks the user's denied networks, then the allowed ones, then the
 * built-in table, then the machine's own addresses. ParseNetwork turns ADDRESS/PREFIX text into a
 * Network whose prefix counts over all 128 bits and whose base has the bits past the prefix
 * cleared.
 */
#include "AddressRules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace guard {

namespace {

// The twelve leading bytes of an IPv4-mapped address; V4 writes them and isV4 tests for them.
constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

struct DefaultDenial {
    Network network;
    const char* what;  // "a loopback address"
};

Network V4Network(std::uint32_t base, int prefix)
{
    return {V4(base), 96 + prefix};
}

Network V6Network(std::initializer_list<std::uint8_t> leading, int prefix)
{
    // Bytes past the leading ones stay zero; for {0xfe, 0x80} and 10, contains compares byte 0
    // whole and the top two bits of byte 1 (0x80 & 0xc0).
    Network network{{}, prefix};
    std::copy(leading.begin(), leading.end(), network.base.bytes.begin());
    return network;
}

constexpr std::uint32_t Dotted(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | d;
}

// The ranges no page needs to reach: this network's own, private,
// reserved and documentation ranges, in both families.
const std::vector<DefaultDenial>& DefaultDenials()
{
    // Built once. refusalOfOne reports the label of the first entry that contains the address.
    static const std::vector<DefaultDenial> denials{
        {V4Network(Dotted(0, 0, 0, 0), 8), "an unspecified address"},
        {V4Network(Dotted(10, 0, 0, 0), 8), "a private address"},
        {V4Network(Dotted(100, 64, 0, 0), 10), "a carrier-grade NAT address"},
        {V4Network(Dotted(127, 0, 0, 0), 8), "a loopback address"},
        {V4Network(Dotted(169, 254, 0, 0), 16), "a link-local address"},
        {V4Network(Dotted(172, 16, 0, 0), 12), "a private address"},
        {V4Network(Dotted(192, 0, 0, 0), 24), "a reserved address"},
        {V4Network(Dotted(192, 0, 2, 0), 24), "a documentation address"},
        {V4Network(Dotted(192, 88, 99, 0), 24), "a reserved address"},
        {V4Network(Dotted(192, 168, 0, 0), 16), "a private address"},
        {V4Network(Dotted(198, 18, 0, 0), 15), "a reserved address"},
        {V4Network(Dotted(198, 51, 100, 0), 24), "a documentation address"},
        {V4Network(Dotted(203, 0, 113, 0), 24), "a documentation address"},
        {V4Network(Dotted(224, 0, 0, 0), 4), "a multicast address"},
        {V4Network(Dotted(240, 0, 0, 0), 4), "a reserved address"},
        {V6Network({}, 128), "an unspecified address"},
        {V6Network({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128), "a loopback address"},
        {V6Network({0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48), "a reserved address"},  // NAT64 for local use
        {V6Network({0x01, 0x00}, 64), "a reserved address"},
        {V6Network({0x20, 0x01, 0x00, 0x02}, 48), "a reserved address"},
        {V6Network({0x20, 0x01, 0x00, 0x10}, 28), "a reserved address"},
        {V6Network({0x20, 0x01, 0x0d, 0xb8}, 32), "a documentation address"},
        {V6Network({0x3f, 0xff}, 20), "a documentation address"},
        {V6Network({0xfc}, 7), "a unique-local address"},
        {V6Network({0xfe, 0x80}, 10), "a link-local address"},
        {V6Network({0xfe, 0xc0}, 10), "a reserved address"},
        {V6Network({0xff}, 8), "a multicast address"},
    };
    return denials;
}

std::uint32_t V4At(const Address& address, std::size_t offset)
{
    const auto& b = address.bytes;
    // Reads four bytes big-endian from offset; offset 12 gives the last four.
    return Dotted(b[offset], b[offset + 1], b[offset + 2], b[offset + 3]);
}

bool StartsWith(const Address& address, std::initializer_list<std::uint8_t> leading)
{
    return std::equal(leading.begin(), leading.end(), address.bytes.begin());
}

// The IPv4 addresses an IPv6 one stands for: IPv4-compatible and
// -translated, 6to4, the well-known NAT64 prefix, and both of Teredo's.
std::vector<Address> CarriedV4(const Address& address)
{
    const auto& b = address.bytes;
    const bool zeros64 = std::all_of(b.begin(), b.begin() + 8, [](std::uint8_t byte) { return byte == 0; });
    // :: and ::1 are IPv6's own, not IPv4 addresses written the old way.
    const bool ownV6 = V4At(address, 12) <= 1;
    // This matches IPv4-compatible ::a.b.c.d and IPv4-translated ::ffff:0:a.b.c.d. Mapped
    // ::ffff:a.b.c.d is not matched here, because the IPv4 table already tests it directly.
    if (zeros64 && ((b[8] == 0 && b[9] == 0 && b[10] == 0 && b[11] == 0 && !ownV6) ||
                    (b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0)))
        return {V4(V4At(address, 12))};
    // 6to4, 2002:AABB:CCDD::, carries its IPv4 address in bytes 2 to 5.
    if (StartsWith(address, {0x20, 0x02}))
        return {V4(V4At(address, 2))};
    if (StartsWith(address, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}))
        return {V4(V4At(address, 12))};
    // Teredo holds the server at bytes 4 to 7 and the client inverted at bytes 12 to 15; ~
    // restores the client.
    if (StartsWith(address, {0x20, 0x01, 0x00, 0x00}))
        return {V4(V4At(address, 4)), V4(~V4At(address, 12))};
    return {};
}

}  // namespace

bool Address::isV4() const
{
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

std::string Address::text() const
{
    // Sized for the longest IPv6 text; a mapped address prints as a dotted quad.
    char text[INET6_ADDRSTRLEN] = {};
    if (isV4())
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

Address V4(std::uint32_t address)
{
    Address made;
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), made.bytes.begin());
    // Most significant byte first, so 0x7f000001 becomes bytes 127, 0, 0, 1.
    for (int i = 0; i < 4; ++i)
        made.bytes[std::size_t(12 + i)] = std::uint8_t(address >> (24 - 8 * i));
    return made;
}

std::optional<Address> ParseAddress(std::string_view text)
{
    // inet_pton needs a terminated string. Text that would fill the buffer is refused, so the
    // zeroed array always holds the terminator.
    char copy[INET6_ADDRSTRLEN] = {};
    if (text.empty() || text.size() >= sizeof copy)
        return std::nullopt;
    std::copy(text.begin(), text.end(), copy);
    Address address;
    std::uint8_t v4[4];
    if (inet_pton(AF_INET, copy, v4) == 1)
        return V4(Dotted(v4[0], v4[1], v4[2], v4[3]));
    if (inet_pton(AF_INET6, copy, address.bytes.data()) == 1)
        return address;
    return std::nullopt;
}

bool Network::contains(const Address& address) const
{
    // For prefix 128, whole is 16 and rest is 0, so it returns before indexing byte 16. For prefix
    // 0 the comparison is empty and every address is contained.
    const int whole = prefix / 8;
    if (!std::equal(base.bytes.begin(), base.bytes.begin() + whole, address.bytes.begin()))
        return false;
    const int rest = prefix % 8;
    if (rest == 0)
        return true;
    const auto mask = std::uint8_t(0xff << (8 - rest));
    return (base.bytes[std::size_t(whole)] & mask) == (address.bytes[std::size_t(whole)] & mask);
}

NetworkOrError ParseNetwork(std::string_view text)
{
    // With no slash, substr(0, npos) keeps the whole text.
    const std::size_t slash = text.find('/');
    const auto address = ParseAddress(text.substr(0, slash));
    if (!address)
        return {std::nullopt, "\"" + std::string(text) + "\" is not an address or ADDRESS/PREFIX"};
    const int bits = address->isV4() ? 32 : 128;
    int prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // from_chars accepts "-1", which the range check refuses; the end check refuses trailing
        // text such as "8x".
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix < 0 ||
            prefix > bits)
            return {std::nullopt, "\"" + std::string(text) + "\" has no prefix length from 0 to " +
                                      std::to_string(bits)};
    }
    // An IPv4 /8 becomes 104, to match V4Network.
    Network network{*address, prefix + (128 - bits)};
    // The bits past the prefix do not count: 10.1.2.3/8 is 10.0.0.0/8.
    for (int bit = network.prefix; bit < 128; ++bit)
        network.base.bytes[std::size_t(bit / 8)] &= std::uint8_t(~(0x80 >> (bit % 8)));
    return {network, {}};
}

void AddressRules::allow(const Network& network)
{
    allowed_.push_back(network);
}

void AddressRules::deny(const Network& network)
{
    denied_.push_back(network);
}

void AddressRules::denyOwn(const Address& address)
{
    own_.push_back(address);
}

std::optional<std::string> AddressRules::refusal(const Address& address) const
{
    // The address's own refusal is reported before any carried one.
    if (const char* what = refusalOfOne(address))
        return address.text() + " is " + what;
    // Each carried address is tested on its own. Allowing the IPv6 network does not cover an IPv4
    // address it carries unless that IPv4 address is allowed as well.
    for (const Address& carried : CarriedV4(address)) {
        if (const char* what = refusalOfOne(carried))
            return address.text() + " carries " + carried.text() + ", " + what;
    }
    return std::nullopt;
}

const char* AddressRules::refusalOfOne(const Address& address) const
{
    const auto within = [&](const Network& network) { return network.contains(address); };
    // Order matters: a denied network beats an allowance, and an allowance beats both the built-in
    // table and the machine's own addresses.
    if (std::any_of(denied_.begin(), denied_.end(), within))
        return "in a denied network";
    if (std::any_of(allowed_.begin(), allowed_.end(), within))
        return nullptr;
    const auto& denials = DefaultDenials();
    const auto denial = std::find_if(denials.begin(), denials.end(),
                                     [&](const DefaultDenial& d) { return d.network.contains(address); });
    if (denial != denials.end())
        return denial->what;
    // Own addresses must match exactly; an IPv4 one is compared in its mapped form.
    if (std::find(own_.begin(), own_.end(), address) != own_.end())
        return "one of this machine's addresses";
    return nullptr;
}

}  // namespace guard
