// lumlog: command-line front end to the processing engine and the network model.
#include "Commands.h"
#include "base/TempOutputs.h"

#include <algorithm>
#include <iostream>

namespace lumlog::cli {
// A function-local static is built on first use. Registrations made during static initialisation
// in other files therefore always find the vector ready, whatever the order of initialisation.
std::vector<std::pair<int, Registrar>>& Registrars() {
    static std::vector<std::pair<int, Registrar>> r;
    return r;
}
// Holds the process exit status. Commands raise it while they run, and main returns it after
// parsing.
int& ExitCode() {
    static int code = 0;
    return code;
}
} // namespace lumlog::cli

int main(int argc, char** argv) {
    using namespace lumlog::cli;
    // An interrupted output leaves no hidden temporary file behind.
    lumlog::RemoveTemporariesOnSignals();
    CLI::App app{
        "lumlog - LUMLOG Manager on the command line: data files, processing and the logger network"};
    app.require_subcommand(1);
    app.footer("Outputs are written under a hidden temporary name beside the target and put in place when "
               "complete; an interrupted run (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ) removes it. An "
               "output that would replace a file the command reads (data, Solar Info, Calibration Info) "
               "is refused with exit status 2.");
    auto& regs = Registrars();
    // A stable sort by the order key keeps registrars with equal keys in the order they
    // registered. That order follows static initialisation order.
    std::stable_sort(regs.begin(), regs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [order, reg] : regs)
        reg(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the parse error and returns CLI11's exit code for it.
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        return 1;
    }
    return ExitCode();
}
