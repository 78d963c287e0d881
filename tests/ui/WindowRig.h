#pragma once
// What the main window's tests share: simulator media written once per build folder, waits
// that keep the event loop running, and a window over the real engine with a silent sound
// device, its own "Config.ini" and its messages collected instead of shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/SettingsStore.h"
#include "engine/IbpApi.h"
#include "platform/NullSoundDevice.h"
#include "sim/SimScenario.h"
#include "support/TempDir.h"
#include "ui/MainDlg.h"

namespace vembra::ui::rig {

using namespace std::chrono_literals;

// Writes a medium once per build folder and keeps it there: every test process of the suite
// shares it. Written under a private name first, so parallel tests never see half a card.
inline std::string Fixture(const std::string& name, const sim::PlanRequest& request) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VEMBRA_BUILD_DIR) / "ui-fixture";
    const fs::path out = dir / name;
    if (fs::exists(out)) return out.string();
    fs::create_directories(dir);
    const fs::path work = dir / ("tmp-" + std::to_string(getpid()));
    fs::create_directories(work);
    sim::WriteMedium((work / name).string(), request);
    fs::rename(work / name, out);
    fs::remove_all(work);
    return out.string();
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

inline void Pump(std::chrono::milliseconds d) {
    WaitUntil([] { return false; }, d);
}

struct WindowRig {
    explicit WindowRig(const std::string& ini = "", QSize screen = {1024, 600},
                       const QStringList& arguments = {}) {
        std::filesystem::create_directories(dir.Path());
        if (!ini.empty()) dir.WriteFile("Config.ini", ini);
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        MainDlgSetup setup;
        setup.screen = screen;
        setup.sounds = &sounds;
        setup.arguments = arguments;
        window = std::make_unique<CMainDlg>(*settings, setup);
        window->SetMessageReceiver([this](const QString& m) { messages << m; });
        window->show();
    }
    // Presses a button of the main window as a user does.
    void Press(int id) {
        auto* b = window->findChild<QAbstractButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    CIbpCtrl* Engine() const { return window->Engine(); }
    int Shown(int ch) const {
        const CVideoCtx* v = Engine()->Video(ch);
        return v ? v->GetStats().shown : 0;
    }
    int ShownAll() const {
        int n = 0;
        for (int ch = 0; ch < 8; ++ch) n += Shown(ch);
        return n;
    }
    // True once each of the first channels has shown a new picture within limit.
    bool AllShowPictures(int channels, std::chrono::milliseconds limit) {
        std::array<int, 8> from{};
        for (int ch = 0; ch < channels; ++ch) from[ch] = Shown(ch);
        return WaitUntil(
            [&] {
                for (int ch = 0; ch < channels; ++ch)
                    if (Shown(ch) <= from[ch]) return false;
                return true;
            },
            limit);
    }
    int Time() const { return IbpTimeOfChannel(Engine(), 0); }

    test::TempDir dir;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CMainDlg> window;
    QStringList messages;
};

}  // namespace vembra::ui::rig
