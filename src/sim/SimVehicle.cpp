/*
 * Simulates a drive step by step and renders the vehicle's state as G-sensor readings, engine-data
 * hex text and RMC position text. Step is the only method that moves the vehicle. It picks a
 * target speed from the current leg, stop and turn, then integrates speed, heading and position,
 * and derives engine speed, throttle, load, temperature and other values from that same motion.
 * NewLeg runs from the constructor and whenever a turn ends or straight-on is chosen. Sense and
 * EngineDigits read the state left by the last Step, and all randomness comes from one seeded
 * CSimRandom, so a seed repeats the same drive.
 */
#include "sim/SimVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vembra::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres in one degree of latitude; Step shrinks longitude degrees by the cosine of the latitude.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kAccelMs2 = 1.8;       // moderate acceleration of a car or bus
constexpr double kBrakeMs2 = 2.5;       // comfortable braking
constexpr double kTurnRateDegS = 18.0;  // heading change while turning at a junction
constexpr double kTurnSpeedKmh = 18.0;
constexpr double kIdleRpm = 780.0;

// Engine speed per km/h in each gear, and the speed up to which the gear is used.
struct Gear {
    double upToKmh;
    double rpmPerKmh;
};
// Searched in order, the first gear whose upToKmh is at least the speed is used; the last entry's
// 1000 km/h catches every speed.
constexpr Gear kGears[] = {{15, 105}, {30, 62}, {48, 44}, {68, 34}, {1000, 27}};

double Rad(double deg) {
    return deg * kPi / 180.0;
}

}  // namespace

CSimVehicle::CSimVehicle(std::uint64_t seed, double startLatitude, double startLongitude) : m_random(seed) {
    m_state.latitude = startLatitude;
    m_state.longitude = startLongitude;
    // The drive starts on one of the four compass headings.
    m_state.headingDeg = 90.0 * m_random.Int(0, 3);
    m_state.odometerKm = m_random.Uniform(8000, 90000);
    m_state.temperatureC = m_random.Uniform(15, 30);
    NewLeg();
}

void CSimVehicle::NewLeg() {
    static constexpr double kLimits[] = {30, 50, 50, 60, 70, 80, 90};
    // The leg's speed is a random limit from the table plus up to 4 km/h either way, e.g. 46..54
    // for a limit of 50.
    m_cruiseKmh = kLimits[m_random.Int(0, 6)] + m_random.Uniform(-4, 4);
    m_legLeftM = m_random.Uniform(250, 1200);
    // About one leg in three ends at a stop.
    m_stopAtEnd = m_random.Uniform() < 0.35;
}

