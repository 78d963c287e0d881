/*
 * Plays a shared simulated backup through the whole engine, with the headless renderer and null
 * sound, so overlay tests can read a played picture. The constructor creates the engine over the
 * rig's own factories and points it at the backup. PlayUntilEngineData then plays the first entry,
 * polls video 0 and pauses once a picture has been drawn with engine data. BackBuffer copies what
 * that renderer holds.
 */
#include "OverlayRig.h"

#include <thread>

#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "support/SharedRecording.h"
#include "support/TempDir.h"

namespace vembra::test {

const std::string& OverlayBackup() {
    return SharedBackup("overlay.sd", {2, 320, 240, 10, 0.2});
}

OverlayRig::OverlayRig() {
    engine.reset(IbpCreate(&renderers, &sounds));
    IbpSetSourceAddress(engine.get(), OverlayBackup().c_str());
}

OverlayRig::~OverlayRig() {
    // Stops playback while the factories the engine was made with still exist; the engine member
    // itself is released after this body, and before the factories.
    IbpStop(engine.get());
}

bool OverlayRig::PlayUntilEngineData(std::chrono::milliseconds limit) {
    CIbpCtrl* e = engine.get();
    const ListedEntry* first = IbpFirstEntry(e);
    // No listed entry, or a refused play, fails at once without waiting out the limit.
    if (first == nullptr || !IbpPlay(e, first, 0)) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const CVideoCtx* v = e->Video(0);
        int time = 0;
        // A few pictures after the record arrived, so that one was drawn with it.
        if (v != nullptr && !v->EngineData(&time).empty() && v->GetStats().shown >= 5) {
            const int shown = v->GetStats().shown;
            while (e->Video(0)->GetStats().shown < shown + 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            IbpPause(e, true);
            // The decoder finishes the picture in hand, overlay included, before it pauses.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::uint8_t> OverlayRig::BackBuffer(int* width, int* height) const {
    // Null when channel 0's renderer is not a HeadlessRenderer; the result is then an empty
    // vector, and width and height are left as the caller set them.
    const auto* r = dynamic_cast<const HeadlessRenderer*>(engine->Video(0)->Renderer());
    return r != nullptr ? r->Snapshot(width, height) : std::vector<std::uint8_t>{};
}

}  // namespace vembra::test
