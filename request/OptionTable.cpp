/*
 * Holds the program's one table of command-line options and the two lookups over it. Options
 * builds the rows on its first call and keeps them for the whole run. Each row pairs names, kind,
 * scope bits, help text and a setter made from the templates in OptionSetters.h, and some rows add
 * a clear function or a page key. FindOption finds a row by a name as typed, and PageKeyOf gives
 * the key under which a list line sets the same option.
 */
#include "OptionTable.h"

#include <algorithm>

#include "OptionSetters.h"

namespace request {

// The table is a function-local static, so it is built once, on the first call, and the language
// guards that initialization against concurrent first calls. Every later caller gets the same
// vector, and since nothing changes it, the pointers FindOption returns into it stay valid for the
// rest of the program. Rows keep the order written here, so anything that walks the table meets
// the options in this order.
const std::vector<Option>& Options()
{
    // The help texts carry their own line breaks, and those of --size and --full-page have
    // kMaxSide and kMaxPixels joined in when the table is built. Count ranges differ by row:
    // --queue and --retries accept 0, while --turns, --jobs and --max-connections start at 1. Only
    // --header, --hide and --mask have a clear function, so a list line's own values can replace
    // theirs rather than add to them. Only --header has a pageKey. --allow-net and --deny-net
    // switch the guard on as they add their network.
    static const std::vector<Option> options{
        {"", "--own-folder", Kind::Switch, "", kWindow,
         "work in a folder of Kelvora's own instead of the\n"
         "current directory: $XDG_CACHE_HOME/kelvora (or\n"
         "~/.cache/kelvora), made when missing; the desktop's\n"
         "menu starts Kelvora so",
         SwitchOn<&Command::ownFolder>},
        {"", "--snapshot", Kind::Action, "URL", 0,
         "photograph the page at URL into a picture and\n"
         "exit, without a window (on a private virtual\n"
         "display)",
         SetAction<Command::Action::Snapshot>},
        {"", "--record", Kind::Action, "URL", 0,
         "record the page spinning as the window spins it,\n"
         "into an animation that loops, and exit (no window\n"
         "either)",
         SetAction<Command::Action::Record>},
        {"", "--serve", Kind::Action, "[HOST:]PORT", 0,
         "serve snapshots and recordings over HTTP at\n"
         "HOST:PORT (HOST 127.0.0.1 unless given; PORT 0\n"
         "picks a free one) until stopped; see Service below",
         SetAction<Command::Action::Serve>},
        {"", "--gallery", Kind::Action, "DIR", 0,
         "make DIR/index.html, the gallery of the list runs\n"
         "whose reports are in DIR, again, without taking\n"
         "any page (a list run makes it as it goes)",
         SetAction<Command::Action::Gallery>},
        {"", "--compare", Kind::Action, "BEFORE AFTER", 0,
         "compare two pictures of a page (JPEG, PNG or\n"
         "WebP) and print what changed as a line of JSON:\n"
         "state (same or changed), ratio, boxes and bands\n"
         "(rows inserted or removed); see Comparing below",
         SetAction<Command::Action::Compare>},
        {"-i", "--input", Kind::Value, "LIST", kEveryList,
         "take the pages listed in the file LIST (- for\n"
         "standard input) instead of one URL, all with one\n"
         "engine; see Lists below",
         SetText<&Command::list, kFileNameEmpty>},
        {"-o", "--output", Kind::Value, "FILE", kEveryCapture | kCompare,
         "where the picture goes (default: 1.jpg; - for\n"
         "standard output; .png and .webp pick those\n"
         "formats, others JPEG), or the recording (default:\n"
         "spin.webp; its extension picks the format: .webp,\n"
         ".gif or .mp4); with --input, the folder for the\n"
         "list's files (made when missing); with --compare,\n"
         "the diff picture; each file is written only when\n"
         "complete",
         SetText<&Command::output, kFileNameEmpty>},
        {"", "--format", Kind::Value, "FORMAT", kEveryList,
         "the format of a list's files: jpg (the default),\n"
         "png or webp for snapshots; webp (the default), gif\n"
         "or mp4 for recordings",
         SetText<&Command::format, kFormatEmpty>},
        {"", "--size", Kind::Value, "WIDTHxHEIGHT", kEveryCapture | kServe,
         "the picture's size (default: 982x462, the window's\n"
         "browser area; sides up to " + std::to_string(kMaxSide) + ", " +
             std::to_string(kMaxPixels) + "\n"
             "pixels in all)",
         SetSize},
        {"", "--turns", Kind::Value, "N", kRecord | kOnePage | kList,
         "how many turns a recording shows (default: 1)", SetCount<&Command::turns, 1, kMaxTurns>},
        {"", "--timeout", Kind::Value, "SECONDS", kEveryCapture | kServe,
         "give up on a page that has not loaded and painted\n"
         "by then (default: 30)",
         SetSeconds<&Command::timeout>},
        {"-j", "--jobs", Kind::Value, "N", kEveryList | kServe,
         "take N pages of a list, or N requests, at once\n"
         "(default: one per processor)",
         SetCount<&Command::jobs, 1, kMaxJobs>},
        {"", "--queue", Kind::Value, "M", kServe,
         "let M requests wait beyond those taken (default:\n"
         "4 per job); more are refused at once (429)",
         SetCount<&Command::queue, 0, kMaxQueue>},
        {"", "--max-timeout", Kind::Value, "SECONDS", kServe,
         "the longest a request's own \"timeout\" may be;\n"
         "a longer one is cut to it (default: --timeout)",
         SetSeconds<&Command::maxTimeout>},
        {"", "--max-connections", Kind::Value, "N", kServe,
         "keep at most N connections open at once, and\n"
         "answer more 503 at once (default: a quarter of the\n"
         "descriptors the process may open, at most 1000)",
         SetCount<&Command::maxConnections, 1, kMaxConnections>},
        {"", "--token-file", Kind::Value, "FILE", kServe,
         "requests must give the token that FILE holds:\n"
         "Authorization: Bearer TOKEN; needed to serve on\n"
         "an address other than loopback",
         SetText<&Command::tokenFile, kFileNameEmpty>},
        {"", "--no-guard", Kind::Switch, "", kServe,
         "let the service's pages reach any address (its\n"
         "guard is on otherwise; see --guard)",
         SwitchOn<&Command::noGuard>},
        {"", "--drain-timeout", Kind::Value, "SECONDS", kServe,
         "on SIGTERM or SIGINT, how long the requests taken\n"
         "may still take before the service ends (default:\n"
         "25)",
         SetSeconds<&Command::drainTimeout>},
        {"", "--retries", Kind::Value, "N", kEveryList,
         "try a page again up to N times when the network\n"
         "failed or time ran out, after a pause that doubles\n"
         "from 1 s (default: 0)",
         SetCount<&Command::retries, 0, kMaxRetries>},
        {"", "--report", Kind::Value, "FILE", kEveryList | kGallery,
         "where the list's report goes (default:\n"
         "report.jsonl in the output folder, or\n"
         "report-K-of-N.jsonl with --shard): a line of JSON\n"
         "per page; with --gallery, the one report to show\n"
         "(default: every *.jsonl in DIR)",
         SetText<&Command::report, kFileNameEmpty>},
        {"", "--resume", Kind::Switch, "", kEveryList,
         "skip the pages that the report records as taken and\n"
         "whose files are still there; take the rest",
         SwitchOn<&Command::resume>},
        {"", "--compare-to", Kind::Value, "DIR", kSnapshot | kList,
         "compare each page with its picture in DIR, the\n"
         "folder of an earlier run of the list (the same\n"
         "address and line options): each report line says\n"
         "what changed, the diff pictures go in diffs/ of\n"
         "the output folder; see Comparing below",
         SetText<&Command::compareTo, kFileNameEmpty>},
        {"", "--settle", Kind::Switch, "", kSnapshot | kList,
         "take each page twice, a second apart, and leave\n"
         "what changed between the two out of the\n"
         "comparison with --compare-to, now and later",
         SwitchOn<&Command::settle>},
        {"", "--wait-for", Kind::Value, "SELECTOR", kEveryPage,
         "before the picture, wait until an element that\n"
         "matches the CSS selector is there and visible",
         SetText<&CaptureOptions::waitFor, kValueEmpty>},
        {"", "--wait-js", Kind::Value, "EXPRESSION", kEveryPage,
         "before the picture, wait until the page's script\n"
         "EXPRESSION is true (asked every 50 ms)",
         SetText<&CaptureOptions::waitJs, kValueEmpty>},
        {"", "--delay", Kind::Value, "MS", kEveryPage,
         "wait MS milliseconds more, after the waits above;\n"
         "every wait counts against --timeout",
         SetDelay},
        {"", "--scale", Kind::Value, "F", kSnapshot | kOnePage | kList | kPerPage,
         "the picture has F times the pixels of --size (the\n"
         "device pixel ratio, 1 to 4): a sharper picture",
         SetScale},
        {"", "--full-page", Kind::Switch, "", kSnapshot | kOnePage | kList | kPerPage,
         "the whole page, as tall as it is (up to 65500\n"
         "pixels, 16383 in WebP, and " + std::to_string(kMaxPixels) + " pixels\n"
         "in all), its lazy content loaded\n"
         "first",
         SetFullPage},
        {"", "--quality", Kind::Value, "Q", kSnapshot | kOnePage | kList | kPerPage,
         "JPEG or WebP quality, 1 to 100 (default: 90 for\n"
         "JPEG, 80 for WebP; WebP 100 is lossless)",
         SetQuality},
        {"", "--header", Kind::Value, "'NAME: VALUE'", kEveryPage,
         "send this header with the page's own requests,\n"
         "never to other sites (may be given many times)",
         AddHeader, Forget<&CaptureOptions::headers>, "headers"},
        {"", "--cookies", Kind::Value, "FILE", kEveryPage,
         "send the cookies of FILE (cookies.txt, as curl and\n"
         "wget write it) that belong to the page's own site",
         SetText<&CaptureOptions::cookiesFile, kValueEmpty>},
        {"", "--user-agent", Kind::Value, "TEXT", kEveryPage,
         "tell the site this user agent", SetUserAgent},
        {"", "--hide", Kind::Value, "SELECTOR", kEveryPage,
         "hide the elements that match the CSS selector\n"
         "before the picture (may be given many times)",
         AddSelector<&CaptureOptions::hide>, Forget<&CaptureOptions::hide>},
        {"", "--mask", Kind::Value, "SELECTOR", kSnapshot | kList | kPerPage,
         "leave the elements that match the CSS selector\n"
         "out of the comparison with --compare-to (a clock,\n"
         "an advert), without hiding them (may be given\n"
         "many times)",
         AddSelector<&CaptureOptions::mask>, Forget<&CaptureOptions::mask>},
        {"", "--color-scheme", Kind::Value, "light|dark", kEveryCapture | kServe | kWholeRun,
         "the scheme the pages are told the user prefers\n"
         "(prefers-color-scheme; default: light)",
         SetColorScheme},
        {"", "--reduced-motion", Kind::Switch, "", kEveryCapture | kServe | kWholeRun,
         "tell the pages the user prefers reduced motion",
         SwitchOn<&CaptureOptions::reducedMotion>},
        {"", "--guard", Kind::Switch, "", kEveryCapture | kWholeRun,
         "let the pages reach no address inside a network\n"
         "(loopback, private, link-local, reserved ranges\n"
         "and this machine's own), however they ask, and\n"
         "take only http and https pages",
         SwitchOn<&Command::guard>},
        {"", "--allow-net", Kind::Value, "CIDR", kEveryCapture | kServe | kWholeRun,
         "let the guarded pages reach this network (an\n"
         "address, or ADDRESS/PREFIX; may be given many\n"
         "times; switches the guard on)",
         AddNetwork<&Command::allowedNets>},
        {"", "--deny-net", Kind::Value, "CIDR", kEveryCapture | kServe | kWholeRun,
         "let no page reach this network, even one allowed\n"
         "(may be given many times; switches the guard on)",
         AddNetwork<&Command::deniedNets>},
        {"", "--shard", Kind::Value, "K/N", kEveryList,
         "take only the K-th of N parts of the list, chosen\n"
         "by a hash of each address, so that N runs (on N\n"
         "machines) share a list",
         SetShard},
        {"-h", "--help", Kind::Alone, "", 0, "show this help and exit",
         SetAction<Command::Action::Help>},
        {"", "--version", Kind::Alone, "", 0, "show the version and exit",
         SetAction<Command::Action::Version>},
    };
    return options;
}

// A linear scan in table order that returns the row whose long name, or non-empty short name,
// equals the name exactly. It splits nothing, so "--size=982x462" matches no row and the value
// must already be cut off. An unknown name gives nullptr.
const Option* FindOption(const std::string& name)
{
    const auto& options = Options();
    const auto found = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        // The empty check matters because most rows have an empty short name: without it, an empty
        // name would match the first such row (--own-folder) instead of none.
        return name == option.longName || (!option.shortName.empty() && name == option.shortName);
    });
    // Dereferencing the iterator and taking its address gives a plain pointer into the static
    // vector, which is never resized after it is built.
    return found == options.end() ? nullptr : &*found;
}

// Gives the key a list line's JSON object uses for this option: the row's pageKey when it has one,
// otherwise a name derived from the long one.
std::string PageKeyOf(const Option& option)
{
    if (option.pageKey)
        return option.pageKey;
    // Every long name in the table starts with "--", which substr(2) drops, and each remaining
    // dash becomes an underscore. For example "--wait-for" gives "wait_for" and "--full-page"
    // gives "full_page", while "--header" never reaches here and gives "headers" from its pageKey.
    std::string key = option.longName.substr(2);
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

}  // namespace request
