// What the site answers from memory, without the disk: only what Handle would answer the same,
// and nothing it would have to read, check or make.
#include "web/WebFixture.h"

namespace lumlog::test {

TEST_F(WebTest, AnswerFromMemoryIsHandlesAnswerOrNothing) {
    web::WebSiteOptions o;
    o.NetworkFile = dir + "lumlog.net";
    o.EntryName = "www";
    o.Now = &WebNow;
    o.RecheckMilliseconds = 600000; // nothing goes stale during the test
    web::WebSite site(o);
    const auto quick = [&](const std::string& path, const std::string& method = "GET") {
        web::Request r;
        r.Method = method;
        r.Path = path;
        web::Response answer;
        const bool answered = site.AnswerFromMemory(r, answer);
        return std::make_pair(answered, std::move(answer));
    };
    const auto handle = [&](const std::string& path) {
        web::Request r;
        r.Method = "GET";
        r.Path = path;
        return site.Handle(r);
    };
    // Nothing is in memory before the first request but the server's own style sheet.
    EXPECT_FALSE(quick("/").first);
    EXPECT_FALSE(quick(ProfilePath()).first);
    EXPECT_TRUE(quick("/static/style.css").first);

    const std::string hiddenPage = "/p/Mauna%20%26%20Loa/Zo%C3%AB%27s/Hidden/";
    for (const std::string& path :
         {std::string("/"), std::string("/network.json"), ProfilePath(), ProfilePath() + "profile.json"}) {
        const web::Response made = handle(path);
        ASSERT_EQ(made.Status, 200) << path;
        const auto [answered, answer] = quick(path);
        ASSERT_TRUE(answered) << path;
        EXPECT_EQ(answer.Status, 200) << path;
        EXPECT_EQ(answer.ETag, made.ETag) << path;
        EXPECT_EQ(answer.Body, made.Body) << path;
        EXPECT_EQ(answer.ContentType, made.ContentType) << path;
    }
    // Files, products, other methods and what is not published are always Handle's to answer.
    EXPECT_EQ(handle(hiddenPage).Status, 404);
    for (const auto& [path, method] :
         std::vector<std::pair<std::string, std::string>>{{ProfilePath() + "files/a.xmd", "GET"},
                                                          {ProfilePath() + "table/a.xmd.txt", "GET"},
                                                          {hiddenPage, "GET"},
                                                          {"/", "POST"},
                                                          {"/nothing", "GET"},
                                                          {"/p/%2e%2e/x/y/", "GET"}})
        EXPECT_FALSE(quick(path, method).first) << method << " " << path;
}

} // namespace lumlog::test
