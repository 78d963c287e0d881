#pragma once
// H.264 NAL units in an Annex B byte stream: the header tests that decide which NAL units
// make up one picture, and a walk over the NAL units of a span of bytes. Units are told
// apart by nal_unit_type (the low five bits of the header byte) only: encoders differ in
// the nal_ref_idc bits above it (an SPS may be 0x67 or 0x27, an IDR slice 0x65 or 0x25).

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vembra {

// Values of nal_unit_type that the player tells apart.
enum NalUnitType : std::uint8_t {
    kNalSlice = 1,            // coded slice of a non-IDR picture
    kNalSlicePartitionA = 2,  // data partition A (carries the slice header)
    kNalSlicePartitionB = 3,  // data partition B, after A of the same slice
    kNalSlicePartitionC = 4,  // data partition C, after A (and B) of the same slice
    kNalIdrSlice = 5,         // coded slice of an IDR picture
    kNalSei = 6,              // supplemental enhancement information
    kNalSps = 7,              // sequence parameter set
    kNalPps = 8,              // picture parameter set
    kNalAccessUnitDelimiter = 9,
    kNalPrefixFirst = 14,  // 14..18: prefix NAL, subset SPS, reserved; each begins an access unit
    kNalPrefixLast = 18,
};

// nal_unit_type of a NAL header byte.
constexpr std::uint8_t NalType(std::uint8_t header) {
    return static_cast<std::uint8_t>(header & 0x1F);
}

// A coded slice or slice data partition (types 1 to 5): the picture data itself.
constexpr bool IsSliceNal(std::uint8_t type) {
    return type >= kNalSlice && type <= kNalIdrSlice;
}

// A NAL unit that may only come before the first slice of a picture, so that it begins the
// next access unit when it follows slices: SEI, parameter sets, delimiter, types 14 to 18.
constexpr bool StartsAccessUnit(std::uint8_t type) {
    return (type >= kNalSei && type <= kNalAccessUnitDelimiter) ||
           (type >= kNalPrefixFirst && type <= kNalPrefixLast);
}

// Whether a slice is the first of its picture: first_mb_in_slice, the first field after the
// header byte, is 0, which Exp-Golomb codes as a single 1 bit. afterHeader: the byte after
// the header. Partitions B and C carry no slice header and never begin a picture.
constexpr bool IsFirstSliceOfPicture(std::uint8_t type, std::uint8_t afterHeader) {
    return (type == kNalSlice || type == kNalSlicePartitionA || type == kNalIdrSlice) &&
           (afterHeader & 0x80) != 0;
}

// Whether a NAL unit begins a new picture (access unit) in decoding order: it is one of the
// units that come before a picture's slices, or the first slice of a picture. nal points
// at the header byte; size counts the header and what follows it.
constexpr bool StartsPicture(const std::uint8_t* nal, std::size_t size) {
    if (size == 0) return false;
    const std::uint8_t type = NalType(nal[0]);
    return StartsAccessUnit(type) || (size > 1 && IsFirstSliceOfPicture(type, nal[1]));
}

// One NAL unit found in a span of bytes.
struct NalUnitView {
    // Where its start code begins, zero bytes in front of 00 00 01 included (a 4-byte start
    // code, or padding after the previous NAL unit): bytes from here on can be handed on as
    // an Annex B stream of their own.
    const std::uint8_t* start = nullptr;
    const std::uint8_t* data = nullptr;  // the header byte
    std::size_t size = 0;                // header and payload; trailing zero bytes excluded

    std::uint8_t Header() const { return data[0]; }
    std::uint8_t Type() const { return NalType(data[0]); }
    bool IsSlice() const { return IsSliceNal(Type()); }
    bool BeginsPicture() const { return StartsPicture(data, size); }
};

// The NAL units of an Annex B span: each begins after a 3-byte (00 00 01) or 4-byte
// (00 00 00 01) start code and ends before the zero bytes in front of the next start code
// or the end of the span. Bytes before the first start code are no NAL unit; a start code
// followed only by zero bytes yields none either. Never reads outside the span.
//
//   for (const NalUnitView& nal : AnnexBNalUnits(data, size)) ...
class AnnexBNalUnits {
public:
    AnnexBNalUnits(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(data != nullptr ? size : 0) {}

    class Iterator {
    public:
        using value_type = NalUnitView;
        using difference_type = std::ptrdiff_t;
        using reference = const NalUnitView&;
        using pointer = const NalUnitView*;
        using iterator_category = std::input_iterator_tag;

        Iterator() = default;  // the end
        reference operator*() const { return m_nal; }
        pointer operator->() const { return &m_nal; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return m_nal.data == other.m_nal.data; }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class AnnexBNalUnits;
        Iterator(const std::uint8_t* data, std::size_t size, std::size_t from);

        const std::uint8_t* m_span = nullptr;
        std::size_t m_size = 0;
        std::size_t m_next = 0;  // where the search for the following start code resumes
        NalUnitView m_nal;       // data == nullptr at the end
    };

    Iterator begin() const { return Iterator(m_data, m_size, 0); }
    Iterator end() const { return Iterator(); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// The first NAL unit of a span at or after byte from; false when there is none. next
// receives where the search for the one after it goes on.
bool FindNalUnit(const std::uint8_t* data, std::size_t size, std::size_t from, NalUnitView& nal,
                 std::size_t& next);

}  // namespace vembra
