// What a client sends the capture service, read into a page to take.

#include <gtest/gtest.h>

#include "CaptureRequest.h"
#include "FormParts.h"
#include "Metrics.h"

namespace {

// The first pair is the page size in pixels, width then height, that a request gets when it names
// none. The scale check multiplies this pair, as the wider defaults near the end of the refusal
// test show. The second member is left empty throughout.
const request::RequestDefaults kDefaults{{982, 462}, {}};

// Only the refusal table uses this, and it only needs Snapshot or Record. Comparison cases pass
// Route::Compare to ReadJsonRequest themselves.
request::Route RouteOf(bool isRecord)
{
    return isRecord ? request::Route::Record : request::Route::Snapshot;
}

// A refusal is reported as a non-fatal failure carrying its reason, so the log says why the body
// was refused. std::get then throws std::bad_variant_access, which gtest records as a failure of
// the test. Most bodies here are snapshots, so Snapshot is the default route.
request::CaptureRequest Read(std::string_view body, request::Route route = request::Route::Snapshot)
{
    auto read = request::ReadJsonRequest(body, route, kDefaults);
    if (const auto* refused = std::get_if<std::string>(&read))
        ADD_FAILURE() << *refused;
    return std::get<request::CaptureRequest>(read);
}

// Folds both outcomes into one string, so a single EXPECT_EQ can check a refusal's exact text. A
// body that was wrongly accepted then shows up as "(accepted)" in the failure message.
std::string Refusal(const request::CaptureRequestOrError& read)
{
    const auto* refused = std::get_if<std::string>(&read);
    return refused ? *refused : "(accepted)";
}

}  // namespace

