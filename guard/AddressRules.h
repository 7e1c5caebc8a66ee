#pragma once

// Which network addresses a page may reach. Pure: addresses and networks in,
// the reason for a refusal out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace guard {

// An IPv6 address; an IPv4 one is held IPv4-mapped (::ffff:a.b.c.d).
struct Address {
    std::array<std::uint8_t, 16> bytes{};
    bool isV4() const;
    std::string text() const;  // 127.0.0.2, fe80::1
    bool operator==(const Address&) const = default;
};

// An IPv4 address from its four bytes, a.b.c.d.
Address V4(std::uint32_t address);

// Only the plain forms: a.b.c.d or an IPv6 address, without brackets.
std::optional<Address> ParseAddress(std::string_view text);

struct Network {
    Address base;
    int prefix = 128;  // of the 128 bits; an IPv4 /n is 96 + n
    bool contains(const Address& address) const;
};

// ADDRESS/PREFIX in either family, or an address alone (the one address).
// Says why when it is none.
struct NetworkOrError {
    std::optional<Network> network;
    std::string error;
};
NetworkOrError ParseNetwork(std::string_view text);

class AddressRules {
public:
    // Networks the user allowed over the ranges denied by default, and those
    // they denied; a denial wins over an allowance.
    void allow(const Network& network);
    void deny(const Network& network);
    // The machine's own addresses, denied unless allowed.
    void denyOwn(const Address& address);

    // Why address may not be reached ("127.0.0.2 is a loopback address"),
    // or nothing. An IPv6 address that carries an IPv4 one (mapped, 6to4,
    // NAT64, Teredo) is refused when either is.
    std::optional<std::string> refusal(const Address& address) const;

private:
    // What address is when refused ("a loopback address"), or null.
    const char* refusalOfOne(const Address& address) const;

    std::vector<Network> allowed_;
    std::vector<Network> denied_;
    std::vector<Address> own_;
};

}  // namespace guard
