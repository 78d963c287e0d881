// What other recorders' encoders and worn cards write, through the whole engine and the
// exports: every picture recorded and not damaged is shown and exported, once, and every
// export decodes without a single complaint from FFmpeg.
//
// Each case is a two-channel backup from the simulator (real H.264, ten pictures a second,
// a key picture every second). The engine plays each one in full at normal speed (all
// cases at once, they are independent); the command-line export writes each channel into
// a container that ffprobe counts and ffmpeg decodes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/SimScenario.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

constexpr int kChannels = 2;

struct FaultCase {
    const char* name;
    sim::PlanRequest request;
    // Pictures a channel not hit by damage may lose: a damaged chunk whose trailer is
    // unreadable cannot be charged to a channel, so every stream waits for its next key
    // picture (at most a GOP).
    std::uint64_t slackElsewhere = 0;
    std::vector<const char*> containers{"avi"};
};

sim::PlanRequest Request(double seconds) {
    sim::PlanRequest r;
    r.kind = sim::MediumKind::Backup;
    r.channels = kChannels;
    r.minutes = seconds / 60.0;
    r.fps = 10;
    return r;
}

std::vector<FaultCase> Cases() {
    std::vector<FaultCase> cases;
    auto add = [&](const char* name, double seconds, auto&& change, std::uint64_t slack = 0,
                   std::vector<const char*> containers = {"avi"}) {
        FaultCase c{name, Request(seconds), slack, containers};
        change(c.request);
        cases.push_back(c);
    };
    add("this recorder's own stream", 4, [](sim::PlanRequest&) {});
    add("four slices a picture", 4, [](sim::PlanRequest& r) { r.slices = 4; }, 0, {"avi", "mp4", "mkv"});
    add("nal_ref_idc 1", 4, [](sim::PlanRequest& r) { r.nalRefIdc = 1; });
    add("SEI before every key picture", 4, [](sim::PlanRequest& r) { r.sei = true; }, 0,
        {"avi", "mp4", "mkv"});
    add("both cameras lost after four seconds", 6, [](sim::PlanRequest& r) {
        r.cameraLosses = {{0, 4.0}, {1, 4.0}};
    });
    add("a damaged chunk", 4, [](sim::PlanRequest& r) { r.damagedTrailers = 1; });
    add(
        "an unreadable trailer", 4,
        [](sim::PlanRequest& r) {
            r.damagedTrailers = 1;
            r.trailerDamage = sim::TrailerDamage::Wipe;
        },
        10);
    add("everything at once", 6,
        [](sim::PlanRequest& r) {
            r.slices = 3;
            r.nalRefIdc = 1;
            r.sei = true;
            r.damagedTrailers = 2;
            r.cameraLosses = {{1, 5.0}};
        },
        0, {"avi", "mp4", "mkv"});
    return cases;
}

// Pictures each channel must show: recorded before any camera loss, less those that depend
// on damaged bytes.
std::array<std::uint64_t, kChannels> Expected(const sim::WrittenMedium& m) {
    std::array<std::uint64_t, kChannels> want{};
    for (int c = 0; c < kChannels; ++c) want[c] = m.totals.picturesPerChannel[c] - m.picturesLost[c];
    for (const sim::CameraLossReport& l : m.totals.cameraLosses)
        want[static_cast<std::size_t>(l.channel)] = l.picturesBefore - m.picturesLost[l.channel];
    return want;
}

bool Hit(const sim::WrittenMedium& m, int channel) {
    for (const sim::DamagedChunk& d : m.damaged)
        if (d.channel == channel) return true;
    return false;
}

class Integrity : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new test::TempDir;
        for (const FaultCase& c : Cases()) {
            const std::string path = (s_dir->Path() / (std::to_string(s_media.size()) + ".sd")).string();
            s_media.push_back({c, path, sim::RecordMedium(path, sim::MakePlan(c.request))});
        }
    }
    static void TearDownTestSuite() {
        s_media.clear();
        delete s_dir;
    }
    struct Medium {
        FaultCase fault;
        std::string path;
        sim::WrittenMedium written;
    };
    static test::TempDir* s_dir;
    static std::vector<Medium> s_media;
};
test::TempDir* Integrity::s_dir = nullptr;
std::vector<Integrity::Medium> Integrity::s_media;

