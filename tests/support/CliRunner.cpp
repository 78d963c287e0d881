/*
 * Builds and runs the vembra2 command line for tests. Each run gets VEMBRA2_CONFIG and LANG=C in
 * front of the binary from VEMBRA_BIN_DIR, followed by any extra assignments. CliRunner also
 * redirects standard input from /dev/null when it was created with closedStdin.
 */
#include "support/CliRunner.h"

namespace vembra::test {

std::string Vembra2Command(const std::filesystem::path& configDir, const std::string& args,
                           const std::string& extraEnv) {
    std::string env = "VEMBRA2_CONFIG=" + ShellQuote((configDir / "Config.ini").string()) + " LANG=C ";
    if (!extraEnv.empty()) env += extraEnv + " ";
    return env + ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " " + args;
}

int RunVembra2(const std::filesystem::path& configDir, const std::string& args, std::string* out,
               std::string* err, const std::string& extraEnv) {
    return RunCommand(Vembra2Command(configDir, args, extraEnv), out, err);
}

std::string CliRunner::Run(const std::string& args, int* code, std::string* err) const {
    std::string out;
    *code = RunVembra2(dir.Path(), m_closedStdin ? args + " </dev/null" : args, &out, err, m_extraEnv);
    return out;
}

}  // namespace vembra::test
