/*
 * Encodes and reads the recorder's fixed-size framed setting files for beep and voice prompts,
 * Mobileye warnings and lean angle, plus the event-corner value kept in an INI file. Each encoder
 * starts from NewFramed with the file's size and magic, stores its fields as little-endian words
 * from +4 and ends with SealFramed. Each reader takes the words back from the same offsets once
 * ReadFramed returns the file's bytes, and gives nothing when it returns none.
 */
#include "recorder/EventSettings.h"

#include <algorithm>

#include "app/IniFile.h"
#include "app/SettingsStore.h"

namespace vembra::recorder {
namespace {
std::uint32_t U32(int v) {
    return static_cast<std::uint32_t>(v);
}
// Reads the little-endian word as a signed int, so a negative value written through U32 comes back
// unchanged.
int I32(const std::uint8_t* p) {
    return static_cast<int>(GetLE32(p));
}
// Includes to: Steps(40, 80, 5) gives the nine values 40 to 80.
std::vector<int> Steps(int from, int to, int step) {
    std::vector<int> v;
    for (int x = from; x <= to; x += step) v.push_back(x);
    return v;
}
}  // namespace

const std::array<std::string_view, kBeepPrompts> kBeepPromptNames{
    "Start Record",   "GPS Got Message", "Software Update", "Ending Record",
    "GPS Warning",    "No SD Card",      "SD Error",        "Cam1 Error",
    "Cam2 Error",     "Machion Error",   "Gsensor Trigger", "Rapidly Trigger",
    "Brakes Trigger", "Handle Trigger",  "Over Speed Call", "Over Speed Call(Free Way)",
    "Idle OverTime"};

BeepVoice::BeepVoice() {
    for (auto& p : prompts) p = {1, 1};
}

// Each prompt takes two words, at +4+8i and +8+8i; the values follow at +140.
Bytes EncodeBeepVoice(const BeepVoice& b) {
    Bytes f = NewFramed(kBeepVoiceSize, kBeepVoiceMagic);
    for (std::size_t i = 0; i < kBeepPrompts; ++i) {
        PutLE32(f.data() + 4 + 8 * i, U32(b.prompts[i][0]));
        PutLE32(f.data() + 8 + 8 * i, U32(b.prompts[i][1]));
    }
    for (std::size_t i = 0; i < kBeepValues; ++i) PutLE32(f.data() + 140 + 4 * i, U32(b.values[i]));
    SealFramed(f);
    return f;
}

std::optional<BeepVoice> ReadBeepVoice(const fs::path& file) {
    const auto f = ReadFramed(file, kBeepVoiceSize, kBeepVoiceMagic);
    if (!f) return std::nullopt;
    BeepVoice b;
    for (std::size_t i = 0; i < kBeepPrompts; ++i)
        b.prompts[i] = {I32(f->data() + 4 + 8 * i), I32(f->data() + 8 + 8 * i)};
    for (std::size_t i = 0; i < kBeepValues; ++i) b.values[i] = I32(f->data() + 140 + 4 * i);
    return b;
}

// Entry 3 gives 768/10 = 76, and entry 20 gives 512.
int SteeringStored(int entry) {
    return entry * 256 / 10;
}  // entry x 25.6, truncated

// Inverts SteeringStored by trying entries 0..20; a stored value that none of them yields comes
// back as 0, the same as entry 0.
int SteeringEntry(int stored) {
    for (int e = 0; e <= 20; ++e)
        if (SteeringStored(e) == stored) return e;
    return 0;
}

// Index 2 lists the 21 stored steering values (0, 25, 51, ... 512), not the entries; an unknown
// index gives an empty list.
std::vector<int> BeepValueChoices(int index) {
    switch (index) {
        case 0:
        case 1:
            return Steps(5, 15, 1);
        case 2: {
            std::vector<int> v;
            for (int e = 0; e <= 20; ++e) v.push_back(SteeringStored(e));
            return v;
        }
        case 3:
            return Steps(40, 80, 5);
        case 4:
            return Steps(60, 120, 5);
        case 5:
            return Steps(0, 60, 5);
        case 6:
            return Steps(0, 100, 1);
        default:
            return {};
    }
}

// The five words at +4..+20 follow the member order that ReadMobileye uses when it builds the
// aggregate.
Bytes EncodeMobileye(const Mobileye& m) {
    Bytes f = NewFramed(kMobileyeSize, kMobileyeMagic);
    PutLE32(f.data() + 4, U32(m.isConnect));
    PutLE32(f.data() + 8, U32(m.ldwTimes));
    PutLE32(f.data() + 12, U32(m.ldwSecond));
    PutLE32(f.data() + 16, U32(m.hw1Times));
    PutLE32(f.data() + 20, U32(m.hw1Second));
    SealFramed(f);
    return f;
}

std::optional<Mobileye> ReadMobileye(const fs::path& file) {
    const auto f = ReadFramed(file, kMobileyeSize, kMobileyeMagic);
    if (!f) return std::nullopt;
    return Mobileye{I32(f->data() + 4), I32(f->data() + 8), I32(f->data() + 12), I32(f->data() + 16),
                    I32(f->data() + 20)};
}

// Angle and time come from the car-type-1 keys of the player settings, with the cfg constants as
// the fallbacks passed to ReadInt.
LeanAngle LeanAngleDefaults(const CSettingsStore& settings) {
    LeanAngle l;
    l.on = 1;
    l.angle =
        settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanAngle_default"), cfg::kCarTypeLeanAngleDefault);
    l.time =
        settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanTime_default"), cfg::kCarTypeLeanTimeDefault);
    return l;
}

Bytes EncodeLeanAngle(const LeanAngle& l) {
    Bytes f = NewFramed(kLeanAngleSize, kLeanAngleMagic);
    PutLE32(f.data() + 4, U32(l.on));
    PutLE32(f.data() + 8, U32(l.angle));
    PutLE32(f.data() + 12, U32(l.time));
    SealFramed(f);
    return f;
}

std::optional<LeanAngle> ReadLeanAngle(const fs::path& file) {
    const auto f = ReadFramed(file, kLeanAngleSize, kLeanAngleMagic);
    if (!f) return std::nullopt;
    return LeanAngle{I32(f->data() + 4), I32(f->data() + 8), I32(f->data() + 12)};
}

bool WriteEventCorner(const fs::path& file, int value) {
    return CIniFile(file).Write("eventCorner", "eventCorner", std::to_string(value));
}

// Gives nothing when the INI has no such key; otherwise the text goes through ParseSettingsInt.
std::optional<int> ReadEventCorner(const fs::path& file) {
    const auto v = CIniFile(file).Read("eventCorner", "eventCorner");
    return v ? ParseSettingsInt(*v) : std::nullopt;
}

}  // namespace vembra::recorder