// Missing keys take the route's defaults. A snapshot gets "jpg", and its timeout stays empty
// rather than taking some fixed value.
TEST(CaptureRequest, JsonBodies)
{
    const request::CaptureRequest plain = Read(R"({"url": "http://a.test/"})");
    EXPECT_EQ(plain.url, "http://a.test/");
    EXPECT_EQ(plain.format, "jpg");
    EXPECT_EQ(plain.options.format, request::PictureFormat::Jpeg);
    EXPECT_EQ(plain.timeout, std::nullopt);

    // This one body sets every optional key at once. The first cookie has an empty value and no
    // path, and it is still accepted.
    const request::CaptureRequest full = Read(R"({"url": "http://a.test/", "format": "webp", "full_page": true,
        "timeout": 2.5, "headers": {"X-A": "b"}, "hide": [".ad", "#pop"], "quality": 70,
        "cookies": [{"name": "session", "value": "", "domain": "a.test"},
                    {"name": "n", "value": "v", "domain": ".a.test", "path": "/app"}]})");
    EXPECT_EQ(full.options.format, request::PictureFormat::WebP);
    EXPECT_TRUE(full.options.fullPage);
    // Seconds may be fractional; 2.5 s is read as 2500 ms.
    EXPECT_EQ(full.timeout, std::chrono::milliseconds(2500));
    // The headers object becomes one "Name: value" line per key, joined with a colon and one
    // space.
    EXPECT_EQ(full.options.headers, std::vector<std::string>{"X-A: b"});
    EXPECT_EQ(full.options.hide, (std::vector<std::string>{".ad", "#pop"}));
    EXPECT_EQ(full.options.quality, 70);
    ASSERT_TRUE(full.options.cookies);
    ASSERT_EQ(full.options.cookies->size(), 2u);
    // A cookie without "path" gets "/".
    EXPECT_EQ(full.options.cookies->at(0).path, "/");
    // A leading dot on the domain is kept as given, not stripped.
    EXPECT_EQ(full.options.cookies->at(1).domain, ".a.test");
    EXPECT_EQ(full.options.cookies->at(1).path, "/app");

    // "turns" is accepted on the Record route only; the refusal table shows it refused on
    // Snapshot.
    const request::CaptureRequest recording = Read(R"({"url": "http://a.test/", "format": "mp4", "turns": 3})", request::Route::Record);
    EXPECT_EQ(recording.format, "mp4");
    EXPECT_EQ(recording.turns, 3);
    // The default format depends on the route: a recording gets "webp", where a snapshot gets
    // "jpg".
    EXPECT_EQ(Read(R"({"url": "http://a.test/"})", request::Route::Record).format, "webp");
}

TEST(CaptureRequest, QueryStrings)
{
    // Percent-decoding has to happen after the string is split on '&'. Otherwise the encoded "%26"
    // inside the address would start a new key and cut the url at "q=1".
    const auto read = request::ReadQueryRequest(
        "url=http%3A%2F%2Fa.test%2F%3Fq%3D1%26r%3D2&format=png&full_page=1&hide=.a&hide=%23b", request::Route::Snapshot,
        kDefaults);
    ASSERT_TRUE(std::holds_alternative<request::CaptureRequest>(read)) << Refusal(read);
    const auto& request = std::get<request::CaptureRequest>(read);
    // Traced: %3A gives ':', %2F gives '/', %3F gives '?', %3D gives '=' and %26 gives '&'.
    EXPECT_EQ(request.url, "http://a.test/?q=1&r=2");
    EXPECT_EQ(request.options.format, request::PictureFormat::Png);
    // In a query string "1" counts as true, while "2" is refused in the table below.
    EXPECT_TRUE(request.options.fullPage);
    // A repeated "hide" key adds to the list in the order given; a repeated "url" is refused.
    EXPECT_EQ(request.options.hide, (std::vector<std::string>{".a", "#b"}));
}

// Two pages taken with the same options, compared.
TEST(CaptureRequest, Comparisons)
{
    // On the Compare route "before" is stored in url and "after" in afterUrl. Options such as
    // full_page and mask go into one shared options value, so both pages are taken alike.
    const request::CaptureRequest both = Read(
        R"({"before": "http://a.test/v1", "after": "http://a.test/v2", "full_page": true, "mask": ["#clock"]})",
        request::Route::Compare);
    EXPECT_EQ(both.url, "http://a.test/v1");
    EXPECT_EQ(both.afterUrl, "http://a.test/v2");
    EXPECT_TRUE(both.options.fullPage);
    EXPECT_EQ(both.options.mask, std::vector<std::string>{"#clock"});

    // Each case pairs a body with its exact refusal. "url" and "format" are both refused on this
    // route, and "after" goes through the same http/https check as "before". A key that is present
    // but not a text gives "missing or not a text", not plain "missing".
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"before": "http://a.test/"})", "\"after\" is missing"},
        {R"({"after": "http://a.test/"})", "\"before\" is missing"},
        {R"({"url": "http://a.test/", "after": "http://a.test/"})", "\"url\" goes with /snapshot and /record"},
        {R"({"before": "http://a.test/", "after": "file:///etc/passwd"})",
         "cannot take file:///etc/passwd: only http and https pages are taken"},
        {R"({"before": "http://a.test/", "after": "http://a.test/", "format": "png"})",
         "\"format\" goes with /snapshot and /record: a comparison answers JSON"},
        {R"({"before": 1, "after": "http://a.test/"})", "\"before\" is missing or not a text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(request::ReadJsonRequest(c.text, request::Route::Compare, kDefaults)), c.reason) << c.text;
    // The check runs the other way too: "before" is refused on Snapshot even when a valid "url" is
    // also present.
    EXPECT_EQ(Refusal(request::ReadJsonRequest(R"({"url": "http://a.test/", "before": "http://a.test/"})",
                                               request::Route::Snapshot, kDefaults)),
              "\"before\" goes with /compare");
}

TEST(CaptureRequest, RefusedWithItsReason)
{
    // Each case says how the text is read (JSON or query string), which route applies, and the
    // exact reason expected back.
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
        // The flags pick the reader and the route, so one table covers JSON and query bodies on
        // both routes.
        const auto read = c.isJson ? request::ReadJsonRequest(c.text, RouteOf(c.isRecord), kDefaults)
                                   : request::ReadQueryRequest(c.text, RouteOf(c.isRecord), kDefaults);
        EXPECT_EQ(Refusal(read), c.reason) << c.text;
    }
    // The service's size at the scale asked for, within the format's limit.
    const request::RequestDefaults wide{{5000, 462}, {}};
    // With 5000 pixels of width, scale 4 gives 20000 pixels, more than the 16383 a WebP takes.
    EXPECT_EQ(Refusal(request::ReadJsonRequest(R"({"url": "u", "scale": 4, "format": "webp"})", request::Route::Snapshot, wide)),
              "\"scale\": the picture would be more than 16383 pixels a side");
    // Scale 3 gives 15000 pixels, within 16383, so the same body is accepted. It also shows that
    // "u" passes as a url when nothing else is wrong.
    EXPECT_EQ(Refusal(request::ReadJsonRequest(R"({"url": "u", "scale": 3, "format": "webp"})", request::Route::Snapshot, wide)),
              "(accepted)");
}

TEST(Metrics, PrometheusText)
{
    // count takes a route label, a status and a duration in seconds. text takes five numbers,
    // matched below in order to queue length, pages in flight, browsers renewed, renderer crashes
    // and guard refusals.
    service::Metrics metrics;
    metrics.count(service::RouteLabel("/snapshot"), 200, 0.2);
    metrics.count(service::RouteLabel("/snapshot"), 200, 3);
    // RouteLabel maps any path it does not know to "other", so no client-chosen text ever becomes
    // a label value.
    metrics.count(service::RouteLabel("/../etc/passwd"), 404, 0);  // a client's path adds no series
    const std::string text = metrics.text({2, 1, 3, 4, 5});
    // Samples are found by substring, so their order and any other lines in the text do not
    // matter. Buckets are cumulative. 0.2 s falls in le="0.25" and every larger bucket, and 3 s
    // first falls in le="5", so that bucket and +Inf both count 2. The sum is 0.2 + 3 = 3.2.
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

// Two pictures sent as a form, as curl -F and browsers send them.
TEST(FormParts, NamedParts)
{
    // The preamble before the first delimiter is skipped. The first part's filename holds a ';'
    // inside quotes, so the parser must respect quoting when it splits parameters. The second part
    // writes its header name in lower case and leaves its name unquoted, and both forms are
    // accepted.
    const std::string body = "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"before\"; filename=\"a;b.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n\x89PNG\r\n--X\r\n"
                             "--XyZ\r\ncontent-disposition: form-data; name=after\r\n\r\n\r\n--XyZ--\r\n";
    // The boundary is quoted in the Content-Type header and used without its quotes.
    const auto read = request::ReadFormParts(body, "multipart/form-data; boundary=\"XyZ\"");
    ASSERT_TRUE(std::holds_alternative<request::FormParts>(read)) << std::get<std::string>(read);
    const auto& parts = std::get<request::FormParts>(read);
    // Parts are looked up by their name, and two are found.
    ASSERT_EQ(parts.size(), 2u);
    // "--X" is only a prefix of "--XyZ", so that line stays inside the picture's bytes.
    EXPECT_EQ(parts.at("before"), "\x89PNG\r\n--X");  // a line like the boundary's start is content
    // The CRLF before a delimiter belongs to the delimiter. The part after its blank header line
    // is "\r\n--XyZ--", so it comes out empty.
    EXPECT_EQ(parts.at("after"), "");

    // Each case must be refused with this exact reason. An empty boundary counts as missing. A
    // body cut off after its content and one cut off inside its headers both get the same reason.
    // A Content-Disposition that is missing, not form-data, or has an unclosed quote on its name
    // gets one shared reason. A final "--b--" with no CRLF after it still counts as the close.
    const struct {
        const char* body;
        const char* contentType;
        const char* reason;
    } cases[] = {
        {"", "application/json", "the body is not multipart/form-data"},
        {"", "multipart/form-data", "multipart/form-data needs a boundary of 1 to 70 characters"},
        {"", "multipart/form-data; boundary=\"\"", "multipart/form-data needs a boundary of 1 to 70 characters"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\nx", "multipart/form-data; boundary=b",
         "the body ends before its closing boundary"},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n", "multipart/form-data; boundary=b",
         "the body ends before its closing boundary"},
        {"--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--", "multipart/form-data; boundary=b",
         "a part has no Content-Disposition: form-data; name=\"...\""},
        {"--b\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--b--", "multipart/form-data; boundary=b",
         "a part has no Content-Disposition: form-data; name=\"...\""},
        {"--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--b--", "multipart/form-data; boundary=b",
         "a part has no Content-Disposition: form-data; name=\"...\""},
        {"--b\r\nContent-Disposition: form-data; name=a\r\n\r\nx\r\n--b\r\n"
         "Content-Disposition: form-data; name=a\r\n\r\ny\r\n--b--",
         "multipart/form-data; boundary=b", "the part 'a' is given twice"},
        {"no boundary here", "multipart/form-data; boundary=b", "the body has no part"},
    };
    for (const auto& c : cases) {
        const auto refused = request::ReadFormParts(c.body, c.contentType);
        // ASSERT stops at the first body that is wrongly accepted, before std::get could throw on
        // it.
        ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << c.body;
        EXPECT_EQ(std::get<std::string>(refused), c.reason) << c.body;
    }
}
