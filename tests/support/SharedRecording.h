#pragma once
// Simulator recordings that a test program makes once and all its tests share. Header only:
// the programs that use it link the simulator themselves.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sim/SimScenario.h"
#include "support/TempDir.h"

namespace vembra::test {

struct RecordingShape {
    int channels = 1;
    int width = 320;
    int height = 240;
    int fps = 25;
    double minutes = 0.25;
    std::uint64_t seed = 1;
};

// A backup (".sd") file named name with that shape, written on first use into a folder that
// lives as long as the program; `vary` changes what the recorder writes (slices, SEI, ...).
inline const std::string& SharedBackup(const std::string& name, const RecordingShape& shape,
                                       const std::function<void(sim::PlanRequest&)>& vary = {}) {
    static std::mutex lock;
    static TempDir dir;
    static std::map<std::string, std::string> made;
    std::lock_guard guard(lock);
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string out = (dir.Path() / name).string();
    sim::PlanRequest request;
    request.kind = sim::MediumKind::Backup;
    request.channels = shape.channels;
    request.width = shape.width;
    request.height = shape.height;
    request.fps = shape.fps;
    request.minutes = shape.minutes;
    request.seed = shape.seed;
    if (vary) vary(request);
    sim::WriteMedium(out, request);
    return made.emplace(name, out).first->second;
}

}  // namespace vembra::test
