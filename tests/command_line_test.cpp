// The command line's grammar: what is accepted with which meaning, and what
// is refused with which reason.

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "OwnFolder.h"

namespace {

using request::Command;
using Action = request::Command::Action;

// On a refusal this reports the message and returns a default Command. Later expectations then
// fail plainly instead of std::get throwing.
request::Command Accepted(const std::vector<std::string>& arguments)
{
    const auto parsed = request::ParseCommandLine(arguments);
    if (const auto* refused = std::get_if<request::UsageError>(&parsed))
        ADD_FAILURE() << "refused: " << refused->message;
    return std::holds_alternative<Command>(parsed) ? std::get<Command>(parsed) : Command{};
}

TEST(CommandLine, ModesAndDefaults)
{
    // With no arguments at all the program opens its window.
    EXPECT_EQ(Accepted({}).action, Action::Window);
    EXPECT_EQ(Accepted({"--help"}).action, Action::Help);
    EXPECT_EQ(Accepted({"-h"}).action, Action::Help);
    EXPECT_EQ(Accepted({"--version"}).action, Action::Version);

    // A single snapshot defaults to "1.jpg", 982x462 pixels and a 30-second timeout.
    const Command snapshot = Accepted({"--snapshot", "http://127.0.0.1/"});
    EXPECT_EQ(snapshot.action, Action::Snapshot);
    EXPECT_EQ(snapshot.address, "http://127.0.0.1/");
    EXPECT_EQ(snapshot.output, "1.jpg");
    EXPECT_EQ(snapshot.size, (request::Size{982, 462}));
    EXPECT_EQ(snapshot.timeout, std::chrono::milliseconds(30000));

    // For --gallery the folder is stored in output. --report is optional and stays empty when not
    // given, as the next check shows.
    const Command gallery = Accepted({"--gallery", "shots", "--report", "shots/report-1-of-2.jsonl"});
    EXPECT_EQ(gallery.action, Action::Gallery);
    EXPECT_EQ(gallery.output, "shots");
    EXPECT_EQ(gallery.report, "shots/report-1-of-2.jsonl");
    EXPECT_EQ(Accepted({"--gallery=shots"}).report, "");

    // The two picture files go into pictures in order. The diff's format comes from the -o name's
    // extension, here WebP.
    const Command compared = Accepted({"--compare", "a.png", "b.jpg", "-o", "diff.webp"});
    EXPECT_EQ(compared.action, Action::Compare);
    EXPECT_EQ(compared.pictures, (std::vector<std::string>{"a.png", "b.jpg"}));
    EXPECT_EQ(compared.capture.format, request::PictureFormat::WebP);
    EXPECT_EQ(Accepted({"--snapshot", "-i", "l", "-o", "d", "--compare-to", "monday"}).compareTo, "monday");
}

TEST(CommandLine, OptionsInEitherSpellingAndOrder)
{
    // Values may follow as the next argument or after '='. Options may come before or after the
    // mode.
    const Command a = Accepted({"--snapshot=page.html", "-o", "x.jpg", "--size=300x200", "--timeout", "2.5"});
    EXPECT_EQ(a.address, "page.html");
    EXPECT_EQ(a.output, "x.jpg");
    EXPECT_EQ(a.size, (request::Size{300, 200}));
    EXPECT_EQ(a.timeout, std::chrono::milliseconds(2500));

    // 0.0001 s is 0.1 ms, which is raised to 1 ms. "-" as output is accepted for a snapshot.
    const Command b = Accepted({"--output=-", "--timeout=0.0001", "--size", "16384x1", "--snapshot", "u"});
    EXPECT_EQ(b.output, "-");
    EXPECT_EQ(b.timeout, std::chrono::milliseconds(1));  // never zero
    // 16384 is the widest side with the default JPEG. 8192x8192 is accepted, while 8193x8192 is
    // refused in the range test below.
    EXPECT_EQ(b.size, (request::Size{16384, 1}));
    EXPECT_EQ(Accepted({"--size", "8192x8192", "--snapshot", "u"}).size, (request::Size{8192, 8192}));

    EXPECT_TRUE(Accepted({"--own-folder"}).ownFolder);
    EXPECT_FALSE(Accepted({}).ownFolder);

    // A recording defaults to "spin.webp" and one turn.
    const Command record = Accepted({"--record", "http://127.0.0.1/"});
    EXPECT_EQ(record.action, Action::Record);
    EXPECT_EQ(record.output, "spin.webp");
    EXPECT_EQ(record.turns, 1);
    // An upper-case ".GIF" output is accepted, so the extension is matched without regard to case.
    const Command gif = Accepted({"--record=u", "-o", "Spin.GIF", "--turns", "3", "--size", "320x240"});
    EXPECT_EQ(gif.output, "Spin.GIF");
    EXPECT_EQ(gif.turns, 3);
    EXPECT_EQ(request::RecordingFormatOf("a.webp"), request::RecordingFormat::WebP);
    EXPECT_EQ(request::RecordingFormatOf("Spin.GIF"), request::RecordingFormat::Gif);
    EXPECT_EQ(request::RecordingFormatOf("dir.mp4/x.Mp4"), request::RecordingFormat::Mp4);
    // A name that is only an extension, or that has no dot at all, gives no recording format.
    EXPECT_EQ(request::RecordingFormatOf(".mp4"), std::nullopt);
    EXPECT_EQ(request::RecordingFormatOf("mp4"), std::nullopt);

    // After "--" an address may start with a dash.
    EXPECT_EQ(Accepted({"--snapshot", "--", "-page.html"}).address, "-page.html");
}

TEST(CommandLine, RefusedWithItsReason)
{
    // Each argument list must be refused with exactly this message. It shows that the modes
    // exclude one another and that --output and --turns need a mode that uses them. An empty
    // address counts as missing. "-" is a valid output for a snapshot but not for a recording,
    // because it has no .webp, .gif or .mp4 ending. --help must stand alone, and flags without
    // values refuse "=...".
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"http://127.0.0.1/"}, "unexpected argument 'http://127.0.0.1/'"},
        {{"--snapshot"}, "--snapshot needs an address"},
        {{"--snapshot", ""}, "--snapshot needs an address"},
        {{"--snapshot", "a", "b"}, "--snapshot takes one address, not also 'b'"},
        {{"--output", "x.jpg"}, "--output goes with --snapshot, --record or --compare"},
        {{"--turns", "2"}, "--turns goes with --record"},
        {{"--snapshot", "u", "--record", "u"}, "--snapshot, --record, --serve, --gallery and --compare go one at a time"},
        {{"--compare", "a.png"}, "--compare needs two pictures, BEFORE and AFTER"},
        {{"--compare", "a.png", "b.png", "c.png"}, "--compare takes two pictures, not also 'c.png'"},
        {{"--compare", "a.png", "b.png", "-o", "-"},
         "--output: the diff goes to a file, as the JSON goes to standard output"},
        {{"--compare", "a.png", "b.png", "--full-page"}, "--full-page goes with --snapshot"},
        {{"--snapshot", "u", "--compare-to", "monday"}, "--compare-to goes with --input LIST"},
        {{"--snapshot", "u", "--mask", ""}, "--mask: the selector is empty"},
        {{"--snapshot", "u", "--settle"}, "--settle goes with --input LIST"},
        {{"--record", "-i", "l", "-o", "d", "--compare-to", "monday"}, "--compare-to goes with --snapshot"},
        {{"--gallery"}, "--gallery needs a folder"},
        {{"--gallery", "a", "b"}, "--gallery takes one folder, not also 'b'"},
        {{"--gallery", "shots", "-j", "2"}, "--jobs goes with --snapshot, --record or --serve"},
        {{"--report", "r.jsonl"}, "--report goes with --snapshot, --record or --gallery"},
        {{"--snapshot", "u", "--turns", "2"}, "--turns goes with --record"},
        {{"--record"}, "--record needs an address"},
        {{"--record", "u", "-o", "spin.png"}, "--output: 'spin.png' does not end in .webp, .gif or .mp4"},
        {{"--record", "u", "-o", "-"}, "--output: '-' does not end in .webp, .gif or .mp4"},
        {{"--record", "u", "--turns", "0"}, "--turns: '0' is not a whole number from 1 to 100"},
        {{"--record", "u", "--turns", "1.5"}, "--turns: '1.5' is not a whole number from 1 to 100"},
        {{"--own-folder", "--record", "u"}, "--own-folder goes with the window, not with --record"},
        {{"--snapshot", "u", "--output"}, "--output needs a value"},
        {{"--snapshot", "u", "-o", ""}, "-o: the file name is empty"},
        {{"--snapshot", "u", "--help"}, "--help goes alone"},
        {{"--version=1"}, "--version takes no value"},
        {{"--own-folder=x"}, "--own-folder takes no value"},
        {{"--own-folder", "--snapshot", "u"}, "--own-folder goes with the window, not with --snapshot"},
    };
    for (const auto& c : cases) {
        const auto parsed = request::ParseCommandLine(c.arguments);
        // ASSERT keeps std::get from throwing when a case is wrongly accepted; c.reason tells
        // which case it was.
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << c.reason;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message, c.reason);
    }
}

