// Lists of pages and their reports: what a list's lines mean, the names its
// files get, how it is shared out, and what a report tells a resumed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "PageList.h"
#include "Report.h"

namespace {

// Reads a list with "jpg" as the extension and the default capture options. On a ListError it
// records a failure naming the line and message, then returns an empty vector. An empty result
// alone is therefore not an error: an empty list gives one with no failure.
std::vector<request::PageEntry> Pages(std::string_view list)
{
    auto read = request::ReadPageList(list, "jpg");
    if (const auto* error = std::get_if<request::ListError>(&read))
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
    return std::holds_alternative<request::ListError>(read) ? std::vector<request::PageEntry>{}
                                                        : std::get<std::vector<request::PageEntry>>(read);
}

TEST(PageList, LinesOfAddressesAndOfObjects)
{
    // Covers a byte-order mark before a comment line, a CRLF ending, a blank line and a
    // whitespace-only line, an object padded with spaces, a repeated address, and a line with no
    // scheme, which is taken as it stands.
    const auto pages = Pages("\xEF\xBB\xBF# pages to take\n"
                             "http://127.0.0.1/a\r\n"
                             "\n"
                             "   \t\n"
                             "  {\"url\": \"http://127.0.0.1/b\", \"output\": \"bee\"}  \n"
                             "{\"url\": \"http://127.0.0.1/c\", \"output\": \"c.JPG\"}\n"
                             "http://127.0.0.1/a\n"  // again: taken once
                             "example.com/no scheme");
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].url, "http://127.0.0.1/a");
    EXPECT_EQ(pages[0].line, 2u);
    // With no "output" key, the file name is the one OutputNameOf makes for the address.
    EXPECT_EQ(pages[0].output, request::OutputNameOf("http://127.0.0.1/a", "jpg"));
    EXPECT_EQ(pages[1].url, "http://127.0.0.1/b");
    // An output without an extension gets ".jpg"; "c.JPG" below keeps its own, so the extension is
    // matched regardless of case.
    EXPECT_EQ(pages[1].output, "bee.jpg");
    EXPECT_EQ(pages[2].output, "c.JPG");
    EXPECT_EQ(pages[3].url, "example.com/no scheme");
    EXPECT_EQ(pages[3].line, 8u);
    EXPECT_TRUE(Pages("").empty());
    EXPECT_TRUE(Pages("# nothing\n\n").empty());
}

// A line's own capture options over the command line's, which the others keep.
TEST(PageList, ObjectsCarryTheirOwnCaptureOptions)
{
    // These defaults stand in for the command line's options; a line with options of its own must
    // not merge them in.
    request::CaptureOptions defaults;
    defaults.hide = {".ads"};
    defaults.userAgent = "Robot/1";
    // The first line sets every option a line may carry; the plain "v" on the second sets none.
    const auto read = request::ReadPageList(
        "{\"url\": \"u\", \"wait_for\": \"#app\", \"wait_js\": \"ready\", \"delay\": 500, \"scale\": 1.5, "
        "\"quality\": 60, \"headers\": {\"X-A\": \"1\", \"X-B\": \"two\"}, \"cookies\": \"c.txt\", "
        "\"user_agent\": \"Mine/2\", \"hide\": [\"#banner\", \".popup\"], \"full_page\": true}\n"
        "v\n",
        "jpg", defaults);
    ASSERT_TRUE(std::holds_alternative<std::vector<request::PageEntry>>(read));
    const auto& pages = std::get<std::vector<request::PageEntry>>(read);
    ASSERT_EQ(pages.size(), 2u);
    const request::CaptureOptions& own = pages[0].options;
    EXPECT_EQ(own.waitFor, "#app");
    EXPECT_EQ(own.waitJs, "ready");
    EXPECT_EQ(own.delay, std::chrono::milliseconds(500));
    EXPECT_EQ(own.scale, 1.5);
    EXPECT_EQ(own.quality, 60);
    // The headers object becomes "Name: value" strings, in the order the keys appear.
    EXPECT_EQ(own.headers, (std::vector<std::string>{"X-A: 1", "X-B: two"}));
    EXPECT_EQ(own.cookiesFile, "c.txt");
    EXPECT_EQ(own.userAgent, "Mine/2");
    // The line's hide list replaces the defaults' ".ads" rather than adding to it.
    EXPECT_EQ(own.hide, (std::vector<std::string>{"#banner", ".popup"}));
    EXPECT_TRUE(own.fullPage);
    // A plain address line keeps the defaults whole, compared member by member through operator==.
    EXPECT_EQ(pages[1].options, defaults);
}

