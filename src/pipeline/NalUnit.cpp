#include "pipeline/NalUnit.h"

namespace vembra {

namespace {

// Position of the first 00 00 01 at or after from, or size. Steps by three while the third
// byte cannot belong to a start code, as most bytes of slice data do.
std::size_t FindStartCodePrefix(const std::uint8_t* d, std::size_t size, std::size_t from) {
    std::size_t i = from;
    while (i + 3 <= size) {
        const std::uint8_t c = d[i + 2];
        if (c > 1) {
            i += 3;
        } else if (c == 1 && d[i] == 0 && d[i + 1] == 0) {
            return i;
        } else {
            ++i;
        }
    }
    return size;
}

}  // namespace

bool FindNalUnit(const std::uint8_t* data, std::size_t size, std::size_t from, NalUnitView& nal,
                 std::size_t& next) {
    if (data == nullptr) return false;
    std::size_t prefix = FindStartCodePrefix(data, size, from);
    while (prefix < size) {
        const std::size_t begin = prefix + 3;
        const std::size_t following = FindStartCodePrefix(data, size, begin);
        std::size_t end = following;
        while (end > begin && data[end - 1] == 0) --end;
        if (end > begin) {
            // The zero bytes in front of 00 00 01 belong to this start code, back to the end
            // of the previous unit (or to where the search began).
            std::size_t start = prefix;
            while (start > from && data[start - 1] == 0) --start;
            nal.start = data + start;
            nal.data = data + begin;
            nal.size = end - begin;
            next = end;
            return true;
        }
        prefix = following;  // a start code followed by nothing but zero bytes
    }
    return false;
}

AnnexBNalUnits::Iterator::Iterator(const std::uint8_t* data, std::size_t size, std::size_t from)
    : m_span(data), m_size(size), m_next(from) {
    ++*this;
}

AnnexBNalUnits::Iterator& AnnexBNalUnits::Iterator::operator++() {
    if (!FindNalUnit(m_span, m_size, m_next, m_nal, m_next)) m_nal = NalUnitView{};
    return *this;
}

}  // namespace vembra
