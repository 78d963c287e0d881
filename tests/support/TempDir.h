#pragma once
// A fresh folder under $TMPDIR for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>
#include <string_view>

namespace vembra::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes bytes to a file below the folder (creating sub-folders) and returns its path.
    std::filesystem::path WriteFile(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& path);

// Runs a shell command line, returns its exit status and fills out with its standard
// output (and err with its standard error when given).
int RunCommand(const std::string& commandLine, std::string* out, std::string* err = nullptr);

// Quotes one word for /bin/sh.
std::string ShellQuote(std::string_view word);

}  // namespace vembra::test
