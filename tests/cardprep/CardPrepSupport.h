/*
 * Card-image test helpers that make sparse files of a given size, read and write bytes at given
 * offsets, copy a sector range out of an image, and run outside checking tools. ExtractPartition
 * walks the source with SEEK_DATA and SEEK_HOLE, so only stored extents are read and the copy
 * keeps its holes. Each file helper opens and closes its own descriptor, so they can be called in
 * any order, and they throw std::runtime_error when a call fails. Judge returns the tool's exit
 * code, with stdout and stderr merged into one string.
 */
#pragma once
// Helpers for the card preparation tests: sparse card images, reading sectors, pulling a
// partition out of an image (only its data, so it stays sparse) and running outside judges.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vembra::test {

// 3 * kGiB is the 3221225472-byte image used by the permission test.
inline constexpr std::uint64_t kGiB = 1ull << 30;

inline std::filesystem::path SparseImage(const TempDir& dir, const char* name, std::uint64_t size) {
    const auto path = dir / name;
    // O_TRUNC empties any file already there, and ftruncate then sets the size without writing
    // data, so the whole file is one hole.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot make image");
    ::close(fd);
    return path;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path, std::uint64_t offset,
                                           std::size_t size) {
    std::vector<std::uint8_t> out(size);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // A read that ends past the end of the file comes back short and throws, because pread must
    // return exactly size bytes.
    if (fd < 0 || ::pread(fd, out.data(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
        throw std::runtime_error("cannot read " + path.string());
    ::close(fd);
    return out;
}

// Copies sectors [start, start + count) of image into a new file, skipping holes.
inline std::filesystem::path ExtractPartition(const std::filesystem::path& image, std::uint64_t start,
                                              std::uint64_t count, const std::filesystem::path& out) {
    const int in = ::open(image.c_str(), O_RDONLY);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || fd < 0) throw std::runtime_error("cannot extract partition");
    // Example: start 62 and count 166346 give begin 31744 and end 85200896, so the output is
    // 85169152 bytes long.
    const off_t begin = static_cast<off_t>(start * 512), end = static_cast<off_t>((start + count) * 512);
    std::vector<char> buf(1 << 20);
    off_t pos = begin;
    while (pos < end) {
        // SEEK_DATA fails once no data lies at or after pos, and that failure ends the copy just
        // as data beyond the range does.
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0 || data >= end) break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        // A stored extent that runs past the range is cut off at end.
        if (hole > end) hole = end;
        for (off_t at = data; at < hole;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buf.size())));
            if (::pread(in, buf.data(), n, at) != static_cast<ssize_t>(n) ||
                ::pwrite(fd, buf.data(), n, at - begin) != static_cast<ssize_t>(n))
                throw std::runtime_error("cannot copy partition");
            at += static_cast<off_t>(n);
        }
        pos = hole;
    }
    // ftruncate gives the copy its full length, even when the range ends in a hole that was never
    // written.
    if (::ftruncate(fd, end - begin) != 0) throw std::runtime_error("cannot size partition");
    ::close(fd);
    ::close(in);
    return out;
}

// Runs an outside tool with /usr/sbin on the path and mtools' geometry check off.
inline int Judge(const std::string& commandLine, std::string* out) {
    // 2>&1 folds the tool's error output into out, so a failure message appears beside the normal
    // output.
    return RunCommand("PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + commandLine + " 2>&1", out);
}

}  // namespace vembra::test

namespace vembra::test {
inline void WriteFileAt(const std::filesystem::path& path, std::uint64_t offset,
                        const std::vector<std::uint8_t>& bytes) {
    // Without O_CREAT the file must already exist, and without O_TRUNC the bytes outside the
    // written range stay as they were.
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path.string());
    ::close(fd);
}
}  // namespace vembra::test
