#pragma once
// Runs the vembra2 tool as a user does, but with a settings file of its own, so that no
// test reads or changes the settings of the user running the tests.

#include <filesystem>
#include <string>
#include <utility>

#include "support/TempDir.h"

namespace vembra::test {

// The shell command that runs vembra2 ARGS with CONFIGDIR/Config.ini as its settings file
// and LANG=C; extraEnv holds further assignments for its environment ("TZ=UTC").
std::string Vembra2Command(const std::filesystem::path& configDir, const std::string& args,
                           const std::string& extraEnv = "");

// Runs that command; returns the exit status.
int RunVembra2(const std::filesystem::path& configDir, const std::string& args, std::string* out,
               std::string* err = nullptr, const std::string& extraEnv = "");

// A private folder (its Config.ini the tool's settings) and the tool run against it.
class CliRunner {
public:
    // closedStdin: the tool reads end-of-file, as when no terminal can answer a question.
    explicit CliRunner(std::string extraEnv = "", bool closedStdin = false)
        : m_extraEnv(std::move(extraEnv)), m_closedStdin(closedStdin) {}

    // Standard output of vembra2 ARGS; code gets the exit status, err standard error.
    std::string Run(const std::string& args, int* code, std::string* err = nullptr) const;

    TempDir dir;

private:
    std::string m_extraEnv;
    bool m_closedStdin;
};

}  // namespace vembra::test