TEST(CommandLine, SizesAndTimeoutsOutOfRangeAreRefused)
{
    // A size must be exactly two positive decimal numbers joined by 'x', with no leading space and
    // no side above 16384. A side as large as 99999999999 is refused rather than wrapping around.
    for (const std::string size : {"0x5", "5x0", "-1x5", "5x", "x5", "5", "abc", "5x5x5", " 5x5", "16385x1",
                                   "1x16385", "99999999999x1", "8193x8192"}) {
        const auto parsed = request::ParseCommandLine({"--snapshot", "u", "--size", size});
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << size;
        // rfind with position 0 tests only whether the message starts with "--size: 'VALUE'". The
        // rest of the wording is left free.
        EXPECT_EQ(std::get<request::UsageError>(parsed).message.rfind("--size: '" + size + "'", 0), 0u) << size;
    }
    // A timeout must be a finite number of seconds above zero and at most 86400 (86401 is
    // refused), written with no unit.
    for (const std::string timeout : {"0", "-1", "nan", "inf", "86401", "abc", "", "1s"}) {
        const auto parsed = request::ParseCommandLine({"--snapshot", "u", "--timeout", timeout});
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << timeout;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message.rfind("--timeout: '" + timeout + "'", 0), 0u) << timeout;
    }
}