TEST_F(Integrity, PlaybackShowsEveryPictureRecordedAndNotDamaged) {
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::vector<std::unique_ptr<CIbpCtrl>> engines;
    for (const Medium& m : s_media) {
        engines.emplace_back(IbpCreate(&renderers, &sounds));
        CIbpCtrl* e = engines.back().get();
        ASSERT_TRUE(IsPlayableKind(IbpSetSourceAddress(e, m.path.c_str()))) << m.fault.name;
        const ListedEntry* first = IbpFirstEntry(e);
        ASSERT_NE(first, nullptr) << m.fault.name;
        ASSERT_TRUE(IbpPlay(e, first, 0)) << m.fault.name;
    }
    // Every channel reports the end marker once it has shown what it had.
    const auto until = std::chrono::steady_clock::now() + 60s;
    auto allEnded = [&] {
        for (const auto& e : engines)
            for (int c = 0; c < kChannels; ++c)
                if (!e->Video(c)->GetStats().endReached) return false;
        return true;
    };
    while (!allEnded() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    for (std::size_t i = 0; i < s_media.size(); ++i) {
        const Medium& m = s_media[i];
        SCOPED_TRACE(m.fault.name);
        const auto want = Expected(m.written);
        for (int c = 0; c < kChannels; ++c) {
            const auto stats = engines[i]->Video(c)->GetStats();
            EXPECT_TRUE(stats.endReached) << "channel " << c + 1;
            const auto shown = static_cast<std::uint64_t>(stats.shown);
            if (Hit(m.written, c) || m.fault.slackElsewhere == 0) {
                EXPECT_EQ(shown, want[c]) << "channel " << c + 1;
            } else {
                EXPECT_LE(shown, want[c]) << "channel " << c + 1;
                EXPECT_GE(shown + m.fault.slackElsewhere, want[c]) << "channel " << c + 1;
            }
        }
        IbpStop(engines[i].get());
    }
}

TEST_F(Integrity, ExportsHoldOneFramePerPictureAndDecodeWithoutErrors) {
    for (std::size_t i = 0; i < s_media.size(); ++i) {
        const Medium& m = s_media[i];
        SCOPED_TRACE(m.fault.name);
        const auto want = Expected(m.written);
        for (const char* container : m.fault.containers) {
            SCOPED_TRACE(container);
            const std::filesystem::path out = s_dir->Path() / ("x" + std::to_string(i) + container);
            std::filesystem::create_directories(out);
            std::string text, err;
            const std::string args = "export " + test::ShellQuote(m.path) + " " +
                                     test::ShellQuote((out / "e-Cam.avi").string()) +
                                     " --no-data --container " + container;
            ASSERT_EQ(test::RunVembra2(out, args, &text, &err), 0) << err;
            for (int c = 0; c < kChannels; ++c) {
                const std::string file = (out / ("e-Cam" + std::to_string(c + 1) + "." + container)).string();
                std::string frames, errors;
                ASSERT_EQ(test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                           "stream=nb_read_frames -of csv=p=0 " +
                                               test::ShellQuote(file),
                                           &frames),
                          0)
                    << file;
                const std::uint64_t counted = std::stoull(frames);
                if (Hit(m.written, c) || m.fault.slackElsewhere == 0) {
                    EXPECT_EQ(counted, want[c]) << "channel " << c + 1;
                } else {
                    EXPECT_LE(counted, want[c]) << "channel " << c + 1;
                    EXPECT_GE(counted + m.fault.slackElsewhere, want[c]) << "channel " << c + 1;
                }
                test::RunCommand("ffmpeg -nostdin -v error -i " + test::ShellQuote(file) + " -f null - 2>&1",
                                 &errors);
                EXPECT_EQ(errors, "") << "channel " << c + 1;
            }
        }
    }
}

}  // namespace
}  // namespace vembra