TEST(PageList, FaultsNameTheirLine)
{
    // Each case names the line its error must report. An empty "url" fails the same way as a
    // missing one, and "same" clashes with "same.jpg" once the extension is added. The length
    // limit is 237 bytes: 234 letters plus ".jpg" make 238, one over. With the temporary file's 18
    // extra bytes, 237 reaches 255.
    const struct {
        std::string list;
        std::size_t line;
        std::string message;
    } cases[] = {
        {"a\n{\"url\": 5}", 2, "\"url\" is missing or not a text"},
        {"{\"output\": \"x\"}", 1, "\"url\" is missing or not a text"},
        {"{\"url\": \"\"}", 1, "\"url\" is missing or not a text"},
        {"{\"url\": \"u\"", 1, "not a JSON object: unterminated string"},
        {"{\"url\": \"u\", \"wait\": 1}", 1, "unknown key 'wait'"},
        {"{\"url\": \"u\", \"jobs\": 2}", 1, "unknown key 'jobs'"},
        {"{\"url\": \"u\", \"delay\": \"soon\"}", 1,
         "\"delay\": 'soon' is not a whole number of milliseconds from 0 to 600000"},
        {"{\"url\": \"u\", \"hide\": [1]}", 1, "\"hide\" has a value of the wrong kind"},
        {"{\"url\": \"u\", \"headers\": {\"X\": 1}}", 1, "\"headers\" has a value of the wrong kind"},
        {"{\"url\": \"u\", \"headers\": {\"A B\": \"c\"}}", 1,
         "\"headers\": 'A B: c' is not 'Name: value' on one line"},
        {"{\"url\": \"u\", \"scale\": true}", 1, "\"scale\": 'true' is not a number from 1 to 4"},
        {"{\"url\": \"u\", \"scale\": null}", 1, "\"scale\" has a value of the wrong kind"},
        {"{\"url\": \"u\", \"output\": \"../x\"}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": \".hidden\"}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": \"-x\"}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": \"\"}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": 3}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": \"a\\nb\"}", 1, "\"output\" is not a file name in the folder"},
        {"{\"url\": \"u\", \"output\": \"same\"}\n\n{\"url\": \"v\", \"output\": \"same.jpg\"}", 3,
         "the file 'same.jpg' is already that of line 1"},
        // Its temporary file, 18 bytes longer, must be a name too.
        {"{\"url\": \"u\", \"output\": \"" + std::string(234, 'n') + "\"}", 1,
         "\"output\" is longer than 237 bytes with its extension"},
        {"{\"url\": \"u\", \"output\": \"" + std::string(255, 'n') + ".jpg\"}", 1,
         "\"output\" is longer than 237 bytes with its extension"},
    };
    for (const auto& c : cases) {
        // Errors are returned as a ListError value, not thrown, so each case is checked through
        // the variant.
        const auto read = request::ReadPageList(c.list, "jpg");
        ASSERT_TRUE(std::holds_alternative<request::ListError>(read)) << c.list;
        EXPECT_EQ(std::get<request::ListError>(read).line, c.line) << c.list;
        EXPECT_EQ(std::get<request::ListError>(read).message, c.message) << c.list;
    }
}

TEST(PageList, NamesAreStableSafeAndDistinct)
{
    // A name depends only on its address and extension, so the same address always gives the same
    // name.
    EXPECT_EQ(request::OutputNameOf("https://example.com/a/b.html?x=1", "jpg"),
              request::OutputNameOf("https://example.com/a/b.html?x=1", "jpg"));
    const std::string name = request::OutputNameOf("https://example.com:8080/a/b.html?x=1", "png");
    // The readable part turns the host, port and path into "example.com_8080_a_b.html" and drops
    // the query. A '-' follows, then 12 characters, then ".png": 26 + 12 + 4 = 42 bytes.
    EXPECT_EQ(name.substr(0, 26), "example.com_8080_a_b.html-") << name;
    EXPECT_EQ(name.size(), 26u + 12 + 4) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".png");

    // These addresses differ only by query, fragment, scheme, trailing slash or case, or are
    // hostile: a path that climbs, a script, "..", the empty string, 5000 letters, and non-ASCII,
    // control and reserved characters.
    const std::vector<std::string> addresses{
        "https://example.com/a?x=1", "https://example.com/a?x=2", "https://example.com/a#top",
        "https://example.com/a",     "http://example.com/a",      "https://example.com/a/",
        "https://example.com/A",     "file:///tmp/../etc/passwd", "javascript:alert(1)",
        "..",                        "",                          std::string(5000, 'x'),
        "https://ex.com/\xC3\xA9/\x01/<>|:*\"\\"};
    std::set<std::string> names;
    for (const std::string& address : addresses) {
        const std::string made = request::OutputNameOf(address, "jpg");
        // A repeated name would make two pages write one file, so every address here must give a
        // new one.
        EXPECT_TRUE(names.insert(made).second) << address;
        // At most 80 readable bytes, '-', 12 characters and ".jpg": 97 bytes.
        EXPECT_LE(made.size(), 80u + 1 + 12 + 4) << address;
        // A leading '.' would hide the file and a leading '-' could be read as an option.
        EXPECT_NE(made.front(), '.') << address;
        EXPECT_NE(made.front(), '-') << address;
        EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        })) << made;
    }
}