TEST(CommandLine, ListsOfPages)
{
    // A list is taken from -i and needs -o as its folder. Every other list setting keeps its
    // default here: jpg, jobs 0, no retries, no report, no resume, shard 1/1. The address stays
    // empty.
    const Command snapshots = Accepted({"--snapshot", "-i", "pages.txt", "-o", "shots"});
    EXPECT_EQ(snapshots.action, Action::Snapshot);
    EXPECT_TRUE(snapshots.isList());
    EXPECT_EQ(snapshots.list, "pages.txt");
    EXPECT_EQ(snapshots.output, "shots");
    EXPECT_EQ(snapshots.format, "jpg");
    EXPECT_EQ(snapshots.jobs, 0);  // one per processor
    EXPECT_EQ(snapshots.retries, 0);
    EXPECT_EQ(snapshots.report, "");
    EXPECT_FALSE(snapshots.resume);
    EXPECT_EQ(snapshots.shard, (request::Shard{1, 1}));
    EXPECT_TRUE(snapshots.address.empty());

    // "-" as --input reads the list from standard input. Short and long spellings may be mixed
    // freely.
    const Command recordings = Accepted({"--record", "--input=-", "--output=spins", "--format", "gif", "-j", "3",
                                         "--retries=2", "--resume", "--shard", "2/5", "--report", "r.jsonl",
                                         "--turns", "2", "--timeout", "5"});
    EXPECT_EQ(recordings.action, Action::Record);
    EXPECT_EQ(recordings.list, "-");
    EXPECT_EQ(recordings.format, "gif");
    EXPECT_EQ(recordings.jobs, 3);
    EXPECT_EQ(recordings.retries, 2);
    EXPECT_TRUE(recordings.resume);
    EXPECT_EQ(recordings.shard, (request::Shard{2, 5}));
    EXPECT_EQ(recordings.report, "r.jsonl");
    EXPECT_EQ(recordings.turns, 2);
    // As with single pages, a list of recordings defaults to webp.
    EXPECT_EQ(Accepted({"--record", "-i", "l", "-o", "d"}).format, "webp");
    // K may equal N, so 7/7 is the last of seven shards.
    EXPECT_EQ(Accepted({"--snapshot", "-i", "l", "-o", "d", "--shard", "7/7"}).shard, (request::Shard{7, 7}));

    // A refusal echoes the spelling that was given: "-j" and "-i" appear as typed, not as their
    // long names. --format is matched exactly, so "GIF" is refused here even though an output file
    // name ending in ".GIF" is accepted. Jobs run from 1 to 64 and retries from 0 to 10.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } refused[] = {
        {{"--snapshot", "u", "--jobs", "2"}, "--jobs goes with --input LIST"},
        {{"--record", "u", "--resume"}, "--resume goes with --input LIST"},
        {{"--jobs", "2"}, "--jobs goes with --snapshot, --record or --serve"},
        {{"--snapshot", "-i", "l"}, "--input needs --output DIR, the folder for the list's files"},
        {{"--snapshot", "-i", "l", "-o", "d", "u"}, "--snapshot takes its addresses from --input, not also 'u'"},
        {{"--snapshot", "-i", "", "-o", "d"}, "-i: the file name is empty"},
        {{"--snapshot", "-i", "l", "-o", "d", "--turns", "2"}, "--turns goes with --record"},
        {{"--snapshot", "-i", "l", "-o", "d", "--format", "gif"}, "--format: 'gif' is not jpg, png or webp for a snapshot"},
        {{"--record", "-i", "l", "-o", "d", "--format", "jpg"}, "--format: 'jpg' is not webp, gif or mp4 for a recording"},
        {{"--record", "-i", "l", "-o", "d", "--format", "GIF"}, "--format: 'GIF' is not webp, gif or mp4 for a recording"},
        {{"--snapshot", "-i", "l", "-o", "d", "--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 64"},
        {{"--snapshot", "-i", "l", "-o", "d", "-j", "65"}, "-j: '65' is not a whole number from 1 to 64"},
        {{"--snapshot", "-i", "l", "-o", "d", "--retries", "11"}, "--retries: '11' is not a whole number from 0 to 10"},
        {{"--snapshot", "-i", "l", "-o", "d", "--resume=yes"}, "--resume takes no value"},
        {{"--snapshot", "-i", "l", "-o", "d", "--report"}, "--report needs a value"},
    };
    for (const auto& c : refused) {
        const auto parsed = request::ParseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << c.reason;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message, c.reason);
    }
    // A shard must be K/N with exactly one slash, both parts whole numbers, and 1 <= K <= N. Every
    // failure gives this same message with the value quoted.
    for (const std::string shard : {"0/3", "4/3", "1/0", "-1/2", "1/", "/2", "a/b", "1-2", "1/2/3"}) {
        const auto parsed = request::ParseCommandLine({"--snapshot", "-i", "l", "-o", "d", "--shard", shard});
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << shard;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message, "--shard: '" + shard + "' is not K/N with K from 1 to N");
    }
}

