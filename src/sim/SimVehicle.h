#pragma once
// The simulated vehicle: a drive along a plausible road route (straight legs joined by
// turns, stops at lights, speed limits changing per leg) with the engine values, G-sensor
// readings and GPS sentences that such a drive produces. Speed, heading, engine speed and
// position all come from the same motion, so the GPS speed matches the engine-data speed
// and the track matches the heading.

#include <cstdint>
#include <string>

#include "sim/SimRandom.h"

namespace vembra::sim {

struct VehicleState {
    double speedKmh = 0.0;
    double headingDeg = 0.0;  // course over ground, 0 = north, clockwise
    double latitude = 0.0;    // degrees, north positive
    double longitude = 0.0;   // degrees, east positive
    double accelMs2 = 0.0;    // along the road
    double yawRateDegS = 0.0;
    int rpm = 800;
    int loadPercent = 20;
    int throttlePercent = 0;
    double temperatureC = 20.0;
    double batteryV = 14.1;
    double odometerKm = 0.0;
    double fuelKmL = 12.0;
    bool braking = false;
    bool cruise = false;
};

// One G-sensor reading in the recorder's raw units (1 g = kOneG, full scale +-512).
struct GSample {
    std::int16_t x = 0, y = 0, z = 0;
};
inline constexpr int kOneG = 128;

class CSimVehicle {
public:
    CSimVehicle(std::uint64_t seed, double startLatitude, double startLongitude);

    // Advances the drive by dt seconds.
    void Step(double dt);
    // A hard event (harsh braking, impact): G-sensor spikes for a moment from now.
    void Jolt() { m_joltLeft = kJoltSeconds; }
    // Parks the vehicle (between recordings the engine is off and it does not move).
    void Park() {
        m_state.speedKmh = 0;
        m_state.accelMs2 = 0;
        m_stopLeft = 0;
    }

    const VehicleState& State() const { return m_state; }

    // A reading of the G-sensor now (x along, y across, z up; about 1 g on z).
    GSample Sense();

    // The engine-data text (upper-case hexadecimal, 24 digits: speed, engine speed, load,
    // battery, temperature, throttle, status flags, air mass flow, distance, economy).
    std::string EngineDigits() const;

private:
    static constexpr double kJoltSeconds = 0.4;

    void NewLeg();

    CSimRandom m_random;
    VehicleState m_state;
    double m_legLeftM = 0;       // metres to the end of the current leg
    double m_cruiseKmh = 50;     // speed limit of the current leg
    bool m_stopAtEnd = false;    // a light or junction where the vehicle stops
    double m_stopLeft = 0;       // seconds still standing
    double m_turnLeftDeg = 0;    // heading change still to make
    double m_steadySeconds = 0;  // time at constant speed (cruise control engages)
    double m_joltLeft = 0;
    double m_joltPhase = 0;
};

// "$GPRMC" sentence with its checksum for a fix at utcSeconds (seconds since 1970, UTC).
std::string MakeRmcSentence(const VehicleState& state, std::int64_t utcSeconds);

// The position text of a data record: recorder date "YYYY/MM/DD", two spaces, recorder
// time "hh:mm:ss", a space and the sentence.
std::string MakePositionText(std::int64_t recorderSeconds, const std::string& sentence);

}  // namespace vembra::sim