TEST(PageList, ShardsTakeEachAddressOnceAndKeepItAsTheListGrows)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 1000; ++i)
        addresses.push_back("http://127.0.0.1/page/" + std::to_string(i));
    constexpr int kShards = 7;
    // Zero marks an address no shard has taken yet; shards are numbered from 1.
    std::vector<int> shardOf(addresses.size(), 0);
    for (int k = 1; k <= kShards; ++k) {
        int taken = 0;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            // InShard sees only the address and the shard, so an address keeps its shard whatever
            // else joins the list.
            if (!request::InShard(addresses[i], {k, kShards}))
                continue;
            // No address may be in two shards.
            EXPECT_EQ(shardOf[i], 0) << addresses[i] << " is in two shards";
            shardOf[i] = k;
            ++taken;
        }
        // Each of the seven shards must take more than 1000 / 7 / 2 = 71 addresses.
        EXPECT_GT(taken, 1000 / kShards / 2) << "shard " << k << " is far too small";
    }
    // Every address must land in some shard.
    EXPECT_EQ(std::count(shardOf.begin(), shardOf.end(), 0), 0);
    // One shard of one takes every address.
    for (std::size_t i = 0; i < addresses.size(); ++i)
        EXPECT_TRUE(request::InShard(addresses[i], {1, 1}));
}

request::PageReport Taken(const std::string& url, const std::string& file)
{
    request::PageReport page;
    page.url = url;
    page.ok = true;
    page.file = file;
    // The title carries non-ASCII letters, quotes and a newline, all of which the report line must
    // escape.
    page.title = "T\xC3\xADtulo \"quoted\"\n";
    page.bytes = 1234;
    return page;
}

TEST(Report, LinesAreWholeJsonAndTornOnesDoNotCount)
{
    // A failed page has an error and a status but no file.
    request::PageReport failed;
    failed.url = "http://127.0.0.1/missing";
    failed.error = "HTTP status 404";
    failed.httpStatus = 404;
    const std::string line = request::ReportLine(Taken("http://127.0.0.1/a", "a.jpg"));
    // A report line is one JSON object ending in its only newline.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "a title's newline is escaped";
    EXPECT_NE(line.find("\"status\":\"ok\""), std::string::npos) << line;
    // A page taken without an HTTP status writes null, not 0.
    EXPECT_NE(line.find("\"http_status\":null"), std::string::npos) << line;
    const std::string failedLine = request::ReportLine(failed);
    EXPECT_NE(failedLine.find("\"status\":\"error\""), std::string::npos) << failedLine;
    EXPECT_NE(failedLine.find("\"error\":\"HTTP status 404\""), std::string::npos) << failedLine;
    EXPECT_NE(failedLine.find("\"http_status\":404"), std::string::npos) << failedLine;
    // A failed page's line leaves out the "file" key entirely.
    EXPECT_EQ(failedLine.find("\"file\""), std::string::npos) << failedLine;

    const std::string second = request::ReportLine(Taken("http://127.0.0.1/b", "b.jpg"));
    // The report mixes an ok line, an error line, a non-JSON line, and an object with only a
    // status, then ends with the second ok line. In the loop below, a cut of 1 removes only the
    // final newline, and that line still does not count.
    const std::string report = line + failedLine + "not json\n{\"status\":\"ok\"}\n" + second;
    // Only whole ok lines carrying a url and a file count as taken; the error and malformed lines
    // are skipped.
    const auto taken = request::ReadTakenPages(report);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].url, "http://127.0.0.1/a");
    EXPECT_EQ(taken[0].file, "a.jpg");
    // Each taken page keeps its line exactly as written, newline included.
    EXPECT_EQ(taken[0].line, line);
    EXPECT_EQ(taken[1].file, "b.jpg");
    // A crash in the last write: every cut of the last line leaves it out.
    for (std::size_t cut = 1; cut < second.size(); ++cut)
        EXPECT_EQ(request::ReadTakenPages(report.substr(0, report.size() - cut)).size(), 1u) << cut;
}

}  // namespace
