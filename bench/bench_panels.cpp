// Window playback: eight channels of 1280x720 (or 1920x1080) at 25 pictures per second,
// played at normal speed by the real engine into eight docked channel windows on the
// offscreen Qt platform, for about 20 seconds. Prints the process's CPU time in cores (goal:
// at most 1.2 of the 2 at 1280x720, 1.5 at 1920x1080) and the pictures painted per channel
// and second (goal: the stream rate, 25).
//
//   bench_panels [SECONDS] [--resolution WxH] [--speed X] [--instruments] [--map]
//   --resolution: the channels' picture size (default 1280x720; 1920x1080 for 1080p cameras).
//   --speed: plays at this speed (e.g. 2 or 4 for fast play; the recording is made long enough).
//   --instruments: the G-sensor curve, the dial and the G-sensor strip run live beside the
//   windows, fed by every data record and redrawn at most every 150 ms, as in the main window.
//   --map: the map shown beside the windows and following every position (no tiles). The
//   browser engine renders in processes of its own: the CPU and resident memory printed for
//   "the process tree" include them. As root, run it with
//   QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu".
//   xvfb-run -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb bench_panels   (a real X server)

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "engine/IbpApi.h"
#include "map/CMapDlg.h"
#include "platform/NullSoundDevice.h"
#include "platform/qt/QtRenderer.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "storage/CardLayout.h"
#include "ui/EngineEvents.h"
#include "ui/Instruments.h"
#include "ui/MainDlgLogic.h"
#include "ui/PanelDlg.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"

namespace fs = std::filesystem;
using namespace vembra;

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds and resident bytes of this process and every process it started (the browser
// engine's), from /proc.
struct TreeUsage {
    double cpuSeconds = 0;
    double residentBytes = 0;
};
TreeUsage ProcessTreeUsage() {
    struct Proc {
        int ppid = 0;
        double cpu = 0;
        double rss = 0;
    };
    std::map<int, Proc> procs;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text;
        std::getline(in, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string w; rest >> w;) f.push_back(w);
        if (f.size() < 22) continue;
        // After the name: state(0) ppid(1) ... utime(11) stime(12) ... rss(21).
        procs[std::stoi(name)] = {std::stoi(f[1]), (std::stod(f[11]) + std::stod(f[12])) / tick,
                                  std::stod(f[21]) * page};
    }
    TreeUsage usage;
    std::vector<int> todo{static_cast<int>(getpid())};
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        const auto it = procs.find(pid);
        if (it == procs.end()) continue;
        usage.cpuSeconds += it->second.cpu;
        usage.residentBytes += it->second.rss;
        for (const auto& [child, p] : procs)
            if (p.ppid == pid) todo.push_back(child);
    }
    return usage;
}

