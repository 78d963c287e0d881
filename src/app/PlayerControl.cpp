/*
 * Answers one line of a text control protocol: each request is a flat JSON object whose values are
 * only strings, numbers, booleans or null, and each reply is a one-line JSON object. Reader is a
 * recursive-descent parser over a string_view that keeps the first error message it meets. Handle
 * parses the line, echoes any "id", dispatches "command" to the transport through kCommands or the
 * special cases for state, play_row, seek, wait and quit, and builds ok or error replies with
 * JsonString and Scalar.
 */
#include "app/PlayerControl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "storage/CivilTime.h"

namespace vembra {

namespace {

// Every read checks m_pos against the text's size; the viewed text must outlive the Reader.
class Reader {
public:
    Reader(std::string_view text, std::string* error) : m_text(text), m_error(error) {}

    std::optional<FlatJsonObject> Object() {
        FlatJsonObject out;
        SkipSpace();
        if (!Take('{')) return Fail("expected a JSON object");
        SkipSpace();
        if (!Take('}')) {
            for (;;) {
                SkipSpace();
                std::string key;
                if (!String(key)) return Fail("expected a key in double quotes");
                SkipSpace();
                if (!Take(':')) return Fail("expected ':' after a key");
                SkipSpace();
                JsonScalar value;
                if (!Value(value)) return std::nullopt;
                // Duplicate keys are refused instead of letting one of them win.
                if (!out.emplace(std::move(key), std::move(value)).second)
                    return Fail("a key is given twice");
                SkipSpace();
                if (Take('}')) break;
                // A trailing comma fails on the next round, because '}' is not a quoted key.
                if (!Take(',')) return Fail("expected ',' or '}'");
            }
        }
        SkipSpace();
        if (m_pos != m_text.size()) return Fail("text after the object");
        return out;
    }

private:
    std::nullopt_t Fail(const char* why) {
        // Only the first failure is recorded, so an inner message such as "a broken string" is not
        // overwritten by callers that fail after it.
        if (m_error != nullptr && m_error->empty()) *m_error = why;
        return std::nullopt;
    }
    bool Take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool TakeWord(std::string_view w) {
        // substr clamps at the end of the text, so a word cut short by the end simply does not
        // match.
        if (m_text.substr(m_pos, w.size()) != w) return false;
        m_pos += w.size();
        return true;
    }
    void SkipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool Hex4(unsigned& v) {
        if (m_pos + 4 > m_text.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(m_text[m_pos++]);
            if (h < 0) return false;
            v = v << 4 | static_cast<unsigned>(h);
        }
        return true;
    }
    // Picks 1 to 4 bytes by range; String never passes more than 0x10FFFF, the largest value a
    // surrogate pair can form.
    static void AppendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            // Raw control characters are refused inside a string; bytes of 0x80 and above are
            // copied unchecked.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) return false;
            switch (m_text[m_pos++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned low = 0;
                        if (!TakeWord("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return false;
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool Digits() {
        const std::size_t from = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
        return m_pos > from;
    }
    bool Number(double& out) {
        const std::size_t from = m_pos;
        Take('-');
        // A leading '0' takes no further digits, so in "01" the '1' is left over and Object fails
        // on it; '+' and a leading '.' are refused here.
        if (Take('0')) {
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        const std::string number(m_text.substr(from, m_pos - from));
        // strtod gets only the checked span, copied into a terminated string; isfinite turns an
        // overflow such as 1e999 into a failure.
        out = std::strtod(number.c_str(), nullptr);
        return std::isfinite(out);
    }
    bool Value(JsonScalar& out) {
        // Fail records the message and the comma expression yields false.
        if (m_pos >= m_text.size()) return Fail("a value is missing"), false;
        const char c = m_text[m_pos];
        if (c == '"') {
            std::string s;
            if (!String(s)) return Fail("a broken string"), false;
            out = std::move(s);
            return true;
        }
        if (c == '{' || c == '[') return Fail("only plain values are taken (no objects or arrays)"), false;
        if (TakeWord("true")) return out = true, true;
        if (TakeWord("false")) return out = false, true;
        if (TakeWord("null")) return out = nullptr, true;
        double d = 0;
        if (!Number(d)) return Fail("a broken value"), false;
        out = d;
        return true;
    }

    std::string_view m_text;
    std::string* m_error;
    std::size_t m_pos = 0;
};

std::string Scalar(const JsonScalar& v) {
    if (std::holds_alternative<std::nullptr_t>(v)) return "null";
    if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (const double* d = std::get_if<double>(&v)) {
        char buf[40];
        // Whole numbers below 1e15 print without a fraction (7.0 gives "7"); others print with 17
        // significant digits so they read back as the same double, e.g. 0.1 as
        // 0.10000000000000001.
        if (*d == std::floor(*d) && std::fabs(*d) < 1e15)
            std::snprintf(buf, sizeof buf, "%.0f", *d);
        else
            std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    return JsonString(std::get<std::string>(v));
}

// A whole number from a field: a JSON number without a fraction.
std::optional<std::int64_t> WholeNumber(const FlatJsonObject& o, std::string_view key) {
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    const double* d = std::get_if<double>(&it->second);
    // The 9e15 bound lies below 2^53, so every accepted value is an exact integer and fits int64.
    if (d == nullptr || *d != std::floor(*d) || std::fabs(*d) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

// "time": recorder seconds, or the recorder's wall clock as "YYYY-MM-DD HH:MM:SS".
std::optional<std::int64_t> RecorderTime(const FlatJsonObject& o) {
    if (auto n = WholeNumber(o, "time")) return n;
    const auto it = o.find("time");
    if (it == o.end()) return std::nullopt;
    const std::string* s = std::get_if<std::string>(&it->second);
    if (s == nullptr) return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    // A seventh conversion means text follows the seconds, so exactly six are required; the fields
    // go to UtcSeconds as read.
    if (std::sscanf(s->c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6)
        return std::nullopt;
    if (y < 1970) return std::nullopt;
    return UtcSeconds(y, mo, d, h, mi, se);
}

struct NamedCommand {
    const char* name;
    TransportCommand command;
};
// Commands that map straight to a transport command without arguments; Handle searches them in
// order.
constexpr NamedCommand kCommands[] = {
    {"play", TransportCommand::Play},
    {"pause", TransportCommand::Pause},
    {"stop", TransportCommand::Stop},
    {"backward", TransportCommand::Backward},
    {"step_forward", TransportCommand::StepForward},
    {"step_backward", TransportCommand::StepBackward},
    {"speed_up", TransportCommand::SpeedUp},
    {"speed_down", TransportCommand::SpeedDown},
    {"next_row", TransportCommand::NextRow},
    {"previous_row", TransportCommand::PreviousRow},
};

}  // namespace

std::optional<FlatJsonObject> ParseFlatJsonObject(std::string_view text, std::string* error) {
    // Clearing first lets Reader::Fail keep the first message of this parse only.
    if (error != nullptr) error->clear();
    return Reader(text, error).Object();
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

ControlReply CPlayerControl::Handle(std::string_view line) {
    std::string parseError;
    const std::optional<FlatJsonObject> request = ParseFlatJsonObject(line, &parseError);
    std::string id;
    if (request) {
        // The id is echoed with its own JSON type through Scalar; a line that does not parse gets
        // no id in its reply.
        if (const auto it = request->find("id"); it != request->end()) id = ",\"id\":" + Scalar(it->second);
    }
    // An empty error gives ok:true followed by the id and the fields; any other text gives
    // ok:false with the id and the error, and drops the fields.
    const auto answer = [&id](const std::string& error, const std::string& fields = {}) {
        ControlReply r;
        r.line = error.empty() ? "{\"ok\":true" + id + fields + "}"
                               : "{\"ok\":false" + id + ",\"error\":" + JsonString(error) + "}";
        return r;
    };
    if (!request) return answer("not a JSON object: " + parseError);
    const auto it = request->find("command");
    const std::string* name = it != request->end() ? std::get_if<std::string>(&it->second) : nullptr;
    if (name == nullptr) return answer("\"command\" is missing");

    if (*name == "state") {
        const TransportState s = m_transport.State();
        std::string f = ",\"playing\":" + std::string(s.playing ? "true" : "false") +
                        ",\"paused\":" + (s.paused ? "true" : "false") + ",\"speed\":" + JsonString(s.speed) +
                        ",\"row\":" + (s.row > 0 ? std::to_string(s.row) : "null") + ",\"clocks_us\":[";
        for (std::size_t i = 0; i < s.clocksUs.size(); ++i) {
            if (i > 0) f += ",";
            // A missing clock is written as null, so each clock keeps its position in the array.
            f += s.clocksUs[i] ? std::to_string(*s.clocksUs[i]) : "null";
        }
        return answer({}, f + "]");
    }
    for (const NamedCommand& c : kCommands)
        if (*name == c.name) return answer(m_transport.Command(c.command));
    if (*name == "play_row") {
        const auto row = WholeNumber(*request, "row");
        // The upper bound keeps the row within int for the cast below.
        if (!row || *row < 1 || *row > 1000000) return answer("\"row\": expected a row number from 1");
        return answer(m_transport.PlayListRow(static_cast<int>(*row)));
    }
    if (*name == "seek") {
        const auto t = RecorderTime(*request);
        // Zero and negative times are refused, whether given as numbers or as text.
        if (!t || *t <= 0) return answer("\"time\": expected recorder seconds or \"YYYY-MM-DD HH:MM:SS\"");
        return answer(m_transport.Seek(*t));
    }
    if (*name == "wait") {
        const auto ms = WholeNumber(*request, "ms");
        if (!ms || *ms < 0 || *ms > kMaxWaitMs)
            return answer("\"ms\": expected milliseconds from 0 to " + std::to_string(kMaxWaitMs));
        ControlReply r = answer({});
        // Handle does not wait itself; it only puts the milliseconds on the reply.
        r.waitMs = static_cast<int>(*ms);
        return r;
    }
    if (*name == "quit") {
        ControlReply r = answer({});
        // quit is only flagged on the reply, which still answers ok:true.
        r.quit = true;
        return r;
    }
    // The name is escaped here and then the whole error text is escaped again by answer.
    return answer("unknown command " + JsonString(*name));
}

}  // namespace vembra
