#pragma once
// The simulated cabin microphone: 8 kHz mono 16-bit PCM whose content changes every
// second, so that sound running ahead of or behind the picture is audible. Each second
// starts with a short high beep (the "tick" that should coincide with the time digits
// changing), followed by a tone whose pitch walks up a scale second by second and
// speech-like bursts of shaped noise.

#include <cstdint>
#include <vector>

#include "sim/SimRandom.h"

namespace vembra::sim {

inline constexpr int kSoundRate = 8000;  // samples per second, fixed by the recorder

class CSimSound {
public:
    explicit CSimSound(std::uint64_t seed) : m_random(seed) {}

    // The next count samples, little-endian 16-bit as the card stores them. The samples
    // continue where the previous call stopped. No sample is exactly 0, so that no four
    // aligned bytes of sound can look like a stream start code 00 00 00 0N.
    std::vector<std::uint8_t> Next(int count);

    std::int64_t SamplesWritten() const { return m_position; }

private:
    CSimRandom m_random;
    std::int64_t m_position = 0;
    double m_phase = 0.0;
    double m_noise = 0.0;
};

}  // namespace vembra::sim