// Capture options, for one page and for lists, with their checks; and a
// list line's own values over the command line's.
TEST(CommandLine, CaptureOptions)
{
    // Headers are kept verbatim and in order, including one with no space after its colon. The
    // delay is given in milliseconds.
    const Command shot = Accepted({"--snapshot", "u", "--wait-for", "#ready", "--wait-js", "window.done === true",
                                   "--delay=250", "--scale", "2.5", "--quality", "75", "--header", "X-One: 1",
                                   "--header", "X-Two:two words", "--cookies", "c.txt", "--user-agent", "Robot/1.0",
                                   "--hide", ".banner", "--hide", "#ads", "--full-page", "-o", "shot.webp"});
    EXPECT_EQ(shot.capture.waitFor, "#ready");
    EXPECT_EQ(shot.capture.waitJs, "window.done === true");
    EXPECT_EQ(shot.capture.delay, std::chrono::milliseconds(250));
    EXPECT_EQ(shot.capture.scale, 2.5);
    EXPECT_EQ(shot.capture.quality, 75);
    EXPECT_EQ(shot.capture.headers, (std::vector<std::string>{"X-One: 1", "X-Two:two words"}));
    EXPECT_EQ(shot.capture.cookiesFile, "c.txt");
    EXPECT_EQ(shot.capture.userAgent, "Robot/1.0");
    EXPECT_EQ(shot.capture.hide, (std::vector<std::string>{".banner", "#ads"}));
    EXPECT_TRUE(shot.capture.fullPage);
    EXPECT_EQ(request::PictureFormatOf(shot.output), request::PictureFormat::WebP);
    EXPECT_EQ(request::PictureFormatOf("Shot.PNG"), request::PictureFormat::Png);
    EXPECT_EQ(request::PictureFormatOf("shot"), request::PictureFormat::Jpeg);
    // A recording accepts --wait-for and --hide, though it refuses --scale and --full-page below.
    EXPECT_EQ(Accepted({"--record", "u", "--wait-for", "p", "--hide", "p"}).capture.hide.size(), 1u);
    const Command look = Accepted({"--record", "u", "--color-scheme", "dark", "--reduced-motion"});
    EXPECT_TRUE(look.capture.darkScheme);
    EXPECT_TRUE(look.capture.reducedMotion);
    // "light" is accepted and leaves darkScheme false.
    EXPECT_FALSE(Accepted({"--snapshot", "u", "--color-scheme=light"}).capture.darkScheme);
    // A delay of 0 is allowed, because the range starts at 0.
    EXPECT_EQ(Accepted({"--snapshot", "-i", "l", "-o", "d", "--format", "png", "--delay", "0"}).format, "png");
    EXPECT_EQ(shot.capture.format, request::PictureFormat::WebP);  // how tall its picture may be
    EXPECT_EQ(Accepted({"--snapshot", "-i", "l", "-o", "d", "--format", "webp"}).capture.format,
              request::PictureFormat::WebP);
    // 16383 is the widest a WebP may be at scale 1.
    EXPECT_EQ(Accepted({"--snapshot", "u", "-o", "a.webp", "--size", "16383x100"}).size.width, 16383);
    // "dir/" plus 237 bytes is 241 bytes and is accepted. The 238-byte limit case below has no
    // folder, so the limit falls on the file's name, not the whole path.
    EXPECT_EQ(Accepted({"--snapshot", "u", "-o", "dir/" + std::string(237, 'n')}).output.size(), 241u);
    // For --snapshot the guard is off unless --guard is given.
    EXPECT_FALSE(shot.guard);
    EXPECT_TRUE(Accepted({"--snapshot", "u", "--guard"}).guard);
    // A network named switches the guard on: it would mean nothing otherwise.
    const Command nets = Accepted({"--record", "-i", "l", "-o", "d", "--allow-net", "10.1.2.3/8", "--deny-net",
                                   "fe80::/10", "--allow-net=127.0.0.1"});
    EXPECT_TRUE(nets.guard);
    ASSERT_EQ(nets.allowedNets.size(), 2u);
    EXPECT_EQ(nets.allowedNets[0].base.text(), "10.0.0.0");
    // A bare address with no prefix gets prefix 128, even when it is IPv4.
    EXPECT_EQ(nets.allowedNets[1].prefix, 128);
    ASSERT_EQ(nets.deniedNets.size(), 1u);
    // ParseAddress's result is dereferenced; fe80::1 lies inside fe80::/10.
    EXPECT_TRUE(nets.deniedNets[0].contains(*guard::ParseAddress("fe80::1")));

    // Each argument list must be refused with exactly this message. --quality is refused whenever
    // the picture is PNG, whether that comes from the -o name or from --format.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } refused[] = {
        {{"--snapshot", "u", "--delay", "-1"}, "--delay: '-1' is not a whole number of milliseconds from 0 to 600000"},
        {{"--snapshot", "u", "--scale", "0.5"}, "--scale: '0.5' is not a number from 1 to 4"},
        {{"--snapshot", "u", "--scale", "nan"}, "--scale: 'nan' is not a number from 1 to 4"},
        {{"--record", "u", "--scale", "2"}, "--scale goes with --snapshot"},
        {{"--record", "u", "--full-page"}, "--full-page goes with --snapshot"},
        {{"--snapshot", "u", "--quality", "0"}, "--quality: '0' is not a whole number from 1 to 100"},
        {{"--snapshot", "u", "-o", "a.png", "--quality", "50"}, "--quality goes with JPEG and WebP: a PNG is lossless"},
        {{"--snapshot", "-i", "l", "-o", "d", "--format", "png", "--quality", "5"},
         "--quality goes with JPEG and WebP: a PNG is lossless"},
        {{"--snapshot", "u", "--header", "NoColon"}, "--header: 'NoColon' is not 'Name: value' on one line"},
        {{"--snapshot", "u", "--header", "Bad Name: x"}, "--header: 'Bad Name: x' is not 'Name: value' on one line"},
        {{"--snapshot", "u", "--header", "X: a\r\nY: b"}, "--header: 'X: a\r\nY: b' is not 'Name: value' on one line"},
        {{"--snapshot", "u", "--user-agent", "a\nb"}, "--user-agent: the user agent is empty or not one line"},
        {{"--snapshot", "u", "--wait-for", ""}, "--wait-for: the value is empty"},
        {{"--snapshot", "u", "--hide"}, "--hide needs a value"},
        {{"--wait-for", "p"}, "--wait-for goes with --snapshot or --record"},
        {{"--snapshot", "u", "--color-scheme", "Dark"}, "--color-scheme: 'Dark' is not light or dark"},
        {{"--snapshot", "u", "--reduced-motion=yes"}, "--reduced-motion takes no value"},
        // Each format's largest side, known before any page is taken.
        {{"--snapshot", "u", "-o", "a.webp", "--size", "16384x100"},
         "--size: 16384x100 at scale 1 is more than 16383 pixels a side, the most a WebP takes"},
        {{"--snapshot", "-i", "l", "-o", "d", "--format", "webp", "--size", "8192x100", "--scale", "2"},
         "--size: 8192x100 at scale 2 is more than 16383 pixels a side, the most a WebP takes"},
        {{"--snapshot", "u", "--size", "5000x100", "--scale", "3.5"},
         "--size: 5000x100 at scale 3.5 is more than 16384 pixels a side, the most a page is drawn at"},
        {{"--snapshot", "u", "-o", std::string(238, 'n')},
         "--output: the file's name is longer than 237 bytes"},
        {{"--snapshot", "u", "--allow-net", "10.0.0.0/33"}, "--allow-net: \"10.0.0.0/33\" has no prefix length from 0 to 32"},
        {{"--snapshot", "u", "--deny-net", "intranet"}, "--deny-net: \"intranet\" is not an address or ADDRESS/PREFIX"},
        {{"--snapshot", "u", "--guard=yes"}, "--guard takes no value"},
        {{"--guard"}, "--guard goes with --snapshot or --record"},
    };
    for (const auto& c : refused) {
        const auto parsed = request::ParseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << c.reason;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message, c.reason);
    }

    // SetPageOption applies one key from a list line, with its values, to a copy of the command
    // line's options. It returns no value on success and the reason on refusal.
    request::CaptureOptions page = shot.capture;
    EXPECT_EQ(request::SetPageOption(page, "hide", {"#cookie-banner"}), std::nullopt);
    // "hide" replaces the command line's list rather than adding to it.
    EXPECT_EQ(page.hide, std::vector<std::string>{"#cookie-banner"});  // replaced, not added to
    EXPECT_EQ(request::SetPageOption(page, "user_agent", {"Other/2"}), std::nullopt);
    EXPECT_EQ(page.userAgent, "Other/2");
    EXPECT_EQ(page.waitFor, "#ready");  // the command line's, where the line says nothing
    // List keys are written with underscores, so the hyphenated command-line spelling is unknown.
    // Run-wide settings such as "jobs" are not page keys either.
    EXPECT_EQ(request::SetPageOption(page, "user-agent", {"x"}), "unknown key 'user-agent'");
    EXPECT_EQ(request::SetPageOption(page, "jobs", {"2"}), "unknown key 'jobs'");
    EXPECT_EQ(request::SetPageOption(page, "full_page", {"false"}), std::nullopt);
    EXPECT_FALSE(page.fullPage);
    EXPECT_EQ(request::SetPageOption(page, "full_page", {"yes"}), "\"full_page\": 'yes' is not true or false");
    // Options that hold for the whole run are refused per line, and each reason names the flag to
    // use instead.
    EXPECT_EQ(request::SetPageOption(page, "color_scheme", {"dark"}),
              "\"color_scheme\" holds for the whole run: give --color-scheme instead");
    EXPECT_EQ(request::SetPageOption(page, "guard", {"true"}), "\"guard\" holds for the whole run: give --guard instead");
    EXPECT_EQ(request::SetPageOption(page, "allow_net", {"10.0.0.0/8"}),
              "\"allow_net\" holds for the whole run: give --allow-net instead");
    // A key that takes one value refuses two.
    EXPECT_EQ(request::SetPageOption(page, "delay", {"1", "2"}), "\"delay\" takes one value");
    EXPECT_EQ(request::SetPageOption(page, "scale", {"9"}), "\"scale\": '9' is not a number from 1 to 4");
    EXPECT_EQ(page.scale, 2.5);  // a refused value changes nothing
}

