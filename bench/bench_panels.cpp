// Window playback: eight channels of 1280x720 at 25 pictures per second, played at normal
// speed by the real engine into eight docked channel windows on the offscreen Qt platform,
// for about 20 seconds. Prints the process's CPU time in cores (goal: at most 1.2 of the 2)
// and the pictures painted per channel and second (goal: the stream rate, 25).
//
//   bench_panels [SECONDS] [--instruments]
//   --instruments: the G-sensor curve, the dial and the G-sensor strip run live beside the
//   windows, fed by every data record and redrawn at most every 150 ms, as in the main window.
//   xvfb-run -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb bench_panels   (a real X server)

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/IbpApi.h"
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

// The recording lasts a little longer than the measurement.
std::string MakeCard(const fs::path& dir, double seconds) {
    const std::string card = (dir / "hd8.sd").string();
    sim::PlanRequest request;
    request.kind = sim::MediumKind::Backup;
    request.scenario = "720p8";
    request.fps = 25;
    request.minutes = (seconds + 6.0) / 60.0;
    request.cardBytes = 1ull << 30;
    sim::WriteMedium(card, request, true);
    return card;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    double seconds = 20.0;
    bool instruments = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--instruments")
            instruments = true;
        else
            seconds = std::atof(argv[i]);
    }
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / "vembra_bench_panels";
    fs::create_directories(dir);
    std::printf("making eight 1280x720 channels of %.0f s...\n", seconds + 6.0);
    std::fflush(stdout);
    const std::string card = MakeCard(dir, seconds);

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
    if (IbpSetSourceAddress(engine, card.c_str()) == 0 || !IbpPlay(engine, IbpFirstEntry(engine), 0)) {
        std::printf("cannot play %s\n", card.c_str());
        return 1;
    }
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
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cores = (CpuSeconds() - cpu0) / elapsed;

    if (instruments) std::printf("with the G-sensor curve, the dial and the strip live\n");
    std::printf("window playback, 8 x 1280x720 at 25/s into 8 docked 450x253 windows, %.1f s\n", elapsed);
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
    std::printf("CPU: %.2f cores of %d (goal: at most 1.2)\n", cores, QThread::idealThreadCount());

    // For comparison: the same playback with the windows hidden (decoding and conversion only;
    // hidden windows cost no scaling or painting).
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
