// What a client sends the capture service, read into a page to take.

#include <gtest/gtest.h>

#include "CaptureRequest.h"
#include "Metrics.h"

namespace {

const request::RequestDefaults kDefaults{{982, 462}, {}};

request::CaptureRequest Read(std::string_view body, bool isRecord = false)
{
    auto read = request::ReadJsonRequest(body, isRecord, kDefaults);
    if (const auto* refused = std::get_if<std::string>(&read))
        ADD_FAILURE() << *refused;
    return std::get<request::CaptureRequest>(read);
}

std::string Refusal(const request::CaptureRequestOrError& read)
{
    const auto* refused = std::get_if<std::string>(&read);
    return refused ? *refused : "(accepted)";
}

}  // namespace

TEST(CaptureRequest, JsonBodies)
{
    const request::CaptureRequest plain = Read(R"({"url": "http://a.test/"})");
    EXPECT_EQ(plain.url, "http://a.test/");
    EXPECT_EQ(plain.format, "jpg");
    EXPECT_EQ(plain.options.format, request::PictureFormat::Jpeg);
    EXPECT_EQ(plain.timeout, std::nullopt);

    const request::CaptureRequest full = Read(R"({"url": "http://a.test/", "format": "webp", "full_page": true,
        "timeout": 2.5, "headers": {"X-A": "b"}, "hide": [".ad", "#pop"], "quality": 70,
        "cookies": [{"name": "session", "value": "", "domain": "a.test"},
                    {"name": "n", "value": "v", "domain": ".a.test", "path": "/app"}]})");
    EXPECT_EQ(full.options.format, request::PictureFormat::WebP);
    EXPECT_TRUE(full.options.fullPage);
    EXPECT_EQ(full.timeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(full.options.headers, std::vector<std::string>{"X-A: b"});
    EXPECT_EQ(full.options.hide, (std::vector<std::string>{".ad", "#pop"}));
    EXPECT_EQ(full.options.quality, 70);
    ASSERT_TRUE(full.options.cookies);
    ASSERT_EQ(full.options.cookies->size(), 2u);
    EXPECT_EQ(full.options.cookies->at(0).path, "/");
    EXPECT_EQ(full.options.cookies->at(1).domain, ".a.test");
    EXPECT_EQ(full.options.cookies->at(1).path, "/app");

    const request::CaptureRequest recording = Read(R"({"url": "http://a.test/", "format": "mp4", "turns": 3})", true);
    EXPECT_EQ(recording.format, "mp4");
    EXPECT_EQ(recording.turns, 3);
    EXPECT_EQ(Read(R"({"url": "http://a.test/"})", true).format, "webp");
}

TEST(CaptureRequest, QueryStrings)
{
    const auto read = request::ReadQueryRequest(
        "url=http%3A%2F%2Fa.test%2F%3Fq%3D1%26r%3D2&format=png&full_page=1&hide=.a&hide=%23b", false, kDefaults);
    ASSERT_TRUE(std::holds_alternative<request::CaptureRequest>(read)) << Refusal(read);
    const auto& request = std::get<request::CaptureRequest>(read);
    EXPECT_EQ(request.url, "http://a.test/?q=1&r=2");
    EXPECT_EQ(request.options.format, request::PictureFormat::Png);
    EXPECT_TRUE(request.options.fullPage);
    EXPECT_EQ(request.options.hide, (std::vector<std::string>{".a", "#b"}));
}

TEST(CaptureRequest, RefusedWithItsReason)
{
    const struct {
        std::string_view text;
        bool isJson;
        bool isRecord;
        std::string reason;
    } cases[] = {
        {"[1]", true, false, "not a JSON object: another kind of value"},
        {R"({"format": "png"})", true, false, "\"url\" is missing"},
        {R"({"url": 5})", true, false, "\"url\" is missing or not a text"},
        {R"({"url": "u", "format": "gif"})", true, false, "\"format\": 'gif' is not jpg, png or webp for a snapshot"},
        {R"({"url": "u", "format": "png"})", true, true, "\"format\": 'png' is not webp, gif or mp4 for a recording"},
        {R"({"url": "u", "turns": 2})", true, false, "\"turns\" goes with /record"},
        {R"({"url": "u", "turns": 101})", true, true, "\"turns\": '101' is not a whole number from 1 to 100"},
        {R"({"url": "u", "timeout": 0})", true, false, "\"timeout\": '0' is not a number of seconds above 0"},
        {R"({"url": "u", "format": "png", "quality": 50})", true, false,
         "\"quality\" goes with jpg and webp: a PNG is lossless"},
        {R"({"url": "u", "scale": 5})", true, false, "\"scale\": '5' is not a number from 1 to 4"},
        {R"({"url": "u", "color_scheme": "dark"})", true, false,
         "\"color_scheme\" holds for the whole run: give --color-scheme instead"},
        {R"({"url": "u", "cookies": [{"name": "n", "value": "v"}]})", true, false,
         "\"cookies\": each needs \"domain\" as a text"},
        {R"({"url": "u", "cookies": [{"name": "n", "value": "v", "domain": "d", "expires": 1}]})", true, false,
         "\"cookies\": unknown key 'expires'"},
        {"url=u&url=v", false, false, "\"url\" takes one value"},
        {"url=u&cookies=%2Fetc%2Fpasswd", false, false, "\"cookies\" goes in a JSON body"},
        {"url=u&output=x.jpg", false, false, "unknown key 'output'"},
        {"url=u&full_page=2", false, false, "\"full_page\": '2' is not true or false"},
        // Only the web, whether the guard is on or not.
        {R"({"url": "file:///etc/passwd"})", true, false,
         "cannot take file:///etc/passwd: only http and https pages are taken"},
        {"url=%2Fetc%2Fpasswd", false, false, "cannot take /etc/passwd: only http and https pages are taken"},
        {R"({"url": "view-source:http://a.test/"})", true, true,
         "cannot take view-source:http://a.test/: only http and https pages are taken"},
        {R"({"url": "data:text/html,<p>x"})", true, false,
         "cannot take data:text/html,<p>x: only http and https pages are taken"},
        {R"({"url": "http://"})", true, false, "cannot take http://: not a web address"},
    };
    for (const auto& c : cases) {
        const auto read = c.isJson ? request::ReadJsonRequest(c.text, c.isRecord, kDefaults)
                                   : request::ReadQueryRequest(c.text, c.isRecord, kDefaults);
        EXPECT_EQ(Refusal(read), c.reason) << c.text;
    }
    // The service's size at the scale asked for, within the format's limit.
    const request::RequestDefaults wide{{5000, 462}, {}};
    EXPECT_EQ(Refusal(request::ReadJsonRequest(R"({"url": "u", "scale": 4, "format": "webp"})", false, wide)),
              "\"scale\": the picture would be more than 16383 pixels a side");
    EXPECT_EQ(Refusal(request::ReadJsonRequest(R"({"url": "u", "scale": 3, "format": "webp"})", false, wide)),
              "(accepted)");
}

TEST(Metrics, PrometheusText)
{
    service::Metrics metrics;
    metrics.count(service::RouteLabel("/snapshot"), 200, 0.2);
    metrics.count(service::RouteLabel("/snapshot"), 200, 3);
    metrics.count(service::RouteLabel("/../etc/passwd"), 404, 0);  // a client's path adds no series
    const std::string text = metrics.text({2, 1, 3, 4, 5});
    for (const char* sample : {
             "kelvora_requests_total{route=\"/snapshot\",status=\"200\"} 2\n",
             "kelvora_requests_total{route=\"other\",status=\"404\"} 1\n",
             "kelvora_request_duration_seconds_bucket{route=\"/snapshot\",le=\"0.25\"} 1\n",
             "kelvora_request_duration_seconds_bucket{route=\"/snapshot\",le=\"5\"} 2\n",
             "kelvora_request_duration_seconds_bucket{route=\"/snapshot\",le=\"+Inf\"} 2\n",
             "kelvora_request_duration_seconds_sum{route=\"/snapshot\"} 3.2\n",
             "kelvora_queue_length 2\n", "kelvora_pages_in_flight 1\n", "kelvora_browsers_renewed_total 3\n",
             "kelvora_renderer_crashes_total 4\n", "kelvora_guard_refusals_total 5\n",
             "# TYPE kelvora_request_duration_seconds histogram\n"})
        EXPECT_NE(text.find(sample), std::string::npos) << sample;
}
