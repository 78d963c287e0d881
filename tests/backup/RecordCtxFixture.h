#pragma once
// What the recording-context tests share: an export owner that records what it is told,
// and units built the way the splitter hands them over.

#include <cstdint>
#include <string>
#include <vector>

#include "export/CRecordCtx.h"

namespace vembra::test {

class FakeRecordOwner : public IRecordOwner {
public:
    std::string ExportBasePath() const override { return base; }
    bool IsDecodingExport() const override { return false; }
    int ExportWidth() const override { return 0; }
    int ExportHeight() const override { return 0; }
    int VideoFormatCode(int) const override { return 10; }
    void ExportWriteFailed(int) override { ++failures; }
    void ExportFileNotice(int message, int, const std::string& name) override {
        notices.push_back(std::to_string(message) + ":" + name);
    }
    std::string base;
    int failures = 0;
    std::vector<std::string> notices;
};

inline FrameDesc Unit(std::vector<std::uint8_t>& bytes, std::uint32_t type, std::int32_t time) {
    FrameDesc d;
    d.data = bytes.data();
    d.size = static_cast<std::uint32_t>(bytes.size());
    d.type = type;
    d.rate = 30;
    d.time = time;
    return d;
}

// A NAL unit of size bytes behind a 4-byte start code. A slice made this way is the first
// of its picture (first_mb_in_slice 0).
inline std::vector<std::uint8_t> Nal(std::uint8_t header, std::size_t size) {
    std::vector<std::uint8_t> v{0, 0, 0, 1, header, 0x88};
    v.resize(size, 0x5A);
    return v;
}

}  // namespace vembra::test
