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