void CSimVehicle::Step(double dt) {
    VehicleState& s = m_state;
    const double v = s.speedKmh / 3.6;
    double target = m_cruiseKmh;
    // While standing at a stop, the target is 0 and the stop timer counts down.
    if (m_stopLeft > 0) {
        target = 0;
        m_stopLeft -= dt;
    } else {
        const double endSpeed = (m_stopAtEnd ? 0.0 : kTurnSpeedKmh) / 3.6;
        // Distance needed to brake at kBrakeMs2 from v to the end speed. From 50 km/h (13.9 m/s)
        // down to 18 km/h (5 m/s) it is (193 − 25) / 5 ≈ 33.6 m, so braking starts with about 38.6
        // m of the leg left.
        const double brakeDistance = (v * v - endSpeed * endSpeed) / (2 * kBrakeMs2);
        if (m_legLeftM <= brakeDistance + 5) target = endSpeed * 3.6;
        // During a turn the target is capped at 28 km/h.
        if (m_turnLeftDeg != 0) target = std::min(target, kTurnSpeedKmh + 10);
    }
    double accel = 0;
    // Acceleration scales with the gap to the target: a 20 km/h gap uses the full 1.8 m/s², and a
    // 2 km/h gap uses the floor of 0.3 × 1.8 = 0.54 m/s². Within 0.5 km/h of the target, only
    // noise acts.
    if (s.speedKmh < target - 0.5)
        accel = kAccelMs2 * std::clamp((target - s.speedKmh) / 10.0, 0.3, 1.0);
    else if (s.speedKmh > target + 0.5)
        accel = -kBrakeMs2 * std::clamp((s.speedKmh - target) / 10.0, 0.4, 1.2);
    accel += 0.05 * m_random.Noise();
    // Speed never goes negative, so accelMs2 records the change actually made rather than the
    // acceleration asked for.
    const double newV = std::max(0.0, v + accel * dt);
    s.accelMs2 = (newV - v) / dt;
    s.speedKmh = newV * 3.6;
    // Distance uses the mean of the old and new speeds over dt.
    const double moved = (v + newV) / 2 * dt;
    m_legLeftM -= moved;

    // Junction reached: stop if there is a light, then turn onto the next leg.
    if (m_legLeftM <= 0 && m_turnLeftDeg == 0 && m_stopLeft <= 0) {
        // A stop starts only once the vehicle is nearly still, under 3 km/h. When the stop ends,
        // the leg is still over and stopAtEnd is false, so the next pass picks a turn.
        if (m_stopAtEnd && s.speedKmh < 3) {
            m_stopLeft = m_random.Uniform(4, 15);
            m_stopAtEnd = false;
        } else if (!m_stopAtEnd) {
            const double turns[] = {-90, 90, 0, -45, 45};
            m_turnLeftDeg = turns[m_random.Int(0, 4)];
            // Going straight on starts the next leg at once; any other choice starts it when the
            // turn is done.
            if (m_turnLeftDeg == 0) NewLeg();
        }
    }
    s.yawRateDegS = 0;
    // The heading turns only while moving faster than 2 km/h, by at most 18°/s, so a 90° turn
    // takes 5 s; step keeps the sign of the remaining turn and never overshoots it.
    if (m_turnLeftDeg != 0 && s.speedKmh > 2) {
        const double step =
            std::copysign(std::min(std::abs(m_turnLeftDeg), kTurnRateDegS * dt), m_turnLeftDeg);
        s.headingDeg += step;
        m_turnLeftDeg -= step;
        s.yawRateDegS = step / dt;
        if (m_turnLeftDeg == 0) NewLeg();
    } else {
        s.headingDeg += 0.3 * m_random.Noise() * dt;  // the road is never quite straight
    }
    // Adding 360 before fmod brings small negative headings back into 0..360.
    s.headingDeg = std::fmod(s.headingDeg + 360.0, 360.0);
    // Heading 0 is north, so cos moves latitude and sin moves longitude.
    s.latitude += moved * std::cos(Rad(s.headingDeg)) / kMetresPerDegree;
    s.longitude += moved * std::sin(Rad(s.headingDeg)) / (kMetresPerDegree * std::cos(Rad(s.latitude)));
    s.odometerKm += moved / 1000.0;

    // Engine.
    double rpm = kIdleRpm;
    for (const Gear& g : kGears)
        if (s.speedKmh <= g.upToKmh) {
            // For example, 40 km/h falls in the third gear and gives 40 × 44 = 1760 rpm; 5 km/h in
            // first gear gives 525, which is raised to the 780 idle.
            rpm = std::max(kIdleRpm, s.speedKmh * g.rpmPerKmh);
            break;
        }
    s.rpm = static_cast<int>(rpm + 15 * m_random.Noise());
    s.throttlePercent =
        std::clamp(static_cast<int>(accel > 0 ? 15 + accel * 30 : (s.speedKmh > 1 ? 8 : 0)), 0, 100);
    s.loadPercent = std::clamp(static_cast<int>(18 + s.speedKmh * 0.25 + std::max(0.0, accel) * 25), 0, 100);
    // The engine warms by 0.12 °C per second up to about 90 °C.
    s.temperatureC = std::min(90.0 + m_random.Noise() * 0.2, s.temperatureC + dt * 0.12);
    s.batteryV = 14.1 + 0.05 * m_random.Noise();
    s.braking = accel < -0.8;
    // Cruise shows after more than 20 s of nearly constant speed above 60 km/h; any larger change
    // resets the count.
    m_steadySeconds = (std::abs(accel) < 0.2 && s.speedKmh > 60) ? m_steadySeconds + dt : 0;
    s.cruise = m_steadySeconds > 20;
    // Economy is smoothed with a weight of 0.02 per step and held while the vehicle is almost
    // stopped.
    if (s.speedKmh > 5)
        s.fuelKmL = 0.98 * s.fuelKmL + 0.02 * std::clamp(22.0 - s.loadPercent * 0.2 - accel * 4, 4.0, 25.0);

    if (m_joltLeft > 0) m_joltLeft -= dt;
    // The phase runs even without a jolt; it only matters while m_joltLeft is positive.
    m_joltPhase += dt;
}

