// The cookies.txt files that curl and wget write, as the capture reads them.

#include <gtest/gtest.h>

#include "CookiesFile.h"

namespace {

TEST(CookiesFile, ReadsWhatCurlAndWgetWrite)
{
    // CRLF and LF endings, comment lines and a blank line yield no cookies, and a line starting
    // with #HttpOnly_ is read as a cookie, so three result.
    const auto read = request::ReadCookiesFile("# Netscape HTTP Cookie File\r\n"
                                               "# https://curl.se/docs/http-cookies.html\n"
                                               "\n"
                                               ".example.org\tTRUE\t/\tTRUE\t4102444800\tsid\ta=b c\n"
                                               "#HttpOnly_example.org\tFALSE\t/app\tFALSE\t0\ttoken\t\n"
                                               "example.org\tTRUE\t\tFALSE\t0\tshared\t1\n");
    ASSERT_TRUE(std::holds_alternative<std::vector<request::FileCookie>>(read));
    const auto& cookies = std::get<std::vector<request::FileCookie>>(read);
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(cookies[0].domain, ".example.org");
    EXPECT_EQ(cookies[0].path, "/");
    EXPECT_TRUE(cookies[0].secure);
    EXPECT_FALSE(cookies[0].httpOnly);
    // The expiry is kept as a number of seconds, unconverted.
    EXPECT_EQ(cookies[0].expires, 4102444800);
    EXPECT_EQ(cookies[0].name, "sid");
    EXPECT_EQ(cookies[0].value, "a=b c");
    // The #HttpOnly_ prefix is removed from the domain and sets httpOnly, and with FALSE in the
    // second field no dot is added.
    EXPECT_EQ(cookies[1].domain, "example.org");  // this host alone
    EXPECT_TRUE(cookies[1].httpOnly);
    EXPECT_EQ(cookies[1].path, "/app");
    // An empty seventh field gives an empty value, not an error.
    EXPECT_EQ(cookies[1].value, "");
    EXPECT_EQ(cookies[2].domain, ".example.org");  // its subdomains share it: the dot says so
    // An empty path field becomes "/".
    EXPECT_EQ(cookies[2].path, "/");
}

TEST(CookiesFile, FaultsNameTheirLine)
{
    const struct {
        std::string text;
        std::size_t line;
        std::string message;
    } cases[] = {
        {"# ok\nexample.org TRUE / FALSE 0 a b", 2, "not seven fields apart by tabs"},
        {"example.org\tTRUE\t/\tFALSE\t0\ta", 1, "not seven fields apart by tabs"},
        {"example.org\tyes\t/\tFALSE\t0\ta\tb", 1, "the second and fourth fields are not TRUE or FALSE"},
        {"example.org\tTRUE\t/\tFALSE\tsoon\ta\tb", 1, "the expiry is not a number of seconds"},
        {"example.org\tTRUE\t/\tFALSE\t-5\ta\tb", 1, "the expiry is not a number of seconds"},
        {"\tTRUE\t/\tFALSE\t0\ta\tb", 1, "no domain or name, or a character a cookie cannot hold"},
        {"example.org\tTRUE\t/\tFALSE\t0\t\tb", 1, "no domain or name, or a character a cookie cannot hold"},
        {"example.org\tTRUE\t/\tFALSE\t0\ta=b\tc", 1, "no domain or name, or a character a cookie cannot hold"},
        {"example.org\tTRUE\t/\tFALSE\t0\ta\tb;c", 1, "no domain or name, or a character a cookie cannot hold"},
        {"example.org\tTRUE\t/\tFALSE\t0\ta\tb\rc", 1, "no domain or name, or a character a cookie cannot hold"},
    };
    for (const auto& c : cases) {
        const auto read = request::ReadCookiesFile(c.text);
        // The variant is asserted first so that the std::get calls below cannot throw.
        ASSERT_TRUE(std::holds_alternative<request::CookiesFileError>(read)) << c.text;
        EXPECT_EQ(std::get<request::CookiesFileError>(read).line, c.line) << c.text;
        EXPECT_EQ(std::get<request::CookiesFileError>(read).message, c.message) << c.text;
    }
}

}  // namespace
