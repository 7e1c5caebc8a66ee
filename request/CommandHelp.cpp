/*
 * Builds the two texts shown for the command line: UsageText, a short synopsis that ends by
 * pointing to --help, and HelpText, the full help. HelpText starts with the same forms, then gives
 * one row per entry of the option table, in the table's order and laid out by HelpRow. It ends in
 * fixed prose on lists, the service, comparing and exit statuses. Both take the program's name and
 * put it in every form they show.
 */
#include "CommandLine.h"

#include "OptionTable.h"

namespace request {

namespace {

// An option's row of the help: its names and value, then its text in a
// column of its own.
std::string HelpRow(const Option& option)
{
    // Option text starts at column 28. Before it come two spaces, then the short name with a comma
    // and a space, or four spaces when there is no short name so that long names line up, then the
    // long name and its argument.
    constexpr std::size_t kTextColumn = 28;
    std::string row = "  " + (option.shortName.empty() ? std::string("    ") : option.shortName + ", ") +
                      option.longName + (option.argument.empty() ? "" : " " + option.argument);
    // Keeps at least two spaces between names and text. A row of 26 characters is padded to 28. A
    // row of 27 or more is left as it is, and its text starts on a fresh line indented to column
    // 28.
    if (row.size() + 2 > kTextColumn)
        row += "\n" + std::string(kTextColumn, ' ');
    else
        row.resize(kTextColumn, ' ');
    // A newline in the help starts the next line at the text column: a help of "a\nb" gives a,
    // then a line of 28 spaces and b, so the table sets its own line breaks.
    for (const char c : option.help)
        row += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    // Each row ends in a newline, so HelpText can simply join the rows.
    return row + "\n";
}

}  // namespace

std::string UsageText(const std::string& program)
{
    // Each form names only a few options of its action; the rows of HelpText list them all.
    return "Usage: " + program + " [--own-folder]\n"
           "       " + program + " --snapshot URL [--output FILE] [--size WIDTHxHEIGHT] [--timeout SECONDS]\n"
           "       " + program + " --record URL [--output FILE] [--size WIDTHxHEIGHT] [--turns N] [--timeout SECONDS]\n"
           "       " + program + " --snapshot|--record --input LIST --output DIR [--jobs N] [OPTION]...\n"
           "       " + program + " --serve [HOST:]PORT [--jobs N] [--queue M] [--token-file FILE] [OPTION]...\n"
           "       " + program + " --gallery DIR [--report FILE]\n"
           "       " + program + " --compare BEFORE AFTER [--output DIFF]\n"
           "Try '" + program + " --help' for more.\n";
}

std::string HelpText(const std::string& program)
{
    // Forms after the first begin with "  or:  ", and most end in [OPTION]... since the rows below
    // list the options.
    std::string help = "Usage: " + program + " [--own-folder]\n"
                       "  or:  " + program + " --snapshot URL [OPTION]...\n"
                       "  or:  " + program + " --record URL [OPTION]...\n"
                       "  or:  " + program + " --snapshot|--record --input LIST --output DIR [OPTION]...\n"
                       "  or:  " + program + " --serve [HOST:]PORT [OPTION]...\n"
                       "  or:  " + program + " --gallery DIR [--report FILE]\n"
                       "  or:  " + program + " --compare BEFORE AFTER [--output DIFF]\n"
                       "Spins a web page. Without --snapshot, opens the window: type an address, let\n"
                       "the page load, and spin its picture, which is saved as 1.jpg in the current\n"
                       "directory.\n"
                       "\n";
    // The rows come from Options(), so an entry added to the table shows here with no change to
    // this file.
    for (const Option& option : Options())
        help += HelpRow(option);
    // This prose is fixed. Other code keeps what it says of list keys, report fields, the
    // service's routes, the comparison's threshold and the exit statuses 0 to 3, so it must be
    // changed here by hand when that code changes.
    return help + "\n"
                  "Lists: LIST has one address per line (blank lines and lines starting with #\n"
                  "are skipped), or one JSON object per line with \"url\" and, if wished,\n"
                  "\"output\", the file's name in DIR, and the page's own wait_for, wait_js,\n"
                  "delay, full_page (true or false), scale, quality, headers (an object),\n"
                  "cookies, user_agent or hide (a list), over the options given here.\n"
                  "Otherwise a file is named after its address, with a short hash of it: the\n"
                  "same name from run to run. Each of the pages taken at once has a private\n"
                  "browser, which forgets the cookies and storage of a page before it takes the\n"
                  "next. The report gets a JSON line per page as it ends: url, status (ok or\n"
                  "error), file or error, http_status, final_url, title, bytes, ms, the\n"
                  "milliseconds of each step, the line's own options, and thumb (a small\n"
                  "picture in DIR/thumbs), phash (16 hex digits: pages whose pictures look\n"
                  "alike have hashes that differ in few bits) and group (of the look-alikes).\n"
                  "DIR/index.html, the run's gallery, shows every page as a card; it needs\n"
                  "no network, and the folder can be sent as it is.\n"
                  "\n"
                  "Service: POST /snapshot with a JSON object (url, and the keys of a list's\n"
                  "line but output, with cookies as a list of {name, value, domain, path},\n"
                  "format jpg, png or webp, and timeout in seconds), or GET /snapshot?url=...\n"
                  "with the same keys, answers the picture; POST /record (format webp, gif or\n"
                  "mp4, turns) the page spinning. GET /healthz, /readyz and /metrics (in\n"
                  "Prometheus' format) need no token. Errors are JSON: {\"error\": \"...\"}. The\n"
                  "pages reach no address inside a network unless --allow-net or --no-guard\n"
                  "says so, and only http and https pages are taken. Each request's page is\n"
                  "taken in a browser that no other request has used. A request whose Host is\n"
                  "not the service's address or localhost, or whose Origin is another site's,\n"
                  "is refused (403), as is a page of another site that asks by <img>. A\n"
                  "request must arrive whole within 10 s of its connection (or of the answer\n"
                  "before). A line of JSON per request goes to stderr.\n"
                  "\n"
                  "Comparing: --compare aligns the two pictures' rows first, so that a block\n"
                  "inserted or removed is one band and what moved below it is unchanged;\n"
                  "pictures of different heights are compared so. Within the rows both have,\n"
                  "a pixel has changed when its colour is further than 0.1 of the largest\n"
                  "distance in YIQ (brightness per pixel, colour over its neighbours) from\n"
                  "every pixel within one pixel of it in the other picture, either way: a\n"
                  "JPEG of quality 90, anti-aliasing and a one-pixel shift are the same.\n"
                  "ratio is the changed pixels over those compared; boxes ([x, y, width,\n"
                  "height], in AFTER's pixels) gather them; bands are {kind: inserted or\n"
                  "removed, y, height}, in AFTER's rows or BEFORE's. --output writes AFTER\n"
                  "faded, the changes red and boxed, inserted rows green, a blue line where\n"
                  "rows were removed. A list run with --compare-to DIR compares each page with\n"
                  "its picture in DIR (the same url and line options, as DIR's reports say):\n"
                  "its report line gets change, with state (same, changed, or new when DIR has\n"
                  "no good picture of it), ratio, boxes, bands and diff (diffs/NAME.png in the\n"
                  "run's own folder, when changed).\n"
                  "\n"
                  "Exit status: 0 on success (of --serve: once stopped and drained; of\n"
                  "--compare: the pictures are the same), 1 when a page could not be taken or\n"
                  "written, or the service could not serve (of --compare: they differ), 2 for\n"
                  "arguments that are not understood (and --compare's trouble), 3 when every\n"
                  "page of a run with --compare-to was taken and some changed.\n";
}

}  // namespace request