// The recording lasts a little longer than the measurement.
std::string MakeCard(const fs::path& dir, double seconds, int width, int height, double speed) {
    const std::string card = (dir / "hd8.sd").string();
    sim::PlanRequest request;
    request.kind = sim::MediumKind::Backup;
    request.scenario = "720p8";
    request.fps = 25;
    request.width = width;
    request.height = height;
    request.minutes = (seconds + 6.0) * std::max(1.0, speed) / 60.0;
    request.cardBytes = 1ull << 30;
    sim::WriteMedium(card, request, true);
    return card;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    double seconds = 20.0;
    bool instruments = false;
    bool withMap = false;
    int width = 1280, height = 720;
    double speed = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--instruments") {
            instruments = true;
        } else if (std::string(argv[i]) == "--map") {
            withMap = true;
        } else if (std::string(argv[i]) == "--speed" && i + 1 < argc) {
            speed = std::atof(argv[++i]);
            if (!(speed >= 0.03 && speed <= 32)) {
                std::fprintf(stderr, "--speed: a playback speed from 0.03 to 32, e.g. 2\n");
                return 2;
            }
        } else if (std::string(argv[i]) == "--resolution" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
                width > 4096 || height > 2304) {
                std::fprintf(stderr, "--resolution: WxH, e.g. 1920x1080\n");
                return 2;
            }
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    // Pictures larger than 1280x720 cost more to decode: the goal is a little wider there.
    const double cpuGoal = width * height > 1280 * 720 ? 1.5 : 1.2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A folder of this run's own, so that two runs at once do not share a recording.
    const fs::path dir = fs::temp_directory_path() / ("vembra_bench_panels." + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("making eight %dx%d channels of %.0f s...\n", width, height,
                (seconds + 6.0) * std::max(1.0, speed));
    std::fflush(stdout);
    const std::string card = MakeCard(dir, seconds, width, height, speed);

    // The eight-channel layout of a 1920x1080 main window: two rows of four 480x270 windows.
    QWidget main;
    main.resize(1920, 1080);
    std::vector<std::unique_ptr<ui::CPanelDlg>> panels;
    CQtRendererFactory renderers;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        panels.push_back(std::make_unique<ui::CPanelDlg>(ch, &main));
        panels.back()->SetDockRect(QRect(60 + (ch % 4) * 450, 80 + (ch / 4) * 253, 450, 253));
        renderers.SetWindow(ch, panels.back().get());
    }
    main.show();
    NullSoundDeviceFactory sounds;
    ui::CQtNotifySink sink;
    CIbpCtrl* engine = IbpCreate(&renderers, &sounds);
    IbpSetNotifySink(engine, &sink);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        IbpSetChannelWindow(engine, ch, panels[static_cast<std::size_t>(ch)].get());
        QObject::connect(panels[static_cast<std::size_t>(ch)].get(), &ui::CPanelDlg::RepaintRequested, &main,
                         [engine] { IbpRepaintAll(engine); });
    }
    IbpSetKeepProportion(engine, true);
    // The instruments as the main window drives them.
    std::vector<ui::GsensorSample> history;
    GsensorBar bar;
    std::int64_t lastRedraw = 0;
    std::unique_ptr<ui::CGsensorCurve> curve;
    std::unique_ptr<ui::CGaugeDial> dial;
    std::unique_ptr<ui::CGsensorStripView> strip;
    if (instruments) {
        curve = std::make_unique<ui::CGsensorCurve>(0, &main);
        curve->move(60, 600);
        curve->SetHistory(&history);
        dial = std::make_unique<ui::CGaugeDial>(0, &main);
        dial->move(480, 600);
        strip = std::make_unique<ui::CGsensorStripView>(bar, &main);
        strip->setGeometry(720, 600, 600, 120);
        bar.SetGeometry(0, 0, 600, 120);
        bar.SetSpan(0, 1);
        QObject::connect(&sink, &ui::CQtNotifySink::EngineMessage, &main, [&](quint32 id, qint64) {
            if (id != 0x5F4) return;
            std::uint8_t record[kRecordSize];
            if (!IbpCurrentDataRecord(engine, record)) return;
            ChunkTrailer t;
            std::memcpy(t.data(), record, kRecordSize);
            const auto when = RecorderTimeToSeconds(t.RecTime());
            if (when && bar.Length() == 1) bar.SetSpan(*when - 1, 3600);
            const int n = std::min<int>(record[record_off::kSampleCount], 50);
            for (int i = 0; i < n; ++i) {
                const ui::GsensorSample s{
                    static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 0)),
                    static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 1)),
                    static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 2))};
                ui::AppendGsensorSample(history, s, ui::GsensorHistoryCapacity(curve->width(), 0));
                if (when) bar.AddSample(s.x, s.y, s.z, *when);
            }
            const char* text = reinterpret_cast<const char*>(record + trailer_off::kPositionText);
            ParsedPosition fix;
            const std::string_view position(text, strnlen(text, trailer_off::kPositionTextSize));
            if (!position.empty() && ParsePositionLenient(position, fix)) {
                dial->SetHeading(fix.course);
                dial->SetPosition(fix.latitude, fix.longitude);
            }
            const std::int64_t now = ui::NowMs();
            if (now - lastRedraw >= ui::kGaugeRedrawMs) {
                lastRedraw = now;
                curve->update();
                dial->update();
                strip->update();
            }
        });
    }
    // The map as the main window drives it: every data record's position, shown in the ninth
    // cell of the eight-channel layout.
    std::unique_ptr<CSettingsStore> mapSettings;
    ui::CMapDlg* map = nullptr;
    if (withMap) {
        mapSettings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.string() + "/");
        mapSettings->Write(cfg::kMapTileUrl, "none");
        map = new ui::CMapDlg(*mapSettings, &main);
        map->SetDockedRect(QRect(60, 600, 450, 253));
        map->show();
        QElapsedTimer load;
        load.start();
        while (!map->PageLoaded() && load.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QObject::connect(&sink, &ui::CQtNotifySink::EngineMessage, &main, [&](quint32 id, qint64) {
            if (id != 0x5F4) return;
            std::uint8_t record[kRecordSize];
            if (!IbpCurrentDataRecord(engine, record)) return;
            ChunkTrailer t;
            std::memcpy(t.data(), record, kRecordSize);
            if (const auto when = RecorderTimeToSeconds(t.RecTime())) map->SetTimeStamp(*when);
            const char* text = reinterpret_cast<const char*>(record + trailer_off::kPositionText);
            const std::string_view position(text, strnlen(text, trailer_off::kPositionTextSize));
            if (!position.empty()) map->NewPosition(position);
        });
    }
    if (IbpSetSourceAddress(engine, card.c_str()) == 0 || !IbpPlay(engine, IbpFirstEntry(engine), 0)) {
        std::printf("cannot play %s\n", card.c_str());
        return 1;
    }
    if (speed != 1.0) IbpSetSpeed(engine, speed);
    // Let the pipeline fill before measuring.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);

    std::vector<int> painted0, dropped0, delivered0;
    for (const auto& p : panels) {
        painted0.push_back(p->PresentedCount());
        dropped0.push_back(p->DroppedCount());
        delivered0.push_back(p->DeliveredCount());
    }
    const double cpu0 = CpuSeconds();
    const TreeUsage tree0 = ProcessTreeUsage();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cores = (CpuSeconds() - cpu0) / elapsed;
    const TreeUsage tree1 = ProcessTreeUsage();
    const double treeCores = (tree1.cpuSeconds - tree0.cpuSeconds) / elapsed;

    if (instruments) std::printf("with the G-sensor curve, the dial and the strip live\n");
    if (withMap) std::printf("with the map shown and following (browser processes included below)\n");
    std::printf("window playback at %gx, 8 x %dx%d at 25/s into 8 docked 450x253 windows, %.1f s\n", speed,
                width, height, elapsed);
    double minRate = 1e9, sumRate = 0, sumDelivered = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto& p = *panels[static_cast<std::size_t>(ch)];
        const double rate = (p.PresentedCount() - painted0[static_cast<std::size_t>(ch)]) / elapsed;
        minRate = std::min(minRate, rate);
        sumDelivered += (p.DeliveredCount() - delivered0[static_cast<std::size_t>(ch)]) / elapsed;
        sumRate += rate;
        std::printf("  channel %d: %.1f pictures/s painted, %.1f/s presented by the decoder, %d dropped\n",
                    ch + 1, rate, (p.DeliveredCount() - delivered0[static_cast<std::size_t>(ch)]) / elapsed,
                    p.DroppedCount() - dropped0[static_cast<std::size_t>(ch)]);
    }
    std::printf(
        "pictures painted per channel and second: mean %.1f, lowest %.1f (goal: 25); presented by "
        "the decoders: mean %.1f\n",
        sumRate / kChannelCount, minRate, sumDelivered / kChannelCount);
    std::printf("CPU: %.2f cores of %d (goal: at most %.1f)\n", cores, QThread::idealThreadCount(), cpuGoal);
    std::printf("process tree: CPU %.2f cores, resident memory %.0f MiB\n", treeCores,
                tree1.residentBytes / (1024.0 * 1024.0));

    // For comparison: the same playback with the windows hidden (decoding and conversion only;
    // hidden windows cost no scaling or painting).
    if (map) map->Replay().Stop();
    main.hide();
    const double hiddenSeconds = std::min(5.0, seconds / 4);
    const double cpu1 = CpuSeconds();
    wall.restart();
    QTimer::singleShot(static_cast<int>(hiddenSeconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double hiddenCores = (CpuSeconds() - cpu1) / (static_cast<double>(wall.elapsed()) / 1000.0);
    std::printf("CPU with the windows hidden: %.2f cores; so the windows cost %.2f cores\n", hiddenCores,
                cores - hiddenCores);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    IbpDestroy(engine);
    fs::remove_all(dir);
    return 0;
}
