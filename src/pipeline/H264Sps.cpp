/*
 * Parses just enough of an H.264 sequence parameter set to recover its cropped picture size. The
 * payload is first copied without its emulation prevention bytes, then a bit reader walks the SPS
 * fields in order, consuming the fields that do not affect the size so the later ones can be
 * reached. A read past the end sets a sticky failure flag and yields zeros, so the parser can
 * check the flag once before using the values. The size is the macroblock dimensions less the crop
 * offsets, scaled by the chroma sampling and by field coding.
 */
#include "pipeline/H264Sps.h"

#include <vector>

#include "pipeline/NalUnit.h"

namespace vembra {

namespace {

// Reads the bits of an RBSP (emulation prevention bytes already removed), most significant
// first. A read past the end sets the failure flag and yields zeros.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

    std::uint32_t Bits(int n) {
        std::uint32_t v = 0;
        // Builds the value most significant bit first, e.g. n = 3 over bits 1, 0, 1 gives 5.
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }

    std::uint32_t Bit() {
        if (m_pos >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        // Byte m_pos / 8, counted from its high bit: m_pos 10 shifts byte 1 right by 7 - 2 = 5.
        const std::uint32_t b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u;
        ++m_pos;
        return b;
    }

    // Exp-Golomb ue(v); values above 2^31 - 2 do not occur in an SPS and count as failure.
    std::uint32_t Ue() {
        int zeros = 0;
        // Counts the zero bits before the first 1; the m_failed test stops the loop at the end of
        // data, where Bit keeps returning 0.
        while (Bit() == 0) {
            if (m_failed || ++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        if (zeros == 0) return 0;
        const std::uint32_t rest = Bits(zeros);
        // codeNum = 2^zeros - 1 + the bits after the 1, e.g. 00101 has 2 zeros and rest 01, giving
        // 3 + 1 = 4.
        const std::uint64_t v = (1ull << zeros) - 1 + rest;
        if (v > 0x7FFFFFFEull) {
            m_failed = true;
            return 0;
        }
        return static_cast<std::uint32_t>(v);
    }

    std::int32_t Se() {
        const std::uint32_t k = Ue();
        // Maps codeNum 1, 2, 3, 4 to 1, -1, 2, -2.
        return (k & 1u) != 0 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// The payload after the header byte without its emulation prevention bytes (the 03 of each
// 00 00 03).
std::vector<std::uint8_t> Rbsp(const std::uint8_t* nal, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    // Starting at 1 drops the header byte; a 03 after two zeros is dropped and resets the count,
    // so 00 00 03 00 yields 00 00 00.
    for (std::size_t i = 1; i < size; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// Profiles whose SPS carries the chroma format, bit depths and scaling matrices.
bool HasChromaFields(std::uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

bool KnownProfile(std::uint32_t profile) {
    return HasChromaFields(profile) || profile == 66 || profile == 77 || profile == 88;
}

void SkipScalingList(BitReader& r, int entries) {
    // Reads delta_scale values only to consume them: once next becomes 0 no more are read.
    int last = 8, next = 8;
    for (int j = 0; j < entries && !r.Failed(); ++j) {
        if (next != 0) {
            const std::int32_t delta = r.Se();
            if (delta < -128 || delta > 127) {
                r.Fail();
                return;
            }
            // Keeps next in 0..255 for deltas in -128..127, e.g. last 8 and delta -8 give 0, which
            // ends the reads.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// The largest picture side H.264's levels allow is well below this many macroblocks.
constexpr std::uint32_t kMaxMacroblocks = 1024;

}  // namespace

std::optional<SpsPictureSize> ParseSpsPictureSize(const std::uint8_t* nal, std::size_t size) {
    // Four bytes cover the header plus profile, constraint flags and level.
    if (nal == nullptr || size < 4 || NalType(nal[0]) != kNalSps) return std::nullopt;
    const std::vector<std::uint8_t> rbsp = Rbsp(nal, size);
    BitReader r(rbsp);
    const std::uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, reserved bits, level
    // This ue(v) is seq_parameter_set_id, valid from 0 to 31.
    if (!KnownProfile(profile) || r.Ue() > 31) return std::nullopt;
    std::uint32_t chroma = 1;
    bool separatePlanes = false;
    if (HasChromaFields(profile)) {
        chroma = r.Ue();
        if (chroma > 3) return std::nullopt;
        if (chroma == 3) separatePlanes = r.Bit() != 0;
        if (r.Ue() > 6 || r.Ue() > 6) return std::nullopt;  // bit depths
        r.Bit();                                            // transform bypass
        if (r.Bit() != 0) {
            // Six 4x4 lists of 16 entries, then two 8x8 lists of 64, or six for 4:4:4.
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.Failed(); ++i)
                if (r.Bit() != 0) SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    if (r.Ue() > 12) return std::nullopt;  // log2_max_frame_num - 4
    const std::uint32_t pocType = r.Ue();
    // Type 0 carries the POC LSB length (0..12); type 1 carries a flag, two offsets and a cycle of
    // up to 255 offsets; type 2 carries nothing more.
    if (pocType == 0) {
        if (r.Ue() > 12) return std::nullopt;
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const std::uint32_t cycle = r.Ue();
        if (cycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < cycle && !r.Failed(); ++i) r.Se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    r.Ue();   // max_num_ref_frames
    r.Bit();  // gaps in frame_num allowed
    // A failed read returns 0, giving 1 here; Ue stays below 2^31 - 1, so the + 1 cannot overflow.
    const std::uint32_t widthMbs = r.Ue() + 1;
    const std::uint32_t heightUnits = r.Ue() + 1;
    const std::uint32_t frameMbsOnly = r.Bit();
    if (frameMbsOnly == 0) r.Bit();        // adaptive frame/field
    r.Bit();                               // direct 8x8 inference
    std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (r.Bit() != 0)
        for (auto& c : crop) c = r.Ue();
    // The 1024 bound keeps the sizes below 1024 * 16 * 2 = 32768, well inside int for the casts
    // below.
    if (r.Failed() || widthMbs > kMaxMacroblocks || heightUnits > kMaxMacroblocks) return std::nullopt;

    // Separate colour planes make ChromaArrayType 0, so cropping counts in luma samples.
    const std::uint32_t chromaArrayType = separatePlanes ? 0 : chroma;
    const std::uint32_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const std::uint32_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const std::uint32_t cropUnitX = chromaArrayType == 0 ? 1 : subWidth;
    // E.g. 4:2:0 frames: 68 units are 1088 rows, and a bottom crop of 4 removes 8, giving 1080.
    const std::uint32_t cropUnitY = (chromaArrayType == 0 ? 1 : subHeight) * (2 - frameMbsOnly);
    const std::uint64_t codedWidth = widthMbs * 16ull;
    const std::uint64_t codedHeight = heightUnits * 16ull * (2 - frameMbsOnly);
    const std::uint64_t cropX = (static_cast<std::uint64_t>(crop[0]) + crop[1]) * cropUnitX;
    const std::uint64_t cropY = (static_cast<std::uint64_t>(crop[2]) + crop[3]) * cropUnitY;
    // A crop covering the whole picture is rejected, so both returned sides are at least 1.
    if (cropX >= codedWidth || cropY >= codedHeight) return std::nullopt;
    return SpsPictureSize{static_cast<int>(codedWidth - cropX), static_cast<int>(codedHeight - cropY)};
}

}  // namespace vembra
