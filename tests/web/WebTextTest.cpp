// The escaping helper and the router: what a hostile or odd name or path becomes.
#include "web/Route.h"
#include "web/WebText.h"

#include <gtest/gtest.h>

namespace lumlog::web {
namespace {

// The five markup characters become entities, while valid two- and three-byte UTF-8 sequences pass
// through byte for byte; in the next check the literal is split as "a\xFF" "b" because a hex
// escape would otherwise take the b as a digit.
TEST(WebText, HtmlEscapesMarkupAndKeepsLetters) {
    EXPECT_EQ(Html("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(Html("Zo\xC3\xAB \xE6\x97\xA5"), "Zo\xC3\xAB \xE6\x97\xA5");
    // Bytes that are not UTF-8 and control characters never reach the page as they are.
    EXPECT_EQ(Html("a\xFF"
                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The string is built with an explicit length of 4 so the embedded NUL is kept; both the NUL
    // and the 0x1b byte are dropped rather than replaced.
    EXPECT_EQ(Html(std::string("a\0b\x1b", 4)), "ab");
}

// Besides the usual JSON escapes for quote, backslash and newline, the output holds no raw <, > or
// &, so a literal "</script>" in a name cannot appear in it.
TEST(WebText, JsonQuotesEverythingThatCouldBreakOut) {
    EXPECT_EQ(Json("a\"b\\c\n</script>&"), "\"a\\\"b\\\\c\\n\\u003c/script\\u003e\\u0026\"");
    EXPECT_EQ(Json("\xC3\x9C\x01"), "\"\xC3\x9C\\u0001\"");
    EXPECT_EQ(Json("\xC3"), "\"\xEF\xBF\xBD\"");
}

// Each name must come back exactly; "100%" checks that the percent sign itself is encoded, and
// "~-._" that unreserved characters survive.
TEST(WebText, SegmentsRoundTripThroughEncodeAndDecode) {
    for (const std::string name :
         {"plain", "Mauna & Loa", "Zo\xC3\xAB's", "100%", "a?b#c", "<i>\"q\"&.xmd", "~-._"}) {
        const std::string encoded = UrlSegment(name);
        EXPECT_EQ(encoded.find_first_of("/\\?#&<>\" "), std::string::npos) << encoded;
        std::string back;
        ASSERT_TRUE(DecodeSegment(encoded, back)) << encoded;
        EXPECT_EQ(back, name);
    }
}

// Only a whole segment of one or two dots is refused, so "a..b" passes; a complete two-byte
// sequence (%C3%9C) is accepted while a lone %ff is not.
TEST(WebText, DecodeSegmentRefusesWhatCouldLeaveTheFolder) {
    struct Case {
        const char* raw;
        bool ok;
    };
    const Case cases[] = {
        {"a.xmd", true},  {"..", false},    {".", false},     {"%2e%2e", false},  {"%2E%2e", false},
        {"%2e", false},   {"a%2fb", false}, {"a%2Fb", false}, {"a%5cb", false},   {"a\\b", false},
        {"a%00b", false}, {"%", false},     {"%2", false},    {"%zz", false},     {"%252e%252e", true},
        {"", false},      {"%ff", false},   {"%C3%9C", true}, {"..%2f..", false}, {"a..b", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(DecodeSegment(c.raw, out), c.ok) << c.raw;
    }
    // Decoded once: a double-encoded dot stays the text "%2e".
    std::string out;
    ASSERT_TRUE(DecodeSegment("%252e%252e", out));
    EXPECT_EQ(out, "%2e%2e");
    // One byte over kMaxSegmentBytes is enough to refuse a segment.
    EXPECT_FALSE(DecodeSegment(std::string(kMaxSegmentBytes + 1, 'a'), out));
}

TEST(WebText, QueryPairs) {
    std::vector<std::pair<std::string, std::string>> q;
    // The empty pair between "&&" is skipped, leaving 3 pairs; both "%20" and "+" decode to a
    // space, and "c" without "=" still yields a key.
    ASSERT_TRUE(ParseQuery("a=1&b=x%20y+z&&c", q));
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].second, "x y z");
    EXPECT_EQ(q[2].first, "c");
    EXPECT_FALSE(ParseQuery("a=%00", q));
    EXPECT_FALSE(ParseQuery("a=%g1", q));
    std::string many;
    for (int i = 0; i < 17; ++i)
        many += "k=v&";
    // 17 pairs are refused as a whole, whatever each pair holds.
    EXPECT_FALSE(ParseQuery(many, q));
}

// The trailing slash alone separates ProfilePage from ProfileSlash; product routes strip their
// suffix into file, and a wrong suffix for the kind, an empty stem, an extra segment or a doubled
// slash gives NotFound.
TEST(Route, TableOfPaths) {
    struct Case {
        std::string path;
        RouteKind kind;
        std::string file;
    };
    const Case cases[] = {
        {"/", RouteKind::NetworkPage, ""},
        {"/network.json", RouteKind::NetworkJson, ""},
        {"/network.json/", RouteKind::NotFound, ""},
        {"/p/s/l/p/", RouteKind::ProfilePage, ""},
        {"/p/s/l/p", RouteKind::ProfileSlash, ""},
        {"/p/s/l/p/profile.json", RouteKind::ProfileJson, ""},
        {"/p/s/l/p/files/a.xmd", RouteKind::File, "a.xmd"},
        {"/p/s/l/p/table/a.xmd.txt", RouteKind::Table, "a.xmd"},
        {"/p/s/l/p/netcdf/a.xmd.nc", RouteKind::Netcdf, "a.xmd"},
        {"/p/s/l/p/plot/a.xmd.svg", RouteKind::Plot, "a.xmd"},
        {"/p/s/l/p/plot/a.xmd.txt", RouteKind::NotFound, ""},
        {"/p/s/l/p/table/.txt", RouteKind::NotFound, ""},
        {"/p/s/l/p/table/...txt", RouteKind::NotFound, ""},
        {"/p/s/l/p/files/a.xmd/", RouteKind::NotFound, ""},
        {"/p/s/l/p/files/x/a.xmd", RouteKind::NotFound, ""},
        {"/p/s/l/p//files/a.xmd", RouteKind::NotFound, ""},
        {"/p/s/../l/p/", RouteKind::NotFound, ""},
        {"/p/s/l/p/files/%2e%2e", RouteKind::NotFound, ""},
        {"/p/s/l/p/files/..%2f..%2flumlog.net", RouteKind::NotFound, ""},
        {"/p/s/l/p/files/a%00.xmd", RouteKind::NotFound, ""},
        {"/static/style.css", RouteKind::Static, "style.css"},
        {"/static/", RouteKind::NotFound, ""},
        {"p/s/l/p/", RouteKind::NotFound, ""},
        {"", RouteKind::NotFound, ""},
        {"/" + std::string(kMaxPathBytes, 'a'), RouteKind::NotFound, ""},
        {"/p/s/l", RouteKind::NotFound, ""},
        {"/webcache/x", RouteKind::NotFound, ""},
    };
    for (const Case& c : cases) {
        const Route r = ParseRoute(c.path);
        // Casting to int lets the failure message print the kinds as numbers.
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.path.substr(0, 80);
        // The file is compared only when the kind matched, so one wrong kind does not report a
        // second failure.
        if (r.kind == c.kind && !c.file.empty()) {
            EXPECT_EQ(r.file, c.file) << c.path;
        }
    }
}

TEST(Route, PlotParameters) {
    struct Case {
        const char* query;
        bool ok;
        int32_t day;
        int channel;
    };
    // Consecutive dates give consecutive day numbers, and an absent value stays 0; channels run
    // from 1 to 32 without leading zeros, and dates must exist in the calendar.
    const Case cases[] = {
        {"", true, 0, 0},
        {"day=2024-06-01", true, 45443, 0},
        {"channel=3", true, 0, 3},
        {"day=2024-06-02&channel=32", true, 45444, 32},
        {"day=2024-06-31", false, 0, 0},
        {"day=2023-02-29", false, 0, 0},
        {"day=2024-6-1", false, 0, 0},
        {"day=1899-12-31", false, 0, 0},
        {"day=2024-06-01x", false, 0, 0},
        {"channel=0", false, 0, 0},
        {"channel=33", false, 0, 0},
        {"channel=03", false, 0, 0},
        {"channel=-1", false, 0, 0},
        {"channel=1%00", false, 0, 0},
        {"zoom=2", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting each case at zero makes the expected zeros hold whether the parser writes
        // absent values or leaves them untouched.
        int32_t day = 0;
        int channel = 0;
        EXPECT_EQ(ParsePlotQuery(c.query, day, channel), c.ok) << c.query;
        if (c.ok) {
            EXPECT_EQ(day, c.day) << c.query;
            EXPECT_EQ(channel, c.channel) << c.query;
        }
    }
}

TEST(Route, BuiltUrlsParseBackToTheirNames) {
    // The names hold '#', '?', '%', a space and markup, which would read as fragment, query or
    // escape if left unencoded; the route must give each one back unchanged.
    const std::string url = ProfileUrl("Mauna & Loa", "Zo\xC3\xAB's #1?", "100% <p>");
    const Route page = ParseRoute(url);
    ASSERT_EQ(page.kind, RouteKind::ProfilePage);
    EXPECT_EQ(page.site, "Mauna & Loa");
    EXPECT_EQ(page.logger, "Zo\xC3\xAB's #1?");
    EXPECT_EQ(page.profile, "100% <p>");
    const Route table = ParseRoute(ProductUrl(url, RouteKind::Table, "<i>\"q\"&.xmd"));
    ASSERT_EQ(table.kind, RouteKind::Table);
    EXPECT_EQ(table.file, "<i>\"q\"&.xmd");
}

} // namespace
} // namespace lumlog::web