// The manual page is made from the help: rows that fit a terminal, and each
// option with a row of its own.
TEST(CommandLine, TheService)
{
    // With a bare port the service listens on 127.0.0.1. It allows 25 seconds to drain.
    const request::Command defaults = Accepted({"--serve", "8080"});
    EXPECT_EQ(defaults.action, request::Command::Action::Serve);
    EXPECT_EQ(defaults.listenHost, "127.0.0.1");
    EXPECT_EQ(defaults.listenPort, 8080);
    EXPECT_TRUE(defaults.guard);  // on unless switched off, unlike the other commands
    EXPECT_EQ(defaults.drainTimeout, std::chrono::seconds(25));

    // Square brackets around an IPv6 host are removed. Port 0, queue 0 and a fractional drain
    // timeout are accepted.
    const request::Command given = Accepted({"--serve=[::1]:0", "-j", "3", "--queue", "0", "--token-file", "t",
                                         "--no-guard", "--drain-timeout", "2.5", "--size", "800x600"});
    EXPECT_EQ(given.listenHost, "::1");
    EXPECT_EQ(given.listenPort, 0);
    EXPECT_EQ(given.jobs, 3);
    EXPECT_EQ(given.queue, 0);
    EXPECT_EQ(given.tokenFile, "t");
    EXPECT_FALSE(given.guard);
    EXPECT_EQ(given.drainTimeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(Accepted({"--serve", "0.0.0.0:80"}).listenHost, "0.0.0.0");

    // PORT runs from 0 to 65535, and HOST must be an IP address in a form a listener reads; a name
    // is refused. --no-guard cannot be combined with network lists. --queue runs from 0 to 10000.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } refused[] = {
        {{"--serve"}, "--serve needs [HOST:]PORT"},
        {{"--serve", "80", "81"}, "--serve takes one [HOST:]PORT, not also '81'"},
        {{"--serve", "65536"}, "--serve: '65536' is not [HOST:]PORT, with HOST an IP address and PORT from 0 to 65535"},
        {{"--serve", "localhost:80"},
         "--serve: 'localhost:80' is not [HOST:]PORT, with HOST an IP address and PORT from 0 to 65535"},
        {{"--serve", "0x7f.1:80"},  // an address only in a form that the guard reads, never in a listener's
         "--serve: '0x7f.1:80' is not [HOST:]PORT, with HOST an IP address and PORT from 0 to 65535"},
        {{"--serve", "80", "--no-guard", "--allow-net", "10.0.0.0/8"},
         "--no-guard goes without --allow-net and --deny-net"},
        {{"--serve", "80", "--full-page"}, "--full-page goes with --snapshot"},
        {{"--serve", "80", "-o", "x"}, "--output goes with --snapshot, --record or --compare"},
        {{"--snapshot", "u", "--queue", "2"}, "--queue goes with --serve"},
        {{"--serve", "80", "--queue", "-1"}, "--queue: '-1' is not a whole number from 0 to 10000"},
        {{"--serve", "80", "--drain-timeout", "0"}, "--drain-timeout: '0' is not a number of seconds above 0"},
    };
    for (const auto& c : refused) {
        const auto parsed = request::ParseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<request::UsageError>(parsed)) << c.reason;
        EXPECT_EQ(std::get<request::UsageError>(parsed).message, c.reason);
    }
}

