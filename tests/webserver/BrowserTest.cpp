// The published pages in a real browser: headless Chromium (Debian's "chromium") opens the network
// page and every profile page it links to from a running lumlogw on a loopback port. A page fails on
// any console error or uncaught exception, on any request answered with a status of 400 or more or
// not answered at all, and when its charts are not drawn (an SVG without size or drawing elements,
// an image the browser could not decode). browser-check.py drives the browser through its DevTools
// pipe and reports what it met, one fact a line; a first test shows on a small static site that the
// harness sees each kind of fault, so that a clean result means a clean page.
//
// With LUMLOG_SCREENSHOT_DIR set (scripts/screenshots.sh sets it) the same run writes the network
// page as web-network.png and the first profile page as web-profile.png there.
#include "support/TestSupport.h"
#include "webserver/WebServerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace lumlog;
namespace fs = std::filesystem;

namespace {

const char* const kScript = LUMLOG_SOURCE_DIR "/tests/webserver/browser-check.py";

std::string Chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What the browser met on one page (see browser-check.py).
struct Page {
    struct Svg {
        int width = 0, height = 0, shapes = 0;
        std::string label;
    };
    struct Image {
        int width = 0, height = 0;
        std::string url;
    };
    std::string status, title;
    std::vector<std::string> console, failed, links;
    std::vector<Svg> svgs;
    std::vector<Image> images;
    bool done = false;
    std::string report; // the whole report, for messages

    // Console messages and failed requests, one a line; empty when there were none.
    std::string Faults() const {
        std::string out;
        for (const auto& c : console)
            out += "console: " + c + "\n";
        for (const auto& f : failed)
            out += "failed: " + f + "\n";
        return out;
    }
};

Page Look(const std::string& url, const std::string& screenshot = {}) {
    std::string command = "/usr/bin/python3 " + Quote(kScript) + " " + Quote(Chromium()) + " " + Quote(url);
    if (!screenshot.empty())
        command += " " + Quote(screenshot);
    const test::CommandResult r = test::RunCommand(command);
    Page page;
    page.report = r.output;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "done") {
            page.done = r.status == 0;
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        std::istringstream fields(value);
        if (key == "status")
            page.status = value;
        else if (key == "title")
            page.title = value;
        else if (key == "console")
            page.console.push_back(value);
        else if (key == "failed")
            page.failed.push_back(value);
        else if (key == "link")
            page.links.push_back(value);
        else if (key == "svg") {
            Page::Svg svg;
            fields >> svg.width >> svg.height >> svg.shapes;
            std::getline(fields >> std::ws, svg.label);
            page.svgs.push_back(svg);
        } else if (key == "img") {
            Page::Image image;
            fields >> image.width >> image.height >> image.url;
            page.images.push_back(image);
        }
    }
    return page;
}

