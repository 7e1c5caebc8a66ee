#pragma once

// The service's counts, written in Prometheus' text format. Pure.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace service {

// What is counted now, rather than kept: the queue, the pool, the guard.
struct Gauges {
    std::size_t queueLength = 0;
    int pagesInFlight = 0;
    int browsersRenewed = 0;
    int rendererCrashes = 0;
    std::uint64_t guardRefusals = 0;
};

class Metrics {
public:
    // A request answered: its route (only the service's own; "other" for
    // any other path, so that clients cannot add series), status and time.
    void count(const std::string& route, int status, double seconds);
    std::string text(const Gauges& gauges) const;

private:
    static constexpr std::array<double, 10> kBuckets{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
    struct Durations {
        std::array<std::uint64_t, kBuckets.size()> buckets{};  // each counts the times up to its bound
        std::uint64_t count = 0;
        double sum = 0;
    };
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Durations> durations_;
};

// The route's name for the counts.
std::string RouteLabel(const std::string& path);

}  // namespace service
