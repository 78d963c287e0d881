// Setting files and network files come from cards that any recorder (or anyone) wrote:
// every reader must take any bytes safely.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ScratchPath.h"
#include "recorder/EventSettings.h"
#include "recorder/GsensorTable.h"
#include "recorder/NetworkFiles.h"
#include "recorder/SettingFiles.h"

using namespace vembra::recorder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = ScratchPath("setting");
    static const bool made = std::filesystem::create_directories(dir) || true;
    (void)made;
    const auto file = dir / "f";
    // Plain writes: the readers' own writer syncs to the medium, far too slow for fuzzing.
    for (const auto& path : {file, dir / "wifi_cfg.txt", dir / "net3g.ncf"}) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    (void)ReadVideo(file);
    (void)ReadVideoNorm(file);
    (void)ReadRearCam(file);
    (void)ReadRecAudio(file);
    (void)ReadCarData(file);
    (void)ReadSensor2Gse(file, 0, 3);
    (void)ReadUserDst(file);
    (void)ReadSetLcd(file);
    (void)ReadLcdAuto(file);
    (void)ReadLockFile(file);
    (void)ReadChannelCount(file);
    (void)ReadCameraCfg(file, {1, 11, 21, 31, 41});
    (void)ReadCameraSetting(file, {});
    (void)ReadDeviceId(file);
    (void)ReadBeepVoice(file);
    (void)ReadMobileye(file);
    (void)ReadLeanAngle(file);
    (void)ReadEventCorner(file);
    (void)ReadSensorGseThresholds(file);
    int mode = 0, level = 3;
    (void)ModeLevelFromSensorGse(file, 1, 0, 3, mode, level);
    (void)ReadWifi(dir);
    (void)ReadNet3g(dir, {});
    return 0;
}
