/*
 * Compile-time tables that give the skin bitmap numbers and placement figures for each size mode.
 * A mode is an index from 0 to 2, and every per-mode array here is read with that same index. This
 * includes each row of kMainSkins and the bitmaps of each MainButton. Adding a mode means growing
 * kSizeModeCount and every array together, because shorter C-style initialisers would leave the
 * missing entries zeroed.
 */
#pragma once
// The three window size modes and the skin numbers each one uses for the main window.
#include <array>

namespace vembra::ui {

inline constexpr int kSizeModeCount = 3;
// The array holds one more entry than there are modes, so index kSizeModeCount is still in bounds.
inline constexpr const char* kSizeModeNames[kSizeModeCount + 1] = {"1920*1080", "1440*800", "1024*576", ""};

struct MainSkin {
    int background, backgroundNoMark, mask, maskNoMark;
    int transportX, transportY, buttonW, buttonH;
    // This is 1.0 in the first mode and 0.75 in the two smaller ones.
    double listScale;
};
// Row i serves mode i. For example, mode 1 takes background 2065, puts its transport at (770, 27)
// and uses buttons of 45 x 24.
inline constexpr std::array<MainSkin, kSizeModeCount> kMainSkins = {{
    {2064, 1904, 100, 1907, 1033, 35, 59, 32, 1.0},
    {2065, 1905, 101, 1908, 770, 27, 45, 24, 0.75},
    {2066, 1906, 102, 1909, 545, 19, 32, 21, 0.75},
}};

// One skinned button of the main window: control id, tool-tip name, skin number per mode.
struct MainButton {
    const char* name;
    int id;
    // One skin number per mode, read with the mode index; for example, Stop in mode 2 uses 1253.
    int bitmaps[kSizeModeCount];
};
inline constexpr MainButton kTransportButtons[] = {
    {"PrevFile", 1020, {141, 1235, 1249}},     {"PrevFrame", 1021, {143, 1236, 1250}},
    {"BackWardPlay", 1022, {145, 1237, 1251}}, {"Pause", 1023, {147, 1238, 1252}},
    {"Stop", 1024, {148, 1239, 1253}},         {"Play", 1025, {146, 1240, 1254}},
    {"NextFrame", 1026, {144, 1241, 1255}},    {"NextFile", 1027, {142, 1242, 1256}},
};
inline constexpr MainButton kToolButtons[] = {
    {"SnapShot", 1099, {188, 1247, 1261}},
    {"Configuration", 1031, {151, 1244, 1258}},
    {"Backup", 1030, {153, 1243, 1257}},
    {"Playback", 1033, {150, 1246, 1260}},
    {"Format", 1034, {154, 1248, 1262}},
    {"Markin", 1401, {1306, 1308, 1310}},
    {"Markout", 1412, {1307, 1309, 1311}},
    {"change to 4CH", 1553, {1543, 1545, 1547}},
    {"change to 8CH", 1554, {1544, 1546, 1548}},
    {"Map", 1032, {1549, 1550, 1551}},
    {"Input Map Key", 2156, {2153, 2154, 2155}},
    {"Wifi Setting", 1035, {1832, 1833, 1834}},
    {"DIT/MAP", 1048, {1835, 1836, 1837}},
    {"Min", 1225, {239, 241, 243}},
    {"Max", 1226, {240, 242, 244}},
};
inline constexpr MainButton kWindowButtons[] = {
    {"Mini", 1028, {135, 1302, 1304}},
    {"Close", 1029, {136, 1303, 1305}},
};
inline constexpr int kPositionTrack[kSizeModeCount] = {184, 225, 233};
inline constexpr int kVolumeTrack[kSizeModeCount] = {186, 224, 186};
inline constexpr int kSpeedTrack[kSizeModeCount] = {181, 226, 234};
inline constexpr int kMarkTrack[kSizeModeCount] = {1574, 1578, 1581};
inline constexpr int kSliderThumb[kSizeModeCount] = {219, 1290, 1291};
inline constexpr int kLevelChannel[kSizeModeCount] = {2133, 2134, 2135};
inline constexpr int kLevelActive[kSizeModeCount] = {2130, 2131, 2132};
// The two mark handles use the same bitmaps in every mode, unlike the tracks above them.
inline constexpr int kMarkHandleIn = 1576;
inline constexpr int kMarkHandleOut = 1577;
inline constexpr int kGsensorGrid[kSizeModeCount] = {180, 223, 231};
inline constexpr int kGauge[kSizeModeCount] = {216, 222, 230};
inline constexpr int kCompassNeedle = 140;
// Speed unit images: knots, miles, km/h = 1710, 1711, 1712 + 10 x mode.
inline constexpr int UnitImage(int unit, int mode) {
    // Mode 1 with km/h (unit 2) gives 1710 + 2 + 10 = 1722. Neither argument is range-checked.
    return 1710 + unit + 10 * mode;
}

}  // namespace vembra::ui
