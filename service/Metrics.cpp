/*
 * Keeps per-route request counts and latency histograms, and renders them in Prometheus text
 * format together with the gauges passed in. count adds one answered request. text writes the
 * counters by route and status, then the cumulative buckets, sum and count per route, then five
 * single series taken from the Gauges given.
 */
#include "Metrics.h"

#include <charconv>

namespace service {

namespace {

// The shortest text that reads back as value.
std::string Number(double value)
{
    // 32 characters hold any double's shortest form. to_chars picks the fewest digits that read
    // back exactly, so 0.05 stays 0.05 and 1 stays 1.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string Header(const char* name, const char* type, const char* help)
{
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string Sample(const std::string& name, const std::string& labels, const std::string& value)
{
    // Braces are written only when there are labels, so a gauge comes out as just its name and
    // value.
    return name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

}  // namespace

std::string RouteLabel(const std::string& path)
{
    // Only exact matches count: a path with a trailing slash, such as /snapshot/, is counted as
    // other.
    for (const char* route : {"/snapshot", "/record", "/compare", "/healthz", "/readyz", "/metrics"})
        if (path == route)
            return path;
    return "other";
}

void Metrics::count(const std::string& route, int status, double seconds)
{
    // Maps keep their keys sorted, so the series come out ordered by route, then by status.
    ++requests_[{route, status}];
    Durations& durations = durations_[route];
    // Buckets are cumulative: a request taking 0.3 seconds adds one to the 0.5 bucket and to each
    // larger bound, seven in all, but not to 0.05, 0.1 or 0.25.
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++durations.buckets[i];
    ++durations.count;
    durations.sum += seconds;
}

std::string Metrics::text(const Gauges& gauges) const
{
    std::string text = Header("kelvora_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [key, count] : requests_)
        text += Sample("kelvora_requests_total",
                       "route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"",
                       std::to_string(count));
    text += Header("kelvora_request_duration_seconds", "histogram",
                   "Time from a request's arrival to its answer, the queue included.");
    for (const auto& [route, durations] : durations_) {
        const std::string label = "route=\"" + route + "\"";
        for (std::size_t i = 0; i < kBuckets.size(); ++i)
            text += Sample("kelvora_request_duration_seconds_bucket", label + ",le=\"" + Number(kBuckets[i]) + "\"",
                           std::to_string(durations.buckets[i]));
        // The +Inf bucket equals the count, since every request falls under it.
        text += Sample("kelvora_request_duration_seconds_bucket", label + ",le=\"+Inf\"",
                       std::to_string(durations.count));
        text += Sample("kelvora_request_duration_seconds_sum", label, Number(durations.sum));
        text += Sample("kelvora_request_duration_seconds_count", label, std::to_string(durations.count));
    }
    text += Header("kelvora_queue_length", "gauge", "Requests waiting for a browser.");
    text += Sample("kelvora_queue_length", "", std::to_string(gauges.queueLength));
    text += Header("kelvora_pages_in_flight", "gauge", "Pages being taken now.");
    text += Sample("kelvora_pages_in_flight", "", std::to_string(gauges.pagesInFlight));
    text += Header("kelvora_browsers_renewed_total", "counter", "Browsers let go after a failure or their share of pages.");
    text += Sample("kelvora_browsers_renewed_total", "", std::to_string(gauges.browsersRenewed));
    text += Header("kelvora_renderer_crashes_total", "counter", "Pages whose renderer ended while they were taken.");
    text += Sample("kelvora_renderer_crashes_total", "", std::to_string(gauges.rendererCrashes));
    text += Header("kelvora_guard_refusals_total", "counter", "Connections of pages that the network guard refused.");
    text += Sample("kelvora_guard_refusals_total", "", std::to_string(gauges.guardRefusals));
    return text;
}

}  // namespace service
