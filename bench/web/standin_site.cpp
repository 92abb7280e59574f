// A stand-in for the published site, for the web benchmark while the site's pages cannot be
// measured: lumlogw's HTTP side (the same HttpServer, limits and thread model) answering with the
// files of one folder, taken by their exact paths: files under 1 MB from memory (as the site's
// cached pages come), larger ones as open files (as the site's data files come).
//   lumlogw_bench_site FOLDER PORT
#include "HttpServer.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumlog::web;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lumlogw_bench_site FOLDER PORT\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::map<std::string, std::string> pages; // URL path -> body
    std::map<std::string, std::string> files; // URL path -> file
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        std::string url = "/" + std::filesystem::relative(e.path(), root).generic_string();
        if (e.path().filename() == "index.html")
            url.erase(url.size() - std::string("index.html").size());
        if (e.file_size() < (1u << 20)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            pages[url] = text.str();
        } else {
            files[url] = e.path().string();
        }
    }
    const std::time_t started = std::time(nullptr);
    auto handle = [&](const Request& r) {
        Response a;
        if (auto p = pages.find(r.Path); p != pages.end()) {
            a.Body = p->second;
            a.ContentType = "text/html; charset=utf-8";
            a.LastModified = started;
        } else if (auto f = files.find(r.Path); f != files.end()) {
            int fd = ::open(f->second.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            a.File = OpenFile(fd, static_cast<uint64_t>(st.st_size), st.st_mtime);
            a.ContentType = "application/octet-stream";
        } else {
            a.Status = 404;
            a.Body = "Not found.\n";
        }
        return a;
    };
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    HttpLimits limits;
    if (const char* pool = std::getenv("LUMLOGW_POLLING_THREADS")) // the other thread model, for comparison
        limits.PollingThreads = static_cast<unsigned>(std::stoul(pool));
    if (const char* memory = std::getenv("LUMLOGW_CONNECTION_MEMORY")) // bytes per connection
        limits.ConnectionMemory = std::stoul(memory);
    HttpServer server(handle, limits, [](const std::string& line) { std::cerr << line << "\n"; });
    std::string error;
    if (!server.Start("127.0.0.1", static_cast<uint16_t>(std::stoi(argv[2])), error)) {
        std::cerr << "lumlogw_bench_site: " << error << "\n";
        return 1;
    }
    std::cerr << "serving " << pages.size() << " pages and " << files.size() << " files\n";
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
