#pragma once
// A played simulator recording for the overlay tests: two channels of 320x240 real H.264
// with engine data, through the whole engine with the headless renderer and the null sound.

#include <chrono>
#include <memory>
#include <string>

#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"

namespace vembra::test {

// One backup file for the whole test program.
const std::string& OverlayBackup();

struct OverlayRig {
    OverlayRig();
    ~OverlayRig();
    // Plays the first entry until channel 1 showed pictures with its engine data, then
    // pauses. False when that does not happen within the limit.
    bool PlayUntilEngineData(std::chrono::milliseconds limit = std::chrono::seconds(15));
    // A copy of channel 1's back buffer (BGRA).
    std::vector<std::uint8_t> BackBuffer(int* width, int* height) const;

    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
};

}  // namespace vembra::test
