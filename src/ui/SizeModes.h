#pragma once
// The three window size modes and the skin numbers each one uses for the main window.
#include <array>

namespace vembra::ui {

inline constexpr int kSizeModeCount = 3;
inline constexpr const char* kSizeModeNames[kSizeModeCount + 1] = {"1920*1080", "1440*800", "1024*576", ""};

struct MainSkin {
    int background, backgroundNoMark, mask, maskNoMark;
    int transportX, transportY, buttonW, buttonH;
    double listScale;
};
inline constexpr std::array<MainSkin, kSizeModeCount> kMainSkins = {{
    {2064, 1904, 100, 1907, 1033, 35, 59, 32, 1.0},
    {2065, 1905, 101, 1908, 770, 27, 45, 24, 0.75},
    {2066, 1906, 102, 1909, 545, 19, 32, 21, 0.75},
}};

// One skinned button of the main window: control id, tool-tip name, skin number per mode.
struct MainButton {
    int id;
    const char* name;
    int bitmaps[kSizeModeCount];
};
inline constexpr MainButton kTransportButtons[] = {
    {1020, "PrevFile", {141, 1235, 1249}},     {1021, "PrevFrame", {143, 1236, 1250}},
    {1022, "BackWardPlay", {145, 1237, 1251}}, {1023, "Pause", {147, 1238, 1252}},
    {1024, "Stop", {148, 1239, 1253}},         {1025, "Play", {146, 1240, 1254}},
    {1026, "NextFrame", {144, 1241, 1255}},    {1027, "NextFile", {142, 1242, 1256}},
};
inline constexpr MainButton kToolButtons[] = {
    {1099, "SnapShot", {188, 1247, 1261}},
    {1031, "Configuration", {151, 1244, 1258}},
    {1030, "Backup", {153, 1243, 1257}},
    {1033, "Playback", {150, 1246, 1260}},
    {1034, "Format", {154, 1248, 1262}},
    {1401, "Markin", {1306, 1308, 1310}},
    {1412, "Markout", {1307, 1309, 1311}},
    {1553, "change to 4CH", {1543, 1545, 1547}},
    {1554, "change to 8CH", {1544, 1546, 1548}},
    {1032, "Map", {1549, 1550, 1551}},
    {2156, "Input Google Map Key", {2153, 2154, 2155}},
    {1035, "Wifi Setting", {1832, 1833, 1834}},
    {1048, "DIT/MAP", {1835, 1836, 1837}},
    {1225, "Min", {239, 241, 243}},
    {1226, "Max", {240, 242, 244}},
};
inline constexpr MainButton kWindowButtons[] = {
    {1028, "Mini", {135, 1302, 1304}},
    {1029, "Close", {136, 1303, 1305}},
};
inline constexpr int kPositionTrack[kSizeModeCount] = {184, 225, 233};
inline constexpr int kVolumeTrack[kSizeModeCount] = {186, 224, 186};
inline constexpr int kSpeedTrack[kSizeModeCount] = {181, 226, 234};
inline constexpr int kMarkTrack[kSizeModeCount] = {1574, 1578, 1581};
inline constexpr int kSliderThumb[kSizeModeCount] = {219, 1290, 1291};
inline constexpr int kLevelChannel[kSizeModeCount] = {2133, 2134, 2135};
inline constexpr int kLevelActive[kSizeModeCount] = {2130, 2131, 2132};
inline constexpr int kMarkHandleIn = 1576;
inline constexpr int kMarkHandleOut = 1577;
inline constexpr int kGsensorGrid[kSizeModeCount] = {180, 223, 231};
inline constexpr int kGauge[kSizeModeCount] = {216, 222, 230};
inline constexpr int kCompassNeedle = 140;
// Speed unit images: knots, miles, km/h = 1710, 1711, 1712 + 10 x mode.
inline constexpr int UnitImage(int unit, int mode) {
    return 1710 + unit + 10 * mode;
}

}  // namespace vembra::ui
