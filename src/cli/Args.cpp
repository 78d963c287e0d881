/*
 * Splits a subcommand's words into flags, options with values and positionals against an ArgSpec,
 * and throws UsageError on any undeclared option, misuse or wrong positional count. IntOption and
 * ParseIntArg share one strict integer parser, so option values and numeric positionals are
 * checked alike.
 */
#include "cli/Args.h"

#include <cctype>
#include <charconv>

#include "cli/Command.h"

namespace vembra::cli {

Args::Args(const std::vector<std::string>& args, const ArgSpec& spec) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // A word starting with '-' is an option unless it is just "-" or a negative number such as
        // "-5"; both of those stay positional. The name is the text before the first '=', so
        // "--filter=A=B" gives name "--filter" and value "A=B".
        if (!optionsEnded && a.size() > 1 && a[0] == '-' &&
            !(a.size() > 1 && std::isdigit(static_cast<unsigned char>(a[1])))) {
            const auto eq = a.find('=');
            const std::string name = a.substr(0, eq);
            if (spec.flags.count(name)) {
                if (eq != std::string::npos) throw UsageError("option '" + name + "' takes no value");
                m_flags.insert(name);
            } else if (spec.options.count(name)) {
                if (eq != std::string::npos) {
                    m_options[name] = a.substr(eq + 1);
                } else {
                    if (i + 1 >= args.size()) throw UsageError("option '" + name + "' needs a value");
                    // A repeated option keeps its last value, and the next word is taken as the
                    // value even when it starts with '-'.
                    m_options[name] = args[++i];
                }
            } else {
                throw UsageError("unknown option '" + name + "'");
            }
            continue;
        }
        m_positional.push_back(a);
    }
    if (m_positional.size() < spec.minPositional) throw UsageError("missing argument");
    if (m_positional.size() > spec.maxPositional)
        throw UsageError("unexpected argument '" + m_positional[spec.maxPositional] + "'");
}

std::optional<std::string> Args::Option(const std::string& name) const {
    const auto it = m_options.find(name);
    if (it == m_options.end()) return std::nullopt;
    return it->second;
}

std::optional<long long> Args::IntOption(const std::string& name, long long min, long long max) const {
    const auto value = Option(name);
    if (!value) return std::nullopt;
    return ParseIntArg(*value, name, min, max);
}

long long ParseIntArg(const std::string& text, const std::string& what, long long min, long long max) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts a leading '-' but no '+' or spaces. The end-pointer check rejects "12x",
    // and an overflowing number fails with result_out_of_range and gets the same message.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        throw UsageError(what + ": '" + text + "' is not a whole number");
    if (v < min || v > max)
        throw UsageError(what + ": " + text + " is out of range " + std::to_string(min) + ".." +
                         std::to_string(max));
    return v;
}

}  // namespace vembra::cli
