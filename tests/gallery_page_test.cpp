// The gallery's page made from reports that may be torn, foreign or hostile.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "GalleryPage.h"

namespace {

// The cards the page carries, in its short keys.
QJsonArray Cards(const std::vector<std::string_view>& reports)
{
    const std::string page = gallery::GalleryPage(reports);
    const std::string_view data = gallery::GalleryData(page);
    return QJsonDocument::fromJson(QByteArray(data.data(), qsizetype(data.size()))).object().value("pages").toArray();
}

std::string Line(const std::string& fields)
{
    return "{\"url\":\"http://a.test/\",\"status\":\"ok\"," + fields + "}\n";
}

}  // namespace

TEST(GalleryPage, ShowsThePagesLinesAndSkipsTheRest)
{
    const std::string report =
        Line(R"("title":"A","http_status":null,"ms":120,"file":"a.jpg","thumb":"thumbs/a.jpg")") +
        R"({"url":"http://b.test/","status":"error","error":"HTTP status 404","http_status":404})" "\n"
        "not json\n"
        "[1,2]\n"
        R"({"status":"ok","file":"nourl.jpg"})" "\n"
        R"({"url":"http://c.test/","status":"maybe"})" "\n"
        R"({"url":"http://d.test/","status":"ok","ms":1e300,"http_status":1e300,"line":-5})" "\n"
        "\n" +
        Line(R"("title":"torn)").substr(0, 30);  // no newline: a line being written
    const QJsonArray cards = Cards({report});
    ASSERT_EQ(cards.size(), 3);
    const QJsonObject ok = cards[0].toObject();
    EXPECT_EQ(ok.value("u").toString(), "http://a.test/");
    EXPECT_EQ(ok.value("t").toString(), "A");
    EXPECT_TRUE(ok.value("ok").toBool());
    EXPECT_EQ(ok.value("ms").toInt(), 120);
    EXPECT_EQ(ok.value("f").toString(), "a.jpg");
    EXPECT_EQ(ok.value("th").toString(), "thumbs/a.jpg");
    EXPECT_FALSE(ok.contains("h"));
    const QJsonObject failed = cards[1].toObject();
    EXPECT_FALSE(failed.value("ok").toBool());
    EXPECT_EQ(failed.value("e").toString(), "HTTP status 404");
    EXPECT_EQ(failed.value("h").toInt(), 404);
    const QJsonObject absurd = cards[2].toObject();  // numbers no page takes
    EXPECT_EQ(absurd.value("ms").toDouble(), 1e12);
    EXPECT_FALSE(absurd.contains("h"));
}

// A report from elsewhere must not point the gallery out of its folder.
TEST(GalleryPage, KeepsOnlyFilesOfTheFolder)
{
    const std::pair<const char*, bool> files[] = {
        {"a.jpg", true},           {"thumbs/a b#?.jpg", true}, {"../a.jpg", false},   {"thumbs/../../a.jpg", false},
        {"/etc/passwd", false},    {"thumbs//a.jpg", false},   {"./a.jpg", false},    {"a\\\\b.jpg", false},
        {"a\\u0000.jpg", false},   {"thumbs/", false},         {"", false},
    };
    for (const auto& [file, kept] : files) {
        const QJsonArray cards = Cards({Line(std::string("\"file\":\"") + file + "\",\"thumb\":\"" + file +
                                             "\",\"change\":{\"state\":\"changed\",\"diff\":\"" + file +
                                             "\",\"before\":\"" + file + "\"}")});
        ASSERT_EQ(cards.size(), 1) << file;
        for (const char* key : {"f", "th", "d", "b"})
            EXPECT_EQ(cards[0].toObject().contains(key), kept) << file << " " << key;
        EXPECT_EQ(cards[0].toObject().value("c"), "changed");
    }
    // Only the states a run writes.
    EXPECT_FALSE(Cards({Line("\"change\":{\"state\":\"<b>odd</b>\"}")})[0].toObject().contains("c"));
}

// The boxes a viewer draws: four whole numbers each, and only so many.
TEST(GalleryPage, KeepsOnlyBoxesOfAPicture)
{
    const QJsonArray cards = Cards({Line("\"change\":{\"state\":\"changed\",\"boxes\":[[1,2,3,4],[1,2,3],"
                                         "[1,2,3,\"4\"],[-1,2,3,4],[1.5,2,3,4],[1,2,3,1e300],{\"x\":1},[0,0,5,6]]}")});
    EXPECT_EQ(cards[0].toObject().value("x").toArray(), QJsonArray({QJsonArray{1, 2, 3, 4}, QJsonArray{0, 0, 5, 6}}));
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += std::string(i ? "," : "") + "[1,1,1,1]";
    EXPECT_EQ(Cards({Line("\"change\":{\"state\":\"changed\",\"boxes\":[" + many + "]}")})[0]
                  .toObject()
                  .value("x")
                  .toArray()
                  .size(),
              64);
}

