#pragma once
// A small JSON value for the command line's --json output. Objects keep their keys in
// insertion order so that the output reads like the documented contract.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vembra::cli {

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() : m_value(nullptr) {}  // null
    Json(std::nullptr_t) : m_value(nullptr) {}
    Json(bool b) : m_value(b) {}
    Json(int v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(unsigned v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(long v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(long long v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(unsigned long v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(unsigned long long v) : m_value(static_cast<std::int64_t>(v)) {}
    Json(double v) : m_value(v) {}
    Json(const char* s) : m_value(std::string(s)) {}
    Json(std::string s) : m_value(std::move(s)) {}
    Json(std::string_view s) : m_value(std::string(s)) {}
    Json(Array a) : m_value(std::move(a)) {}
    Json(Object o) : m_value(std::move(o)) {}

    static Json MakeArray() { return Json(Array{}); }
    static Json MakeObject() { return Json(Object{}); }

    // Appends to an array value.
    Json& Push(Json v);
    // Sets a key of an object value (appends; keys are expected to be unique).
    Json& Set(std::string key, Json v);

    // Compact when indent is 0, else pretty-printed with that many spaces.
    std::string Dump(int indent = 2) const;

private:
    void DumpTo(std::string& out, int indent, int depth) const;
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> m_value;
};

// Escapes text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace vembra::cli
