// Sub-command registry of the lumlog command line. Each cmd_*.cpp registers its commands with a
// static Registration object, so adding a command never touches main.cpp.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace lumlog::cli {

using Registrar = std::function<void(CLI::App& app)>;

std::vector<std::pair<int, Registrar>>& Registrars();

struct Registration {
    // order: position in --help (lower first)
    Registration(int order, Registrar r) { Registrars().emplace_back(order, std::move(r)); }
};

// Exit code of the command that ran (commands set it from their callbacks).
int& ExitCode();

} // namespace lumlog::cli
