// PNG pictures of the command line's SVG plots, through the renderer module lumlog-png.so: it is
// loaded only when a picture is written, so that the commands that write none do not load Qt's GUI
// and SVG libraries.
#include "PngExport.h"
#include "base/BlockIO.h"

#include "../png/SvgToPng.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumlog::cli {

namespace {

// The folder of the running program.
std::string ProgramFolder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// The module beside the program (a build tree), else where the installation puts it.
LumlogSvgToPngFunction Renderer(std::string& why) {
    static std::string failure;
    static const LumlogSvgToPngFunction function = [] {
        const std::string folder = ProgramFolder();
        std::string tried;
        for (const std::string& candidate :
             {folder + "/lumlog-png.so", folder + "/" + LUMLOG_PNG_MODULE_FROM_BINDIR + "/lumlog-png.so"}) {
            void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* e = ::dlerror();
                tried += (tried.empty() ? "" : "; ") + std::string(e ? e : candidate.c_str());
                continue;
            }
            if (void* symbol = ::dlsym(handle, "LumlogSvgToPng"))
                return reinterpret_cast<LumlogSvgToPngFunction>(symbol);
            tried += (tried.empty() ? "" : "; ") + candidate + " has no renderer";
        }
        failure = "the PNG renderer lumlog-png.so cannot be loaded (" + tried + ")";
        return LumlogSvgToPngFunction{};
    }();
    why = failure;
    return function;
}

} // namespace

std::string WriteSvgAsPng(const std::string& svg, const std::string& path, double scale) {
    std::string why;
    const LumlogSvgToPngFunction render = Renderer(why);
    if (!render)
        return why;
    std::string png;
    char reason[256] = {};
    auto sink = [](void* context, const char* bytes, size_t length) {
        static_cast<std::string*>(context)->assign(bytes, length);
    };
    if (render(svg.data(), svg.size(), scale, sink, &png, reason, sizeof reason) != 0)
        return reason;
    // Like every output: under a temporary name, put in place when complete.
    if (WriteBlockFile(path, png.data(), static_cast<int32_t>(png.size())) != 0)
        return "cannot write " + path;
    return {};
}

} // namespace lumlog::cli
