#pragma once
// The simulator's only source of chance. Everything a card contains follows from the
// seed, so the same command line always writes the same bytes (splitmix64 seeding a
// xoshiro256** generator: small, fast and identical on every platform, unlike the
// distributions of <random>).

#include <cstdint>

namespace vembra::sim {

class CSimRandom {
public:
    explicit CSimRandom(std::uint64_t seed) {
        for (auto& word : m_state) word = SplitMix(seed);
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    // Uniform in [lo, hi], both ends included.
    int Int(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Roughly normal with mean 0 and deviation 1 (sum of four uniforms; no tails needed).
    double Noise() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508; }

    // An independent generator for one part of the simulation (channel, sound, route), so
    // that adding a channel does not change what the others draw.
    CSimRandom Fork(std::uint64_t salt) { return CSimRandom(Next() ^ (salt * 0x9E3779B97F4A7C15ull)); }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t SplitMix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state[4];
};

}  // namespace vembra::sim
