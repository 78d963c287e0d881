// "wifi_cfg.txt", "net3g.ncf" in both sizes and the enciphered password change.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "recorder/NetworkFiles.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::ReadFile;
using test::TempDir;

std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(WifiFile, ExactLinesReadBackThroughTheIniLookup) {
    TempDir dir;
    WifiSettings w;
    w.server = "10.0.0.1";
    w.ssid = "fleet";
    w.password = "12345678";
    w.authMode = "OPEN";
    w.encrypt = "TKIP";
    w.useStaticIp = 1;
    w.ip = "192.168.1.20";
    w.subnetMask = "255.255.255.0";
    w.gateway = "192.168.1.1";
    w.dns = "8.8.8.8";
    ASSERT_TRUE(WriteWifi(dir.Path(), w));
    // Lines end in CRLF, the section header is empty, and "SubnetMask " carries a trailing space;
    // the read still finds that key, as the next checks show.
    EXPECT_EQ(ReadFile(dir / "wifi_cfg.txt"),
              "[]\r\nserver=10.0.0.1\r\nssid=fleet\r\npassword=12345678\r\nauthmode=OPEN\r\nencrypt=TKIP\r\n"
              "UsesStaticIp=1\r\nIP=192.168.1.20\r\nSubnetMask =255.255.255.0\r\nGateway=192.168.1.1\r\n"
              "DNS=8.8.8.8\r\n");
    const WifiSettings back = ReadWifi(dir.Path());
    EXPECT_EQ(back.subnetMask, "255.255.255.0");
    EXPECT_EQ(back.useStaticIp, 1);
    EXPECT_EQ(back.authMode, "OPEN");
    EXPECT_EQ(back.dns, "8.8.8.8");

    EXPECT_TRUE(WifiPasswordLongEnough(w));
    w.password = "1234567";
    // The length check ignores the auth mode: eight characters pass and seven fail.
    EXPECT_FALSE(WifiPasswordLongEnough(w));  // even with "OPEN"

    TempDir empty;
    EXPECT_EQ(ReadWifi(empty.Path()).server, "0.0.0.0");
    EXPECT_EQ(ReadWifi(empty.Path()).useStaticIp, 0);
}

TEST(Net3gFile, BothSizesPortZeroAndStatus) {
    TempDir dir;
    Net3gSettings n;
    n.userName = "user";
    n.password = "pass";
    n.serverAddress = "vms.example";
    n.serverPort = 6608;
    n.apn = "internet";
    n.dialUpNumber = "*99#";
    n.enable = 1;
    n.devicePassword = "0000";
    const Bytes file = EncodeNet3g(n);
    ASSERT_EQ(file.size(), kNet3gSize);
    // The port is kept as decimal text with a terminating NUL at byte 124.
    EXPECT_EQ(Str(file).substr(124, 5), std::string("6608\0", 5));
    ASSERT_TRUE(WriteNet3g(dir.Path(), n));
    Net3gRead r = ReadNet3g(dir.Path(), {});
    EXPECT_EQ(r.status, "Loaded!");
    EXPECT_EQ(r.values.serverAddress, "vms.example");
    EXPECT_EQ(r.values.serverPort, 6608);
    EXPECT_EQ(r.values.devicePassword, "0000");

    // The older 228-byte form: the fields up to 223 and the XOR of 56 words at 224.
    Bytes old(file.begin(), file.begin() + 228);
    // The port text becomes "0"; SealFramed then recomputes the checksum so the older form still
    // reads as loaded.
    PutText(old.data() + 124, 8, "0", 7);
    SealFramed(old);
    dir.WriteFile("net3g.ncf", Str(old));
    r = ReadNet3g(dir.Path(), {});
    EXPECT_EQ(r.status, "Loaded!");
    EXPECT_EQ(r.values.apn, "internet");
    EXPECT_EQ(r.values.serverPort, 1);  // port 0 reads 1

    Net3gSettings defaults;
    defaults.serverPort = 13579;
    dir.WriteFile("net3g.ncf", "garbage");
    r = ReadNet3g(dir.Path(), defaults);
    // Unreadable content keeps the caller's defaults, here port 13579, and reports the failure in
    // the status text.
    EXPECT_EQ(r.status, "Load fail!");
    EXPECT_EQ(r.values.serverPort, 13579);
    // A directory that does not exist reports a different status from an unreadable file.
    EXPECT_EQ(ReadNet3g(dir / "no-such-card", defaults).status, "No device!");
    // Valid ports run from 1 to 65535.
    EXPECT_FALSE(Net3gPortValid(0));
    EXPECT_TRUE(Net3gPortValid(65535));
    EXPECT_FALSE(Net3gPortValid(65536));
}

TEST(CodeDat, Aes192MatchesTheFips197Example) {
    // FIPS-197 appendix C.2: AES-192.
    std::array<std::uint8_t, 24> key{};
    // The key bytes count up from 0 to 23.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const std::uint8_t expect[16] = {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0,
                                     0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91};
    std::uint8_t out[16] = {};
    ASSERT_TRUE(Aes192EncryptBlocks(key, plain, out, 16));
    EXPECT_EQ(std::memcmp(out, expect, 16), 0);
    // Lengths must be whole 16-byte blocks, so 15 is refused.
    EXPECT_FALSE(Aes192EncryptBlocks(key, plain, out, 15));
}

TEST(CodeDat, PasswordChangeFiles) {
    TempDir dir;
    ASSERT_TRUE(WritePasswordChange(dir.Path(), "old1", "new22"));
    const std::string ncf = ReadFile(dir / "net3g.ncf");
    ASSERT_EQ(ncf.size(), kNet3gSize);
    const Bytes b(ncf.begin(), ncf.end());
    EXPECT_TRUE(FramedValid(b, kNet3gSize, kNet3gMagic));
    // A password change is marked by 1 in the word at 224, with the old and new passwords in
    // 20-byte text fields at 228 and 248; every settings byte from 4 to 223 stays zero.
    EXPECT_EQ(GetLE32(b.data() + 224), 1u);
    EXPECT_EQ(GetText(b.data() + 228, 20), "old1");
    EXPECT_EQ(GetText(b.data() + 248, 20), "new22");
    for (std::size_t i = 4; i < 224; ++i) ASSERT_EQ(b[i], 0) << i;
    const std::string code = ReadFile(dir / "code.dat");
    // code.dat holds the same 64 bytes that the ncf carries from offset 268: four 16-byte blocks.
    EXPECT_EQ(code, ncf.substr(268, 64));
    // The four blocks are AES-192 of the two zero-padded entries with the shared key.
    const auto expect = EncipherPasswordChange("old1", "new22");
    EXPECT_EQ(code, std::string(expect.begin(), expect.end()));
    std::array<std::uint8_t, 16> block{};
    // "old1" padded with zeros to 16 bytes gives the first plaintext block.
    std::memcpy(block.data(), "old1", 4);
    std::array<std::uint8_t, 16> first{};
    ASSERT_TRUE(Aes192EncryptBlocks(kCodeKey, block.data(), first.data(), 16));
    EXPECT_EQ(code.substr(0, 16), std::string(first.begin(), first.end()));
}

}  // namespace
}  // namespace vembra::recorder
