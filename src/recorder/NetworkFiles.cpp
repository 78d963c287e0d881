/*
 * Builds and reads the network files the recorder picks up from the card: the Wi-Fi INI text, the
 * fixed-layout mobile-link file and the password-change pair. One pair of helpers packs and
 * unpacks the link fields below offset 224, so the 336-byte and 228-byte forms decode the same
 * layout. A password change reuses the link file's framing with the word at 224 set to 1. Its 64
 * enciphered bytes are written a second time on their own as "code.dat". ReadNet3g's status text
 * tells a missing or invalid file apart from a folder that cannot be written.
 */
#include "recorder/NetworkFiles.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/IniFile.h"
#include "app/SettingsStore.h"

namespace vembra::recorder {

bool WifiPasswordLongEnough(const WifiSettings& w) {
    return w.password.size() >= kWifiMinPassword;
}

std::string EncodeWifi(const WifiSettings& w) {
    std::string t;
    auto line = [&](std::string_view s) {
        t += s;
        t += "\r\n";
    };
    // The section header has an empty name, the same empty section that ReadWifi passes to the INI
    // lookup.
    line("[]");
    line("server=" + w.server);
    line("ssid=" + w.ssid);
    line("password=" + w.password);
    line("authmode=" + w.authMode);
    line("encrypt=" + w.encrypt);
    line(w.useStaticIp ? "UsesStaticIp=1" : "UsesStaticIp=0");
    line("IP=" + w.ip);
    line("SubnetMask =" + w.subnetMask);
    line("Gateway=" + w.gateway);
    line("DNS=" + w.dns);
    return t;
}

bool WriteWifi(const fs::path& folder, const WifiSettings& w) {
    return WriteFileText(folder / kWifiFileName, EncodeWifi(w));
}

WifiSettings ReadWifi(const fs::path& folder) {
    const CIniFile ini(folder / kWifiFileName);
    auto get = [&](std::string_view key, std::string_view def) {
        return ini.Read("", key).value_or(std::string(def));
    };
    WifiSettings w;
    w.authMode = get("authmode", "");
    w.encrypt = get("encrypt", "");
    w.password = get("password", "");
    w.ssid = get("ssid", "");
    w.server = get("server", "0.0.0.0");
    const auto statik = ini.Read("", "UsesStaticIp");
    // A missing key and a value that does not parse both read as 0.
    w.useStaticIp = statik ? ParseSettingsInt(*statik).value_or(0) : 0;
    w.ip = get("IP", "");
    w.subnetMask = get("SubnetMask", "");
    w.gateway = get("Gateway", "");
    w.dns = get("DNS", "");
    return w;
}

Net3gSettings Net3gDefaults(const CSettingsStore& settings) {
    Net3gSettings n;
    n.userName = settings.Read(net3g::kUserName);
    n.password = settings.Read(net3g::kPassword);
    n.serverAddress = settings.Read(net3g::kServerAddress);
    n.serverPort = settings.Read(net3g::kServerPort);
    n.apn = settings.Read(net3g::kApn);
    n.dialUpNumber = settings.Read(net3g::kDialUpNumber);
    n.enable = settings.Read(net3g::kEnable3G);
    return n;
}

bool Net3gPortValid(int port) {
    return port >= 1 && port <= 65535;
}

namespace {

void PutLinkFields(std::uint8_t* b, const Net3gSettings& n) {
    // Each text is cut shorter than its field (user name 30 of 32 bytes, port text 7 of 8), so a
    // zero byte always remains for GetText to stop at.
    PutText(b + 4, 32, n.userName, 30);
    PutText(b + 36, 20, n.password, 16);
    PutText(b + 56, 68, n.apn, 64);
    PutText(b + 124, 8, std::to_string(n.serverPort), 7);
    PutText(b + 132, 68, n.serverAddress, 64);
    PutText(b + 200, 20, n.dialUpNumber, 16);
    // The link fields end at 224. In the 228-byte form that is where the checksum word sits, so
    // GetLinkFields reads only payload in either size.
    PutLE32(b + 220, n.enable ? 1 : 0);
}

Net3gSettings GetLinkFields(const Bytes& b) {
    Net3gSettings n;
    n.userName = GetText(b.data() + 4, 32);
    n.password = GetText(b.data() + 36, 20);
    n.apn = GetText(b.data() + 56, 68);
    // strtol stops at the first non-digit. A field with no leading digits gives 0, which the next
    // line turns into 1.
    n.serverPort = static_cast<int>(std::strtol(GetText(b.data() + 124, 8).c_str(), nullptr, 10));
    // A port of 0 cannot be dialled; the recorder's own reading turns it into 1.
    if (n.serverPort == 0) n.serverPort = 1;
    n.serverAddress = GetText(b.data() + 132, 68);
    n.dialUpNumber = GetText(b.data() + 200, 20);
    // Read back as stored; any nonzero word counts as enabled.
    n.enable = static_cast<int>(GetLE32(b.data() + 220));
    return n;
}

}  // namespace

Bytes EncodeNet3g(const Net3gSettings& n) {
    Bytes b = NewFramed(kNet3gSize, kNet3gMagic);
    PutLinkFields(b.data(), n);
    // A 0 at 224 marks a plain link-settings file; EncodePasswordChange writes 1 there.
    PutLE32(b.data() + 224, 0);
    // The device password may fill all 20 bytes with no zero after it. GetText then returns the
    // full width.
    PutText(b.data() + 228, 20, n.devicePassword, 20);
    SealFramed(b);
    return b;
}

Net3gRead ReadNet3g(const fs::path& folder, const Net3gSettings& defaults) {
    const fs::path file = folder / kNet3gFileName;
    Net3gRead r;
    if (const auto b = ReadFileBytes(file, kNet3gSize)) {
        // The 336-byte form is tried first. ReadFileBytes returns at most 337 bytes, so a 228-byte
        // file fails this test and falls to the old-size test, and any other length fails both.
        if (FramedValid(*b, kNet3gSize, kNet3gMagic)) {
            r.values = GetLinkFields(*b);
            r.values.devicePassword = GetText(b->data() + 228, 20);
            r.loaded = true;
        } else if (FramedValid(*b, kNet3gOldSize, kNet3gMagic)) {
            r.values = GetLinkFields(*b);
            r.loaded = true;
        }
    }
    if (r.loaded) {
        r.status = "Loaded!";
        return r;
    }
    r.values = defaults;
    // Tell a card without the file from a place that cannot hold one (no card, read-only).
    // Asking the system instead of creating a test file keeps a read free of writes.
    std::error_code ec;
    const bool writable = fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
    r.status = writable ? "Load fail!" : "No device!";
    return r;
}

bool WriteNet3g(const fs::path& folder, const Net3gSettings& n, std::string* status) {
    const bool ok = WriteFileBytes(folder / kNet3gFileName, EncodeNet3g(n));
    if (status) *status = ok ? "Saved!" : "Create Failed!";
    return ok;
}

// The key the recorder firmware holds as well; changing it breaks every recorder in the field.
const std::array<std::uint8_t, 24> kCodeKey{'V', 'e', 'm', 'b', 'r', 'a', '2', '-', 'R', 'e', 'c', 'o',
                                            'r', 'd', 'e', 'r', '-', 'K', 'e', 'y', '-', '1', '9', '2'};

bool Aes192EncryptBlocks(const std::array<std::uint8_t, 24>& key, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t size) {
    // Partial blocks are rejected, as are sizes too large for the int length that
    // EVP_EncryptUpdate takes.
    if (size % 16 != 0 || size > static_cast<std::size_t>(INT32_MAX - 16)) return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // ECB mode with no IV: each 16-byte block is enciphered on its own with the same key.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_192_ecb(), nullptr, key.data(), nullptr) != 1)
        return false;
    // With padding off and whole blocks in, EVP_EncryptFinal_ex adds nothing. The return line
    // checks that exactly size bytes came out.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(size)) != 1) return false;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1) return false;
    return static_cast<std::size_t>(written + tail) == size;
}

std::array<std::uint8_t, 64> EncipherPasswordChange(std::string_view oldPassword,
                                                    std::string_view newPassword) {
    std::array<std::uint8_t, 64> plain{};
    // The old password goes in bytes 0..19 and the new one in 20..39, each cut to 20 bytes. Bytes
    // 40..63 keep their zeros.
    PutText(plain.data(), 20, oldPassword, 20);
    PutText(plain.data() + 20, 20, newPassword, 20);
    std::array<std::uint8_t, 64> out{};
    // On any failure the result is all zero rather than partly written ciphertext.
    if (!Aes192EncryptBlocks(kCodeKey, plain.data(), out.data(), out.size())) out.fill(0);
    return out;
}

Bytes EncodePasswordChange(std::string_view oldPassword, std::string_view newPassword) {
    Bytes b = NewFramed(kNet3gSize, kNet3gMagic);
    PutLE32(b.data() + 224, 1);
    PutText(b.data() + 228, 20, oldPassword, 20);
    PutText(b.data() + 248, 20, newPassword, 20);
    const auto code = EncipherPasswordChange(oldPassword, newPassword);
    // The code fills bytes 268..331, and SealFramed puts the checksum at 332 (268 + 64 = 336 - 4).
    // The checksum therefore covers the enciphered bytes too.
    std::copy(code.begin(), code.end(), b.begin() + 268);
    SealFramed(b);
    return b;
}

bool WritePasswordChange(const fs::path& cardRoot, std::string_view oldPassword,
                         std::string_view newPassword) {
    const Bytes file = EncodePasswordChange(oldPassword, newPassword);
    // "code.dat" is attempted only after "net3g.ncf" was written. A failure there returns false
    // but leaves the new "net3g.ncf" in place.
    if (!WriteFileBytes(cardRoot / kNet3gFileName, file)) return false;
    return WriteFileBytes(cardRoot / kCodeFileName, file.data() + 268, 64);
}

}  // namespace vembra::recorder
