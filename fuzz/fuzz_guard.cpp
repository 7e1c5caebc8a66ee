// The network guard's readers of untrusted text: a proxy request's head, as a
// page's connection sends it, and a network as the command line gives it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AddressRules.h"
#include "GuardProxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = guard::GuardProxy::ParseRequest(bytes);
    if (parsed.request) {
        const auto& request = *parsed.request;
        // A request names a host and a port, and one sent on ends its head.
        if (request.host.empty() || request.port == 0)
            __builtin_trap();
        if (!request.tunnel && (request.originForm.size() < 4 ||
                                request.originForm.compare(request.originForm.size() - 4, 4, "\r\n\r\n") != 0))
            __builtin_trap();
        // The program's key never goes on to a page's server.
        std::string lower(request.originForm);
        for (char& c : lower)
            c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower.find("\nproxy-authorization:") != std::string::npos)
            __builtin_trap();
    } else if (parsed.status < 400 || parsed.reason.empty()) {
        __builtin_trap();
    }
    const auto network = guard::ParseNetwork(bytes);
    if (network.network) {
        guard::AddressRules rules;
        rules.deny(*network.network);
        // A network contains its own base, which is then refused.
        if (!network.network->contains(network.network->base) || !rules.refusal(network.network->base))
            __builtin_trap();
    } else if (network.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
