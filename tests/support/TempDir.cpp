/*
 * Gives tests private folders and shell helpers. TempDir makes a unique folder with mkdtemp and
 * removes it again. RunCommand runs a line through popen, reading standard output from the pipe
 * and standard error from a file in a scratch TempDir of its own. ShellQuote keeps paths intact
 * inside such lines.
 */
#include "support/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vembra::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX in place, which is
    // why the buffer is writable data().
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vembra-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added back first, so a folder whose permissions a test removed can
    // still be deleted. Both calls report into ec instead of throwing from a destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
    const auto path = m_path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ShellQuote(std::string_view word) {
    std::string out = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen). For example, it's becomes
    // 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int RunCommand(const std::string& commandLine, std::string* out, std::string* err) {
    TempDir scratch;
    const auto errPath = scratch / "stderr";
    const std::string full = commandLine + " 2>" + ShellQuote(errPath.string());
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return -1;
    std::string collected;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) collected.append(buf, n);
    const int status = ::pclose(pipe);
    if (out) *out = collected;
    if (err) *err = ReadFile(errPath);
    // A command ended by a signal returns -1, the same value as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vembra::test
