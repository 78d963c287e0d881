#pragma once
// Argument parsing for one subcommand: flags ("--json"), options with a value
// ("--filter CODE" or "--filter=CODE") and positional arguments. "--" ends the options.
// Anything not declared is a UsageError naming the offending word.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vembra::cli {

struct ArgSpec {
    std::set<std::string> flags;    // e.g. {"--json"}
    std::set<std::string> options;  // e.g. {"--filter"}
    std::size_t minPositional = 0;
    std::size_t maxPositional = 0;
};

class Args {
public:
    Args(const std::vector<std::string>& args, const ArgSpec& spec);

    bool Flag(const std::string& name) const { return m_flags.count(name) != 0; }
    std::optional<std::string> Option(const std::string& name) const;
    // The option's value as an integer in [min, max]; a UsageError otherwise.
    std::optional<long long> IntOption(const std::string& name, long long min, long long max) const;
    const std::vector<std::string>& Positional() const { return m_positional; }

private:
    std::set<std::string> m_flags;
    std::map<std::string, std::string> m_options;
    std::vector<std::string> m_positional;
};

// Parses a whole decimal integer in [min, max]; a UsageError mentioning what otherwise.
long long ParseIntArg(const std::string& text, const std::string& what, long long min, long long max);

}  // namespace vembra::cli
