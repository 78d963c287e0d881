/*
 * Runs the player application's start-up over a temporary folder holding an offset table and,
 * depending on the case, a Config.ini. A callback stands in for the window. The offset table must
 * load only when GPS_Offset_Auto is missing or 1. The language and size mode must reach the file
 * only after the window callback has returned.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/PlayerApp.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ReadFile;
using test::TempDir;

// A minimal valid table: one row, one cell.
std::string OneCellTable() {
    // Eight bytes: the seven characters and the terminating null.
    std::string out("$GPSOFF", 8);
    // Appends the low n bytes of v, least significant byte first.
    auto put = [&out](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // Appends the double's raw bit pattern as eight bytes through put, in the same byte order.
    auto putD = [&put](double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        put(v, 8);
    };
    putD(1.0);
    put(1, 8);
    put(1, 8);
    putD(10.0);
    out.append(16, '\0');
    put(1, 4);
    put(0, 4);
    out.append(8, '\0');
    putD(20.0);
    out.append(16, '\0');
    putD(0.5);
    putD(0.25);
    return out;
}

TEST(PlayerApp, StartsInOrderRunsTheWindowAndSavesLanguageAndSizeMode) {
    struct Case {
        const char* config;
        bool tableLoaded;
    };
    const Case cases[] = {
        {"", true},  // default 1
        {"[Config]\nGPS_Offset_Auto=1\n", true},
        {"[Config]\nGPS_Offset_Auto=0\n", false},  // never opened
        {"[Config]\nGPS_Offset_Auto=2\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir dir;
        dir.WriteFile("offset_min.bin", OneCellTable());
        const auto ini = dir / "Config.ini";
        if (*c.config) dir.WriteFile("Config.ini", c.config);
        // The program folder ends in a slash, and every environment lookup gives an empty string.
        CSettingsStore settings(ini, dir.Path().string() + "/",
                                [](std::string_view) { return std::string(); });
        CLanguages languages(settings, dir / "Language");
        PositionOffsetCorrector offsets;
        CPymoPlayerApp app(settings, languages, offsets);

        bool ran = false;
        const bool result = app.InitInstance([&] {
            ran = true;
            // Start-up is complete when the window runs.
            EXPECT_EQ(!offsets.Empty(), c.tableLoaded);
            settings.SetUIMode(1);
            // SetUIMode alone does not touch the file; UIMode appears only after InitInstance
            // returns.
            EXPECT_EQ(ReadFile(ini).find("UIMode"), std::string::npos);
        });
        EXPECT_FALSE(result);  // the process ends after the window closed
        EXPECT_TRUE(ran);
        const std::string written = ReadFile(ini);
        EXPECT_NE(written.find("Language File=en_US\n"), std::string::npos) << written;
        EXPECT_NE(written.find("UIMode=1\n"), std::string::npos) << written;
    }
}

}  // namespace
}  // namespace vembra