// Nothing a page says can end the data's script element or run: the data
// holds no markup at all, and reads back as it was said.
TEST(GalleryPage, HostileTextStaysText)
{
    const std::string title = "</script><script>alert(1)</script><!-- & \xE2\x80\xA8 \xE2\x80\xA9 <img src=x onerror=alert(2)>";
    const QJsonObject line{{"url", "http://a.test/</script>"}, {"status", "error"}, {"title", QString::fromStdString(title)},
                           {"error", "<b>bold</b>"}};
    const std::string report = QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
    const std::string page = gallery::GalleryPage({report});
    const std::string_view data = gallery::GalleryData(page);
    EXPECT_EQ(data.find_first_of("<>&"), std::string::npos) << data;
    EXPECT_EQ(data.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(data.find("\xE2\x80\xA9"), std::string::npos);
    const QJsonObject card = Cards({report})[0].toObject();
    EXPECT_EQ(card.value("t").toString().toStdString(), title);
    EXPECT_EQ(card.value("u").toString(), "http://a.test/</script>");
    EXPECT_EQ(card.value("e").toString(), "<b>bold</b>");
    EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-"), std::string::npos);
}

// Shards' reports joined in one folder: look-alikes are grouped across them,
// whatever groups each shard's run gave them.
TEST(GalleryPage, GroupsLookAlikesAcrossReports)
{
    const std::string first = Line(R"("phash":"ffff000000000000","group":1)") + Line(R"("phash":"00000000ffffffff","group":2)");
    const std::string second = Line(R"("phash":"ffff0000000000ff","group":1)") +  // 8 bits from the first
                               Line(R"("phash":"ffffffff00000000","group":1)") +  // 16 bits from it
                               Line(R"("phash":"not a hash","group":1)") +
                               R"({"url":"http://b.test/","status":"error","phash":"ffff000000000000"})" "\n";
    const QJsonArray cards = Cards({first, second});
    ASSERT_EQ(cards.size(), 6);
    const int groups[] = {1, 2, 1, 3, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cards[i].toObject().value("g").toInt(), groups[i]) << i;
}

// Pages end in any order; the gallery shows them in the list's.
TEST(GalleryPage, InTheListsOrder)
{
    const std::string report = R"({"url":"http://c.test/","status":"ok","line":9,"phash":"ffff000000000000"})" "\n"
                               R"({"url":"http://a.test/","status":"ok","line":2,"phash":"ffff0000000000ff"})" "\n"
                               R"({"url":"http://b.test/","status":"ok","line":5,"phash":"ffffffff00000000"})" "\n";
    const QJsonArray cards = Cards({report});
    ASSERT_EQ(cards.size(), 3);
    const std::pair<const char*, int> expected[] = {{"http://a.test/", 1}, {"http://b.test/", 2}, {"http://c.test/", 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i].toObject().value("u").toString(), expected[i].first);
        EXPECT_EQ(cards[i].toObject().value("g").toInt(), expected[i].second);
    }
}

// A run's gallery kept in memory as its lines come, in any order and a
// page again between them, is the page made from the whole report.
TEST(GalleryPage, CardsKeptAsLinesComeMakeTheSamePage)
{
    const std::string lines[] = {
        R"({"url":"http://c.test/","status":"ok","line":9,"phash":"ffff000000000000"})" "\n",
        "not json\n",
        R"({"url":"http://a.test/","status":"ok","line":2,"phash":"ffff0000000000ff"})" "\n",
        R"({"url":"http://b.test/","status":"error","line":5,"error":"HTTP status 404"})" "\n",
    };
    gallery::GalleryCards cards;
    std::string report;
    for (const std::string& line : lines) {
        cards.addLine(line);
        report += line;
        EXPECT_EQ(cards.page(), gallery::GalleryPage({report}));
    }
    EXPECT_EQ(cards.size(), 3u);
}

TEST(GalleryPage, ShowsTheLinesOwnOptions)
{
    const QJsonArray cards = Cards({Line(R"("options":{"full_page":true,"wait_for":"#x","headers":{"A":"b"}})")});
    EXPECT_EQ(cards[0].toObject().value("o").toString(), R"(full_page: true, headers: {"A":"b"}, wait_for: #x)");
}
