#pragma once
// Event, beep and driver-assist settings in "car_set": "BeepVoice.cfg", "Mobileye.cfg",
// "LeanAngle.cfg" and "eventCorner.cfg". A rejected file reads as the defaults.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "recorder/SettingFile.h"

namespace vembra {
class CSettingsStore;
}

namespace vembra::recorder {

namespace fs = std::filesystem;

inline constexpr int kBeepPrompts = 17;
inline constexpr int kBeepValues = 7;
inline constexpr std::size_t kBeepVoiceSize = 172;
inline constexpr std::uint32_t kBeepVoiceMagic = 0xBB01BB01;

// The prompts in file order.
extern const std::array<std::string_view, kBeepPrompts> kBeepPromptNames;

struct BeepVoice {
    // [prompt][0] beep on, [prompt][1] voice on.
    std::array<std::array<int, 2>, kBeepPrompts> prompts;
    // rapid km, brake km, steering 1/256 g, over-speed km/h, freeway km/h, idle min, volume.
    std::array<int, kBeepValues> values{5, 5, 0, 40, 60, 0, 50};
    BeepVoice();
};
Bytes EncodeBeepVoice(const BeepVoice& b);
std::optional<BeepVoice> ReadBeepVoice(const fs::path& file);
// The values each trigger setting offers; a stored value not among them shows the first.
std::vector<int> BeepValueChoices(int index);
// Steering threshold: entry i of 0.0 .. 2.0 g (steps of 0.1) is stored as (i x 25.6) truncated.
int SteeringStored(int entry);
// The entry whose stored form equals the value; 0 (0.0 g) when no entry gives it.
int SteeringEntry(int stored);

inline constexpr std::size_t kMobileyeSize = 28;
inline constexpr std::uint32_t kMobileyeMagic = 0xB0B11E1E;
struct Mobileye {
    int isConnect = 0;  // 0 "No Connect", 1 "Connect"
    int ldwTimes = 0;   // 3, 5, 7
    int ldwSecond = 0;  // 30, 60, 90
    int hw1Times = 1;   // headway gap 0.1..0.9 s stored as 1..9
    int hw1Second = 0;  // 1..10
};
Bytes EncodeMobileye(const Mobileye& m);
std::optional<Mobileye> ReadMobileye(const fs::path& file);

inline constexpr std::size_t kLeanAngleSize = 20;
inline constexpr std::uint32_t kLeanAngleMagic = 0x1EA7A791;
struct LeanAngle {
    int on = 1;
    int angle = 30;  // degrees
    int time = 990;  // slider position x 30
};
// The defaults of an invalid file: on, and the "CarType1_..." presets of the player settings.
LeanAngle LeanAngleDefaults(const CSettingsStore& settings);
Bytes EncodeLeanAngle(const LeanAngle& l);
std::optional<LeanAngle> ReadLeanAngle(const fs::path& file);

// "eventCorner.cfg": INI section [eventCorner], key "eventCorner".
bool WriteEventCorner(const fs::path& file, int value);
std::optional<int> ReadEventCorner(const fs::path& file);

}  // namespace vembra::recorder
