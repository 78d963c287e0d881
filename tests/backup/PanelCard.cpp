/*
 * Writes the simulator media the backup tests read, into one temporary folder shared by every
 * call; each accessor writes its medium on its first call and returns the same path after that.
 */
#include "PanelCard.h"

#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "support/TempDir.h"

namespace vembra::test {
namespace {

std::string Make(const char* name, sim::MediumKind kind) {
    // Static so the folder outlives each call and the returned paths stay valid for the whole test
    // program.
    static TempDir dir;
    const std::string out = (dir / name).string();
    sim::PlanRequest request;
    request.scenario = "day";
    request.kind = kind;
    request.channels = 2;
    request.width = 160;
    request.height = 96;
    request.fps = 10;
    // 1ull << 30 is 1 GiB.
    request.cardBytes = 1ull << 30;
    request.events = sim::ParseEvents("g@2");
    sim::WriteMedium(out, request);
    return out;
}

}  // namespace

const std::string& PanelCardImage() {
    static const std::string path = Make("panel.img", sim::MediumKind::Card);
    return path;
}

const std::string& PanelBackupFile() {
    static const std::string path = Make("panel.sd", sim::MediumKind::Backup);
    return path;
}

}  // namespace vembra::test
