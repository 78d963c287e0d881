#pragma once
// Every settings key of "Config.ini" with its type and default, declared once so that
// the desktop program and the command-line tool read the same key with the same default.
// Sections and keys keep the spelling the player has always written.

#include <string>
#include <string_view>

namespace vembra {

struct IntKey {
    std::string_view section;
    std::string_view key;
    int def;
};

struct StringKey {
    std::string_view section;
    std::string_view key;
    std::string_view def;
};

inline constexpr std::string_view kSectionConfig = "Config";
inline constexpr std::string_view kSectionDefault = "Default";
inline constexpr std::string_view kSection3GDefault = "3G_Default";

// "config%d": one saved recorder-configuration profile.
std::string ProfileSection(int profile);
// "Channel-%.2d" for channel 1-8.
std::string ChannelSection(int channel);
// "Camera-%d" for camera table 1 or 2.
std::string CameraSection(int table);
// "CarType%d" + suffix, e.g. CarTypeKey(2, "_X_max") = "CarType2_X_max".
std::string CarTypeKey(int carType, std::string_view suffix);

namespace cfg {
inline constexpr StringKey kLanguageFile{kSectionConfig, "Language File", ""};
inline constexpr IntKey kUIMode{kSectionConfig, "UIMode", 0};
inline constexpr IntKey kGpsOffsetAuto{kSectionConfig, "GPS_Offset_Auto", 1};
inline constexpr StringKey kGpsOffsetX{kSectionConfig, "GPS_Offset_X", ""};
inline constexpr StringKey kGpsOffsetY{kSectionConfig, "GPS_Offset_Y", ""};
inline constexpr StringKey kMapDefaultLng{kSectionConfig, "m_default_lng", ""};
inline constexpr StringKey kMapDefaultLat{kSectionConfig, "m_default_lat", ""};
// The map's tile address ({z}, {x}, {y} replaced by the page) and the credit shown with it.
// "none": no tiles (the track draws on a plain background).
inline constexpr StringKey kMapTileUrl{kSectionConfig, "MapTileUrl",
                                       "https://tile.openstreetmap.org/{z}/{x}/{y}.png"};
inline constexpr StringKey kMapTileAttribution{kSectionConfig, "MapTileAttribution",
                                               "&copy; OpenStreetMap contributors"};
inline constexpr IntKey kDisplayInProportion{kSectionConfig, "DisplayInProportion", 0};
inline constexpr IntKey kDebugOutputGsensor{kSectionConfig, "Debug_output_gsensor", 0};
inline constexpr IntKey kAutoPlayFirstRecord{kSectionConfig, "AutoPlayFirstRecord", 0};
inline constexpr IntKey kAutoPlay{kSectionConfig, "AutoPlay", 1};
inline constexpr IntKey kNowChn{kSectionConfig, "NowChn", 8};
inline constexpr IntKey kIsNoMark{kSectionConfig, "isNoMark", 0};
inline constexpr IntKey kOnly4Channel{kSectionConfig, "only4channel", 0};
inline constexpr IntKey kChannel84{kSectionConfig, "channel84", 8};
inline constexpr IntKey kPassengerMode{kSectionConfig, "PassengerMode", 0};
inline constexpr IntKey kBrakesMode{kSectionConfig, "BrakesMode", 0};
inline constexpr IntKey kCarType{kSectionConfig, "CarType", 0};
inline constexpr IntKey kSetEdrSpeed{kSectionConfig, "SetEDR_Speed", 0};
inline constexpr IntKey kSetEdrTemperature{kSectionConfig, "SetEDR_Temperature", 0};
inline constexpr IntKey kShowOsdTime{kSectionConfig, "ShowOSDTime", 0};
inline constexpr IntKey kShowOsdMusic{kSectionConfig, "ShowOSDMusic", 0};
inline constexpr IntKey kShowEdr{kSectionConfig, "ShowEDR", 1};
inline constexpr StringKey kShowEdrFontName{kSectionConfig, "ShowEDR_FontName", "Arial"};
inline constexpr IntKey kShowEdrFontSize{kSectionConfig, "ShowEDR_FontSize", 14};
inline constexpr IntKey kShowEdrColor{kSectionConfig, "ShowEDR_Color", 255};  // 0x00BBGGRR
inline constexpr IntKey kShowEdrTop{kSectionConfig, "ShowEDR_Top", 10};
inline constexpr IntKey kShowEdrLeft{kSectionConfig, "ShowEDR_Left", -190};  // negative: from the right
inline constexpr IntKey kUsingPreOsd{kSectionConfig, "UsingPre_OSD", 0};
inline constexpr IntKey kKeepRatio{kSectionConfig, "KeepRatio", 1};
inline constexpr StringKey kBackFilePath{kSectionConfig, "BackFilePath", ""};
// Default is DefaultBackupPath(); the table holds none because it depends on the user.
inline constexpr StringKey kBackupPath{kSectionConfig, "BackupPath", ""};
// Default is DefaultSnapshotPath(program folder).
inline constexpr StringKey kSnapshotPath{kSectionConfig, "SnapshotPath", ""};
inline constexpr IntKey kShowSearch{kSectionConfig, "ShowSearch", 0};
// The backup panel's last choices of format (0 RAW, 1 AVI) and naming (0 record time, 1 backup time).
inline constexpr IntKey kBackupFormat{kSectionConfig, "BackupFormat", 0};
inline constexpr IntKey kBackupNaming{kSectionConfig, "BackupNaming", 0};
inline constexpr IntKey kReadOnly{kSectionConfig, "ReadOnly", 0};
inline constexpr IntKey kShowFormatFat32{kSectionConfig, "ShowFormatFAT32", 0};
inline constexpr IntKey kTimeZone{kSectionConfig, "TimeZone", 0};
inline constexpr IntKey kTimeZoneEx{kSectionConfig, "TimeZoneEx", 0};
inline constexpr IntKey kPulse{kSectionConfig, "Pulse", 0};
inline constexpr IntKey kEncodeFrameSize{kSectionConfig, "EncodeFrameSize", -1};
inline constexpr IntKey kWiFiUsesAuth{kSectionConfig, "WiFi_UsesAuth", 1};
inline constexpr IntKey kWiFiUsesStaticIp{kSectionConfig, "WiFi_UsesStaticIp", 0};
inline constexpr IntKey kBeepVoiceConfiguration{kSectionConfig, "BeepVoice_Configuration", 0};
inline constexpr IntKey kMobileyeConfiguration{kSectionConfig, "Mobileye_Configuration", 0};
inline constexpr IntKey kCornerConfiguration{kSectionConfig, "Corner_Configuration", 0};
inline constexpr IntKey kCameraConfiguration{kSectionConfig, "Camera_Configuration", 0};
inline constexpr IntKey k3GConfiguration{kSectionConfig, "3G_Configuration", 0};
inline constexpr IntKey kWiFiConfiguration{kSectionConfig, "WiFi_Configuration", 0};

// G-sensor and lean limits per vehicle type: CarTypeKey(type, suffix) with these defaults.
inline constexpr int kCarTypeAxisMaxDefault = 512;   // "_X_max", "_Y_max", "_Z_max"
inline constexpr int kCarTypeAxisMinDefault = 0;     // "_X_min", "_Y_min", "_Z_min"
inline constexpr int kCarTypeLeanAngleDefault = 30;  // "_LeanAngle_default"
inline constexpr int kCarTypeLeanTimeDefault = 990;  // "_LeanTime_default"
// "_X_default" etc. default to (lower + upper) / 2.
}  // namespace cfg

// Section "Default": read-only defaults of the recorder-configuration dialogs.
namespace dflt {
inline constexpr IntKey kVideoFormatDfSet{kSectionDefault, "VideoFormat_DfSet", -1};
inline constexpr IntKey kVideoFrameRateFrontDfSet{kSectionDefault, "VideoFrameRateFront_DfSet", -1};
inline constexpr IntKey kVideoFrameRateRearDfSet{kSectionDefault, "VideoFrameRateRear_DfSet", -1};
inline constexpr IntKey kCarModeDfSet{kSectionDefault, "CarMode_DfSet", 2};
inline constexpr IntKey kGsensorParameterArrayDfSet{kSectionDefault, "GsensorParameterArray_DfSet", 1};
inline constexpr IntKey kVideoFormatDtValue{kSectionDefault, "VideoFormat_DtValue", -1};
inline constexpr IntKey kVideoQualityFrontDtValue{kSectionDefault, "VideoQualityFront_DtValue", -1};
inline constexpr IntKey kVideoFrameRateFrontDtValue{kSectionDefault, "VideoFrameRateFront_DtValue", -1};
inline constexpr IntKey kGsensorCarDfValue{kSectionDefault, "GsensorCar_DfValue", 0};
inline constexpr IntKey kGsensorCarLevelDfValue{kSectionDefault, "GsensorCarLevel_DfValue", 3};
inline constexpr std::string_view kUseDst = "useDST";  // default decided by the caller
}  // namespace dflt

// Section "3G_Default": defaults of the mobile-network page.
namespace net3g {
inline constexpr StringKey kUserName{kSection3GDefault, "UserName", ""};
inline constexpr StringKey kPassword{kSection3GDefault, "Password", ""};
inline constexpr StringKey kServerAddress{kSection3GDefault, "ServerAddress", ""};
inline constexpr StringKey kApn{kSection3GDefault, "APN", ""};
inline constexpr StringKey kDialUpNumber{kSection3GDefault, "DialUpNumber", ""};
inline constexpr IntKey kServerPort{kSection3GDefault, "ServerPort", 13579};
inline constexpr IntKey kEnable3G{kSection3GDefault, "Enable3G", 1};
}  // namespace net3g

// Channel sections "Channel-01" .. "Channel-08", read once for each channel.
namespace chan {
inline constexpr std::string_view kEnableAudio = "EnableAudio";  // default: ChannelAudioDefault()
inline constexpr std::string_view kEnableVideo = "EnableVideo";  // default 1
inline constexpr std::string_view kEnableDxva2 = "EnableDXVA2";  // default 0
inline constexpr std::string_view kCutLeft = "Cut_Left";         // margins, default 0
inline constexpr std::string_view kCutTop = "Cut_Top";
inline constexpr std::string_view kCutRight = "Cut_Right";
inline constexpr std::string_view kCutBottom = "Cut_Bottom";
inline constexpr int kEnableVideoDefault = 1;
inline constexpr int kEnableDxva2Default = 0;
inline constexpr int kCutDefault = 0;
// Channel 1 plays its sound by default, channels 2-8 do not.
constexpr int ChannelAudioDefault(int channel) {
    return channel == 1 ? 1 : 0;
}
}  // namespace chan

// Camera sections "Camera-1" and "Camera-2": keys "1".."5", default of key k is 10*(k-1)+1.
constexpr int CameraKeyDefault(int k) {
    return 10 * (k - 1) + 1;
}

// Destination folders whose default depends on the user or the installation.
std::string DefaultBackupPath();  // ~/BlackBox
// program folder + "Snapshot/", or ~/BlackBox/Snapshot/ when the program folder is read-only.
std::string DefaultSnapshotPath(const std::string& programFolder);

}  // namespace vembra