GSample CSimVehicle::Sense() {
    const VehicleState& s = m_state;
    // Braking, a negative acceleration, reads as positive x: −2.5 m/s² gives 2.5 / 9.81 × 128 ≈ 33
    // units.
    double x = -s.accelMs2 / 9.81 * kOneG;
    // Lateral reading from speed times yaw rate: 5 m/s at 18°/s (0.314 rad/s) is 1.57 m/s², about
    // 20 units.
    double y = (s.speedKmh / 3.6) * Rad(s.yawRateDegS) / 9.81 * kOneG;
    double z = kOneG;
    x += 3 * m_random.Noise();
    y += 3 * m_random.Noise();
    z += 4 * m_random.Noise();
    if (m_joltLeft > 0) {
        // A jolt: a damped swing of a few g, strongest on the direction of travel.
        const double fade = m_joltLeft / kJoltSeconds;
        x += 380 * fade * std::sin(m_joltPhase * 40);
        y += 200 * fade * std::cos(m_joltPhase * 33);
        z += 150 * fade * std::sin(m_joltPhase * 27);
    }
    // Each axis is rounded and clamped to ±511.
    auto clampAxis = [](double a) {
        return static_cast<std::int16_t>(std::clamp(std::lround(a), -511L, 511L));
    };
    return {clampAxis(x), clampAxis(y), clampAxis(z)};
}

std::string CSimVehicle::EngineDigits() const {
    const VehicleState& s = m_state;
    const int flags =
        0x02 | 0x04 | 0x08 | (s.cruise ? 0x10 : 0) | (s.braking ? 0x40 : 0) | (m_joltLeft > 0 ? 0x80 : 0);
    // Battery is sent as tenths of a volt above 10 V, so 14.1 V gives 41.
    const int battery = std::clamp(static_cast<int>(std::lround(s.batteryV * 10 - 100)), 0, 255);
    // Temperature is offset by 40, so −40..215 °C fits in a byte.
    const int temperature = std::clamp(static_cast<int>(std::lround(s.temperatureC + 40)), 0, 255);
    const int airFlow = std::clamp(static_cast<int>(s.loadPercent * s.rpm / 3000 / 3), 0, 255);
    const int economy = std::clamp(static_cast<int>(std::lround(s.fuelKmL * 10)), 0, 255);
    char text[32];
    // The format gives 24 hex digits (eight 2-digit and two 4-digit fields), which fit in text[32]
    // with the terminator. Step already keeps load and throttle within 0..100, and the odometer
    // field wraps at 65536 km.
    std::snprintf(text, sizeof text, "%02X%04X%02X%02X%02X%02X%02X%02X%04X%02X",
                  std::clamp(static_cast<int>(std::lround(s.speedKmh)), 0, 255), std::clamp(s.rpm, 0, 65535),
                  s.loadPercent, battery, temperature, s.throttlePercent, flags, airFlow,
                  static_cast<int>(s.odometerKm) & 0xFFFF, economy);
    return text;
}

std::string MakeRmcSentence(const VehicleState& state, std::int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    // gmtime_r is the POSIX reentrant form; the UTC time supplies the hhmmss and ddmmyy fields.
    gmtime_r(&t, &tm);
    // Coordinates are written as unsigned degrees and minutes with a hemisphere letter, so
    // latitude −33.5 becomes 3330.0000 and S.
    const double lat = std::abs(state.latitude), lon = std::abs(state.longitude);
    const int latDeg = static_cast<int>(lat), lonDeg = static_cast<int>(lon);
    char body[160];
    // Speed is divided by 1.852 to turn km/h into knots.
    std::snprintf(
        body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%02d%07.4f,%c,%03d%07.4f,%c,%.1f,%.1f,%02d%02d%02d,,,A",
        tm.tm_hour, tm.tm_min, tm.tm_sec, latDeg, (lat - latDeg) * 60.0, state.latitude < 0 ? 'S' : 'N',
        lonDeg, (lon - lonDeg) * 60.0, state.longitude < 0 ? 'W' : 'E', state.speedKmh / 1.852,
        state.headingDeg, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    unsigned checksum = 0;
    // The checksum XORs every character between '$' and '*', as NMEA sentences require.
    for (const char* p = body; *p; ++p) checksum ^= static_cast<unsigned char>(*p);
    char sentence[192];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X", body, checksum);
    return sentence;
}

std::string MakePositionText(std::int64_t recorderSeconds, const std::string& sentence) {
    const std::time_t t = static_cast<std::time_t>(recorderSeconds);
    std::tm tm{};
    // This uses the recorder's clock, which may differ from the UTC time inside the sentence.
    gmtime_r(&t, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%04d/%02d/%02d  %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return head + sentence;
}

}  // namespace vembra::sim
