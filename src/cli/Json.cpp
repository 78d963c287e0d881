/*
 * Builds and serialises the JSON value. Push and Set grow an array or object in place, and Dump
 * walks the variant recursively, writing compact text or indented lines.
 */
#include "cli/Json.h"

#include <cmath>
#include <cstdio>

#include "app/PlayerControl.h"

namespace vembra::cli {

Json& Json::Push(Json v) {
    // std::get throws std::bad_variant_access when the value is not an array; Set does the same
    // for a value that is not an object.
    std::get<Array>(m_value).push_back(std::move(v));
    return *this;
}

Json& Json::Set(std::string key, Json v) {
    std::get<Object>(m_value).emplace_back(std::move(key), std::move(v));
    return *this;
}

std::string JsonQuote(std::string_view text) {
    return JsonString(text);
}

std::string Json::Dump(int indent) const {
    std::string out;
    DumpTo(out, indent, 0);
    return out;
}

void Json::DumpTo(std::string& out, int indent, int depth) const {
    auto newline = [&](int d) {
        if (indent <= 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * d), ' ');
    };
    if (std::holds_alternative<std::nullptr_t>(m_value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&m_value)) {
        out += *b ? "true" : "false";
    } else if (const auto* i = std::get_if<std::int64_t>(&m_value)) {
        out += std::to_string(*i);
    } else if (const double* d = std::get_if<double>(&m_value)) {
        // JSON has no NaN or infinity, so these print as null; finite values keep up to ten
        // significant digits.
        if (!std::isfinite(*d)) {
            out += "null";
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.10g", *d);
            out += buf;
        }
    } else if (const auto* s = std::get_if<std::string>(&m_value)) {
        out += JsonQuote(*s);
    } else if (const auto* a = std::get_if<Array>(&m_value)) {
        out += '[';
        for (std::size_t k = 0; k < a->size(); ++k) {
            if (k) out += ',';
            newline(depth + 1);
            (*a)[k].DumpTo(out, indent, depth + 1);
        }
        // An empty array or object prints as "[]" or "{}" on one line. Otherwise the closing
        // bracket goes on its own line at the parent's depth, so indent 2 gives "[\n  1\n]".
        if (!a->empty()) newline(depth);
        out += ']';
    } else if (const auto* o = std::get_if<Object>(&m_value)) {
        out += '{';
        for (std::size_t k = 0; k < o->size(); ++k) {
            if (k) out += ',';
            newline(depth + 1);
            out += JsonQuote((*o)[k].first);
            out += indent > 0 ? ": " : ":";
            (*o)[k].second.DumpTo(out, indent, depth + 1);
        }
        if (!o->empty()) newline(depth);
        out += '}';
    }
}

}  // namespace vembra::cli
