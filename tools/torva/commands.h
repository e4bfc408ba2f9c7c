// The subcommands of torva. Each Add*Command adds one subcommand to the application;
// when the subcommand runs it stores its exit status in *exit_code. `host` holds the
// options shared by all commands and is filled in before any subcommand runs.
#ifndef TORVA_TOOLS_TORVA_COMMANDS_H_
#define TORVA_TOOLS_TORVA_COMMANDS_H_

#include <CLI/CLI.hpp>

#include "tools/torva/host_session.h"

namespace torva::tool {

// Checks a count option such as --last: a whole number of 0 or more.
inline CLI::Validator NonNegativeCount() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && text.size() <= 9) return {};
        return "takes a count of 0 or more (0: all), not " + text;
      },
      "N>=0");
}

void AddRecordCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddTicksCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddBarsCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddTdxCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddResampleCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddFrontCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddChartCommand(CLI::App& app, const HostOptions& host, int* exit_code);
void AddDemoCommand(CLI::App& app, const HostOptions& host, int* exit_code);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_COMMANDS_H_