// A loopback port that was free a moment ago.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A server program on a loopback port, its output in a file; stopped with the object.
class Server {
  public:
    Server(const std::vector<std::string>& argv, const std::string& log, const std::string& dir = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!dir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Server() {
        if (pid_ <= 0 || Ended())
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200 && !Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Ended()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the port accepts connections; false when the program ended first or did not
    // listen within a generous guard (a hung start, not a measure of speed).
    bool WaitForPort(int port) {
        for (int i = 0; i < 600; ++i) {
            if (pid_ <= 0 || Ended())
                return false;
            if (Accepts(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    bool Ended() {
        if (ended_)
            return true;
        ended_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        return ended_;
    }
    pid_t pid_ = -1;
    bool ended_ = false;
};

std::string ScreenshotPath(const std::string& name) {
    const char* dir = std::getenv("LUMLOG_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return {};
    fs::create_directories(dir);
    return std::string(dir) + "/" + name;
}

#define SKIP_WITHOUT_CHROMIUM()                                                                              \
    if (Chromium().empty())                                                                                  \
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)"

} // namespace

// The harness on a static site: a clean page with an inline chart and an image reports nothing
// but them; a page with a console error, an exception, a missing style sheet and a missing image
// reports each.
TEST(BrowserTest, HarnessSeesConsoleErrorsFailedRequestsAndCharts) {
    SKIP_WITHOUT_CHROMIUM();
    test::TempDir tmp;
    const std::string site = tmp.file("site");
    fs::create_directories(site);
    const std::string chart =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" )"
        R"(aria-label="day plot"><rect width="200" height="100" fill="#fff"/>)"
        R"(<polyline points="0,90 50,40 100,10 150,40 200,90" stroke="#c00" fill="none"/></svg>)";
    test::WriteFileText(site + "/plot.svg", chart);
    test::WriteFileText(site + "/clean.html", "<!doctype html><html><head><title>Clean</title>"
                                              "<link rel=\"icon\" href=\"data:,\"></head><body>" +
                                                  chart +
                                                  "<img src=\"plot.svg\" alt=\"plot\"></body></html>");
    test::WriteFileText(
        site + "/broken.html",
        "<!doctype html><html><head><title>Broken</title><link rel=\"icon\" href=\"data:,\">"
        "<link rel=\"stylesheet\" href=\"missing.css\"></head><body><img src=\"gone.svg\" alt=\"x\">"
        "<script>console.error('drawn badly'); null.f();</script></body></html>");
    const int port = FreePort();
    Server server({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"},
                  tmp.file("http.txt"), site);
    ASSERT_TRUE(server.WaitForPort(port)) << test::ReadFileText(tmp.file("http.txt"));
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    const Page clean = Look(base + "clean.html");
    ASSERT_TRUE(clean.done) << clean.report;
    EXPECT_EQ(clean.status, "200");
    EXPECT_EQ(clean.title, "Clean");
    EXPECT_EQ(clean.Faults(), "");
    ASSERT_EQ(clean.svgs.size(), 1u) << clean.report;
    EXPECT_EQ(clean.svgs[0].width, 200);
    EXPECT_EQ(clean.svgs[0].shapes, 2);
    EXPECT_EQ(clean.svgs[0].label, "day plot");
    ASSERT_EQ(clean.images.size(), 1u) << clean.report;
    EXPECT_EQ(clean.images[0].width, 200);

    const Page broken = Look(base + "broken.html");
    ASSERT_TRUE(broken.done) << broken.report;
    const std::string faults = broken.Faults();
    for (const char* expected : {"failed: 404 " /* missing.css */, "missing.css", "gone.svg", "drawn badly",
                                 "console: exception TypeError"})
        EXPECT_NE(faults.find(expected), std::string::npos) << expected << "\n" << broken.report;
    ASSERT_EQ(broken.images.size(), 1u) << broken.report;
    EXPECT_EQ(broken.images[0].width, 0);
}

namespace {

// A network with two published profiles (one with names that need escaping and encoding, one with a
// Langley history) and one that is not published, each holding a week of generated data and the
// files to calibrate it.
struct PublishedNetwork {
    test::TempDir tmp;
    std::string dir = tmp.path().string() + "/Front Range";
    std::string file = dir + "/lumlog.net";
    int port = FreePort();
    std::string failure; // the command that failed, with its output

    void Run(const std::string& args) {
        if (!failure.empty())
            return;
        const test::CommandResult r = test::RunCommand(Quote(LUMLOG_PATH) + " " + args);
        if (r.status != 0)
            failure = args + ":\n" + r.output;
    }
    void Profile(const std::string& site, const std::string& logger, const std::string& profile,
                 bool published, bool withLangleyHistory = false) {
        const std::string path = site + "/" + logger + "/" + profile;
        if (!fs::exists(dir + "/" + site + "/" + logger))
            Run("net add logger " + Quote(file) + " " + Quote(site + "/" + logger));
        Run("net add profile " + Quote(file) + " " + Quote(path));
        const std::string folder = dir + "/" + path;
        Run("synth --out " + Quote(folder + "/20240601-000000.xmd") +
            " --start 2024-06-01 --days 7 --lat 40.0 --lon -105.25 --channels 7 --record 60 --sample 15" +
            // Rayleigh plus an aerosol of Angstrom's law: optical depths as a clear day has them.
            (withLangleyHistory ? " --aerosol 0.08,1.3" : ""));
        Run("solinfo " + Quote(folder + "/20240601-000000.xmd") + " --out " + Quote(folder + "/Roof.sol"));
        Run("pel sample " + Quote(folder + "/20240601-000000.xmd") + " --out " + Quote(folder + "/Roof.cal"));
        // A Langley report and the calibration history it feeds: the trend and the optical depth.
        // The channels named by their wavelengths, as the optical depth needs them.
        if (withLangleyHistory) {
            std::string sol = test::ReadFileText(folder + "/Roof.sol");
            const char* const wavelengths[] = {"415nm", "500nm", "615nm", "673nm", "870nm", "940nm"};
            // The generator's filter channels 1 to 6 are these wavelengths.
            for (int channel = 1; channel <= 6; ++channel) {
                const std::string name = "\nFilter_" + std::to_string(channel) + " ";
                if (const size_t at = sol.find(name); at != std::string::npos)
                    sol.replace(at, name.size(), "\n" + std::string(wavelengths[channel - 1]) + " ");
            }
            test::WriteFileText(folder + "/Roof.sol", sol);
            Run("langley " + Quote(folder + "/20240601-000000.xmd") + " --sol " +
                Quote(folder + "/Roof.sol") + " --out " + Quote(folder + "/20240608-000000.lan"));
            Run("trend " + Quote(folder));
        }
        if (published)
            Run("net set " + Quote(file) + " " + Quote(path) + " 'Servers={Public}'");
    }
    PublishedNetwork() {
        Run("net new " + Quote(dir));
        Run("net add site " + Quote(file) + " Boulder Latitude=40.0 Longitude=105.25");
        Run("net add site " + Quote(file) + " " + Quote("Mesa & Été") + " Latitude=40.0 Longitude=105.25");
        Run("net add web " + Quote(file) + " Public Address=127.0.0.1 Port=" + std::to_string(port) +
            " 'FooterText=Front Range radiometers' FooterEmail=ops@example.org");
        Profile("Boulder", "Roof", "Summer", true, true);
        // Letters a page must escape ('&', '\'') and an address must encode ('#', '%', '+', space,
        // non-ASCII): a link that is written wrongly leads the browser to a 404.
        Profile("Mesa & Été", "Öst #2+", "Ready 'now' 50%", true);
        Profile("Boulder", "Roof", "Private", false);
    }
};

} // namespace

// The network page and each profile page it links to load without a console error or a failed
// request, and every chart on them is drawn.
TEST(BrowserTest, NetworkAndProfilePagesLoadCleanlyWithTheirCharts) {
    SKIP_WITHOUT_CHROMIUM();
    PublishedNetwork net;
    ASSERT_EQ(net.failure, "");
    const std::string log = net.tmp.file("lumlogw.txt");
    Server server({LUMLOGW_PATH, net.file, "Public"}, log);
    ASSERT_TRUE(server.WaitForPort(net.port))
        << "lumlogw did not listen on 127.0.0.1:" << net.port << "; its output:\n"
        << test::ReadFileText(log);
    const std::string base = "http://127.0.0.1:" + std::to_string(net.port) + "/";

    const Page network = Look(base, ScreenshotPath("web-network.png"));
    ASSERT_TRUE(network.done) << network.report;
    EXPECT_EQ(network.status, "200");
    EXPECT_EQ(network.Faults(), "");
    EXPECT_NE(network.title.find("Front Range"), std::string::npos) << network.title;
    for (const auto& image : network.images)
        EXPECT_GT(image.width, 0) << image.url;
    std::vector<std::string> profiles;
    for (const auto& link : network.links)
        if (link.rfind(base + "p/", 0) == 0 && link.back() == '/' &&
            std::find(profiles.begin(), profiles.end(), link) == profiles.end())
            profiles.push_back(link);
    ASSERT_EQ(profiles.size(), 2u) << network.report;
    // The files were written just now, their records end on 7 June 2024: the age is the records'.
    const std::string networkHtml = test::Curl(static_cast<uint16_t>(net.port), "/").Body;
    EXPECT_NE(networkHtml.find("newest record 2024-06-07 23:59 UTC"), std::string::npos) << networkHtml;
    EXPECT_NE(networkHtml.find("(stale)"), std::string::npos);
    for (const auto& link : profiles)
        EXPECT_EQ(link.find("Private"), std::string::npos) << link;

    for (size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(profiles[i]);
        const Page page = Look(profiles[i], i == 0 ? ScreenshotPath("web-profile.png") : std::string());
        ASSERT_TRUE(page.done) << page.report;
        EXPECT_EQ(page.status, "200");
        EXPECT_EQ(page.Faults(), "");
        // The charts, drawn inline or as images: the completeness calendar and the day plot, and
        // where the profile has a Langley history the calibration trend and the optical depth.
        const int charts = profiles[i].find("/Summer/") != std::string::npos ? 4 : 2;
        // A week of optical depths drawn per ten minutes keeps the page small; each channel is
        // named once in the chart's legend.
        const std::string html =
            test::Curl(static_cast<uint16_t>(net.port), profiles[i].substr(base.size() - 1)).Body;
        EXPECT_LT(html.size(), 300u * 1024) << profiles[i];
        EXPECT_EQ(html.find("415nm 415 nm"), std::string::npos);
        EXPECT_NE(html.find("6-JUN-2024"), std::string::npos) << "the last whole local day";
        int drawn = 0;
        for (const auto& svg : page.svgs) {
            if (svg.width <= 1 && svg.height <= 1 && svg.shapes == 0)
                continue; // an icon sprite that is not shown
            EXPECT_GT(svg.width, 0) << svg.label;
            EXPECT_GT(svg.height, 0) << svg.label;
            EXPECT_GT(svg.shapes, 0) << svg.label;
            ++drawn;
        }
        for (const auto& image : page.images) {
            EXPECT_GT(image.width, 0) << image.url;
            EXPECT_GT(image.height, 0) << image.url;
            ++drawn;
        }
        EXPECT_EQ(drawn, charts) << page.report;
    }
}
