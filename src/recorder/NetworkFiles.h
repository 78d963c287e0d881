#pragma once
// Network settings the recorder picks up from the card: "wifi_cfg.txt" (an INI text with a
// section of empty name), "net3g.ncf" (the mobile data link, 336 bytes; the older 228-byte
// form is still read) and "code.dat" (the enciphered system-password change).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "recorder/SettingFile.h"

namespace vembra {
class CSettingsStore;
}

namespace vembra::recorder {

namespace fs = std::filesystem;

inline constexpr std::string_view kWifiFileName = "wifi_cfg.txt";
inline constexpr std::string_view kNet3gFileName = "net3g.ncf";
inline constexpr std::string_view kCodeFileName = "code.dat";

struct WifiSettings {
    std::string server = "0.0.0.0";
    std::string ssid;
    std::string password;
    std::string authMode = "WPA2PSK";  // "OPEN", "WPAPSK", "WPA2PSK"
    std::string encrypt = "AES";       // "TKIP", "AES"
    int useStaticIp = 0;
    std::string ip;
    std::string subnetMask;
    std::string gateway;
    std::string dns;
};
inline constexpr std::size_t kWifiMinPassword = 8;
bool WifiPasswordLongEnough(const WifiSettings& w);
// The exact text of the file, lines ending in CR LF.
std::string EncodeWifi(const WifiSettings& w);
bool WriteWifi(const fs::path& folder, const WifiSettings& w);
// Reads folder/"wifi_cfg.txt" through the INI lookup; missing keys give the defaults.
WifiSettings ReadWifi(const fs::path& folder);

inline constexpr std::size_t kNet3gSize = 336;
inline constexpr std::size_t kNet3gOldSize = 228;
inline constexpr std::uint32_t kNet3gMagic = 0x789A1234;

struct Net3gSettings {
    std::string userName;
    std::string password;
    std::string serverAddress;
    int serverPort = 13579;
    std::string apn;
    std::string dialUpNumber;
    int enable = 1;
    std::string devicePassword;  // the recorder's system password, sent with the link settings
};
// The [3G_Default] values of the player settings.
Net3gSettings Net3gDefaults(const CSettingsStore& settings);
bool Net3gPortValid(int port);
Bytes EncodeNet3g(const Net3gSettings& n);

struct Net3gRead {
    Net3gSettings values;
    std::string status;  // "Loaded!", "Load fail!" or "No device!"
    bool loaded = false;
};
// Reads folder/"net3g.ncf": the 336-byte form, else the 228-byte form, else the defaults.
Net3gRead ReadNet3g(const fs::path& folder, const Net3gSettings& defaults);
// Writes folder/"net3g.ncf"; the status is "Saved!" or "Create Failed!".
bool WriteNet3g(const fs::path& folder, const Net3gSettings& n, std::string* status = nullptr);

// --- System-password change ---
// The 24-byte AES-192 key the recorder shares with the player. Kept in this one place.
extern const std::array<std::uint8_t, 24> kCodeKey;
// Encrypts whole 16-byte blocks with AES-192 (FIPS-197) through OpenSSL; false when the
// library refuses (size not a multiple of 16 included).
bool Aes192EncryptBlocks(const std::array<std::uint8_t, 24>& key, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t size);
// The 64 enciphered bytes: the old and the new password, each zero-padded to 20 bytes,
// followed by 24 zero bytes, encrypted as four independent AES-192 blocks with kCodeKey.
std::array<std::uint8_t, 64> EncipherPasswordChange(std::string_view oldPassword,
                                                    std::string_view newPassword);
// The password-change "net3g.ncf": magic, +224 = 1, +228 old, +248 new, +268 the 64
// enciphered bytes, checksum; every other byte zero.
Bytes EncodePasswordChange(std::string_view oldPassword, std::string_view newPassword);
// Writes the password-change "net3g.ncf" and "code.dat" into the card root.
bool WritePasswordChange(const fs::path& cardRoot, std::string_view oldPassword,
                         std::string_view newPassword);

}  // namespace vembra::recorder