TEST(CommandLine, HelpHasARowForEachOptionWithinEightyColumns)
{
    // Each complete line is checked. end - start counts the characters before the newline, so
    // every row must be at most 79 characters.
    const std::string help = request::HelpText("kelvora");
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    // Each row starts on a new line. It is indented two spaces before a short form ("-i, ") or six
    // spaces when there is none, and followed by a space or the rest of the row.
    for (const std::string row : {"\n      --own-folder ", "\n      --snapshot URL ", "\n      --record URL ",
                                  "\n  -i, --input LIST ", "\n  -o, --output FILE ", "\n      --format FORMAT ",
                                  "\n      --size WIDTHxHEIGHT ", "\n      --turns N ", "\n      --timeout SECONDS ",
                                  "\n  -j, --jobs N ", "\n      --retries N ", "\n      --report FILE ",
                                  "\n      --resume ", "\n      --shard K/N ", "\n      --wait-for SELECTOR ",
                                  "\n      --wait-js EXPRESSION", "\n      --delay MS ", "\n      --scale F ",
                                  "\n      --quality Q ", "\n      --header 'NAME: VALUE'", "\n      --cookies FILE ",
                                  "\n      --user-agent TEXT ", "\n      --hide SELECTOR ",
                                  "\n      --color-scheme light|dark", "\n      --reduced-motion ", "\n      --full-page ",
                                  "\n  -h, --help ",
                                  "\n      --version "})
        EXPECT_NE(help.find(row), std::string::npos) << row;
}

// The base directory rules: an absolute XDG_CACHE_HOME, else ~/.cache.
TEST(OwnFolder, FollowsTheCacheDirectoryRules)
{
    // An absolute XDG_CACHE_HOME is used as given, and the program's folder name is appended to
    // it.
    EXPECT_EQ(cli::OwnFolderPath("/var/cache/u", "/home/u"), "/var/cache/u/kelvora");
    EXPECT_EQ(cli::OwnFolderPath(nullptr, "/home/u"), "/home/u/.cache/kelvora");
    // An empty or relative XDG_CACHE_HOME is ignored, the same as one that is not set.
    EXPECT_EQ(cli::OwnFolderPath("", "/home/u"), "/home/u/.cache/kelvora");
    EXPECT_EQ(cli::OwnFolderPath("relative/cache", "/home/u"), "/home/u/.cache/kelvora");
    // With no home, or a relative one, the result is an empty string.
    EXPECT_EQ(cli::OwnFolderPath(nullptr, nullptr), "");
    EXPECT_EQ(cli::OwnFolderPath(nullptr, "relative"), "");
}

}  // namespace
