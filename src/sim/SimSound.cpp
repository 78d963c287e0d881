#include "sim/SimSound.h"

#include <algorithm>
#include <cmath>

namespace vembra::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTickSeconds = 0.06;  // length of the beep that opens every second
constexpr double kTickHz = 1600.0;
constexpr double kBaseHz = 330.0;  // the scale starts at E4
constexpr int kScaleSteps[8] = {0, 2, 4, 5, 7, 9, 11, 12};

}  // namespace

std::vector<std::uint8_t> CSimSound::Next(int count) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i, ++m_position) {
        const std::int64_t second = m_position / kSoundRate;
        const double inSecond = static_cast<double>(m_position % kSoundRate) / kSoundRate;
        double value;
        if (inSecond < kTickSeconds) {
            value = 9000.0 * std::sin(2.0 * kPi * kTickHz * inSecond);
        } else {
            const double hz = kBaseHz * std::pow(2.0, kScaleSteps[second % 8] / 12.0);
            m_phase += 2.0 * kPi * hz / kSoundRate;
            if (m_phase > 2.0 * kPi) m_phase -= 2.0 * kPi;
            // Syllables: four bursts of low-passed noise per second, loudness rising and
            // falling like speech, over a quiet tone.
            m_noise = 0.85 * m_noise + 0.15 * m_random.Noise();
            const double syllable = std::max(0.0, std::sin(kPi * 4.0 * inSecond));
            value = 2500.0 * std::sin(m_phase) + 7000.0 * syllable * syllable * m_noise;
        }
        auto sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32767L, 32767L));
        if (sample == 0) sample = 1;
        const auto bits = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return out;
}

}  // namespace vembra::sim
