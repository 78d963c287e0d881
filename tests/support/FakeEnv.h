#pragma once
// An environment for code that reads locale or path variables, holding only what a test sets.

#include <map>
#include <string>
#include <utility>

#include "app/SystemLocale.h"

namespace vembra::test {

inline EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) {
        const auto it = vars.find(std::string(name));
        return it == vars.end() ? std::string() : it->second;
    };
}

}  // namespace vembra::test
