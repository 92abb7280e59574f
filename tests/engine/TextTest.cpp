// Letter case of the shared text helpers: ASCII letters only, so that names in UTF-8 compare
// byte for byte whatever the process locale says.
#include "base/Text.h"

#include <gtest/gtest.h>

using namespace lumlog;

TEST(Text, LetterCaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(Lower("Site A/Logger-1 \xC3\x84"), "site a/logger-1 \xC3\x84");
    EXPECT_EQ(Upper("site a/logger-1 \xC3\xA4"), "SITE A/LOGGER-1 \xC3\xA4");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c :
         {Case{"HOST", "host", true}, Case{"Host1", "hOST1", true}, Case{"host", "hosts", false},
          Case{"", "", true}, Case{"\xC3\x84", "\xC3\xA4", false}, Case{"[", "{", false}})
        EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(LessNoCase("alpha", "Beta"));
    EXPECT_FALSE(LessNoCase("Beta", "alpha"));
}

// Bytes from a logger or a damaged file quoted in a message: what would not show as itself (or
// would drive the terminal) is escaped, readable text in any script stays.
TEST(Text, PrintableTextEscapesWhatWouldNotShow) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"C\xef"
         "C|",
         "C\\xefC|"},                                      // a lone byte of no UTF-8 sequence
        {"\x1b[2J\x07 end\x7f", "\\x1b[2J\\x07 end\\x7f"}, // terminal controls, DEL
        {"a\tb\nc\r\nd\re", "a\tb\nc\r\nd\\x0de"},         // line ends kept, a lone CR is not
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"S\xc3\xbc\xe2\x82\xac\xf0\x9f\x8c\x9e",
         "S\xc3\xbc\xe2\x82\xac\xf0\x9f\x8c\x9e"}, // well-formed UTF-8
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},                                  // a C1 control (CSI) written in UTF-8
        {"\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xe2\x82", // overlong, surrogate, beyond U+10FFFF, cut
         "\\xc0\\xaf|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80|\\xe2\\x82"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
}
