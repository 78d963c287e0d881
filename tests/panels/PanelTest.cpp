// Channel windows fed by the real engine: eight CPanelDlg windows docked in a parent window,
// CQtRendererFactory renderers, the null sound device, and a simulated recorder's backup
// file. Runs on the offscreen Qt platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/IbpApi.h"
#include "platform/NullSoundDevice.h"
#include "platform/qt/QtRenderer.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "support/SharedRecording.h"
#include "support/TempDir.h"
#include "ui/EngineEvents.h"
#include "ui/PanelDlg.h"

namespace vembra::ui {
namespace {

// One backup file for the suite: 8 channels, 320x240 at 25 pictures per second.
const std::string& EightChannelBackup() {
    return test::SharedBackup("eight.sd", {8, 320, 240, 25, 0.25});
}

// Runs the event loop until done() holds or the time runs out.
template <typename F>
bool SpinUntil(F done, int limitMs) {
    // A timer measures the limit, so time spent inside done() and event handlers counts against
    // it.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // done() is tested before the time, so a condition already met returns true even at a zero
        // limit.
        if (t.elapsed() > limitMs) return false;
        // Up to 5 ms of event processing per round delivers queued cross-thread signals on this
        // thread; passing a done() that never holds turns the loop into a timed event pump.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// A main window stand-in with eight docked channel windows of 320x240 in two rows.
struct PanelRig {
    // The windows are docked and registered with the renderer factory before the engine exists, so
    // the renderers the engine creates can find them.
    PanelRig() {
        main.resize(1280, 480);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            panels.push_back(std::make_unique<CPanelDlg>(ch, &main));
            // Four windows per row: channel 5 docks at column 5 % 4 = 1 and row 5 / 4 = 1, which
            // is (320, 240).
            panels.back()->SetDockRect(QRect((ch % 4) * 320, (ch / 4) * 240, 320, 240));
            renderers.SetWindow(ch, panels.back().get());
        }
        main.show();
        engine.reset(IbpCreate(&renderers, &sounds));
        IbpSetNotifySink(engine.get(), &sink);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            IbpSetChannelWindow(engine.get(), ch, panels[static_cast<std::size_t>(ch)].get());
            // A repaint request from any window repaints all channels; main is the context, so the
            // connection ends with main.
            QObject::connect(panels[static_cast<std::size_t>(ch)].get(), &CPanelDlg::RepaintRequested, &main,
                             [this] { IbpRepaintAll(engine.get()); });
        }
        // kind is the result of setting the source; the first test expects kSourceBackup.
        kind = IbpSetSourceAddress(engine.get(), EightChannelBackup().c_str());
    }
    ~PanelRig() { engine.reset(); }  // stops the decoders before the windows go

    bool Play() { return IbpPlay(engine.get(), IbpFirstEntry(engine.get()), 0); }
    // Zero for a channel that has no video context yet.
    int Decoded(int ch) const {
        const CVideoCtx* v = engine->Video(ch);
        return v != nullptr ? v->GetStats().shown : 0;
    }
    // False as soon as any window has presented fewer than atLeast pictures.
    bool AllPainted(int atLeast) const {
        for (const auto& p : panels)
            if (p->PresentedCount() < atLeast) return false;
        return true;
    }

    QWidget main;
    std::vector<std::unique_ptr<CPanelDlg>> panels;
    CQtRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    CQtNotifySink sink;
    // Engines from IbpCreate are released through IbpDestroy, on reset and on destruction.
    struct EngineDeleter {
        void operator()(CIbpCtrl* e) const { IbpDestroy(e); }
    };
    std::unique_ptr<CIbpCtrl, EngineDeleter> engine;
    int kind = 0;
};

// Whether a widget's picture holds anything but black.
bool ShowsPicture(QWidget& w) {
    // Samples every fourth pixel both ways and ignores alpha; a window that is black at every
    // sample counts as showing nothing.
    const QImage img = w.grab().toImage();
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) return true;
    return false;
}

TEST(Panels, PicturesReachEveryWindowAndSizeNoticesArriveOnTheGuiThread) {
    PanelRig rig;
    ASSERT_EQ(rig.kind, kSourceBackup);
    // One value per picture-size notice; with eight channels the expected set is 0 to 7.
    std::set<qint64> sized;
    bool offThread = false;
    QObject::connect(&rig.sink, &CQtNotifySink::EngineMessage, [&](quint32 id, qint64 value) {
        if (QThread::currentThread() != qApp->thread()) offThread = true;
        if (id == kMsgPictureSize) sized.insert(value);
    });
    QElapsedTimer started;
    started.start();
    ASSERT_TRUE(rig.Play());
    EXPECT_TRUE(SpinUntil([&] { return rig.AllPainted(1); }, 2000))
        << "pictures in every window within two seconds";
    EXPECT_TRUE(SpinUntil([&] { return sized.size() == kChannelCount; }, 2000));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(sized, (std::set<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (auto& p : rig.panels) {
        EXPECT_TRUE(ShowsPicture(*p)) << p->TitleText().toStdString();
        EXPECT_EQ(p->PictureSize(), QSize(320, 240));
    }
    // Writes a screenshot of all eight windows into the build directory; it only fails if saving
    // fails.
    EXPECT_TRUE(rig.main.grab().save(VEMBRA_BUILD_DIR "/panels-playing.png"));
    // Pictures keep coming at the stream rate while the GUI thread is free.
    const int before = rig.panels[0]->PresentedCount();
    // A second of pure event processing; at 25 pictures per second at least 10 new presents are
    // expected on window 0.
    SpinUntil([] { return false; }, 1000);
    EXPECT_GE(rig.panels[0]->PresentedCount() - before, 10);
}

TEST(Panels, ABlockedGuiThreadDropsPicturesInsteadOfStallingTheDecoders) {
    PanelRig rig;
    ASSERT_TRUE(rig.Play());
    // Two paints per window first, so the counts taken below are from steady play.
    ASSERT_TRUE(SpinUntil([&] { return rig.AllPainted(2); }, 3000));
    std::vector<int> decoded, painted, dropped;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        decoded.push_back(rig.Decoded(ch));
        painted.push_back(rig.panels[static_cast<std::size_t>(ch)]->PresentedCount());
        dropped.push_back(rig.panels[static_cast<std::size_t>(ch)]->DroppedCount());
    }
    // No events are processed during this sleep, so no window can paint. Decoding must still
    // advance by 10 pictures per channel, and at least 8 pictures per channel must be counted as
    // dropped.
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the GUI thread does nothing
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const CPanelDlg& p = *rig.panels[static_cast<std::size_t>(ch)];
        EXPECT_GE(rig.Decoded(ch) - decoded[static_cast<std::size_t>(ch)], 10) << "channel " << ch + 1;
        // Presents stay exactly where they were while the GUI thread is blocked.
        EXPECT_EQ(p.PresentedCount(), painted[static_cast<std::size_t>(ch)]);
        EXPECT_GE(p.DroppedCount() - dropped[static_cast<std::size_t>(ch)], 8) << "channel " << ch + 1;
    }
    // Once free, each window paints the newest picture and carries on.
    EXPECT_TRUE(SpinUntil(
        [&] {
            // Every window must gain at least three presents within two seconds once events run
            // again.
            for (int ch = 0; ch < kChannelCount; ++ch)
                if (rig.panels[static_cast<std::size_t>(ch)]->PresentedCount() <
                    painted[static_cast<std::size_t>(ch)] + 3)
                    return false;
            return true;
        },
        2000));
}

TEST(Panels, HiddenOrMinimisedWindowsGetNothingAndShowingOneRepaintsItWhilePaused) {
    PanelRig rig;
    ASSERT_TRUE(rig.Play());
    ASSERT_TRUE(SpinUntil([&] { return rig.AllPainted(2); }, 3000));
    CPanelDlg& p = *rig.panels[0];
    p.hide();
    QApplication::processEvents();
    // Delivery count after the hide has been processed; one picture already in flight is tolerated
    // below.
    const int delivered = p.DeliveredCount();
    SpinUntil([] { return false; }, 400);
    EXPECT_LE(p.DeliveredCount() - delivered, 1) << "no scaling for a hidden window";
    // Window 1, still shown, keeps receiving pictures meanwhile.
    EXPECT_GE(rig.panels[1]->DeliveredCount(), 5);

    // Nor do the windows of a minimised main window.
    rig.main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    const int other = rig.panels[1]->DeliveredCount();
    SpinUntil([] { return false; }, 400);
    // A minimised main window stops delivery to its docked windows, again allowing one picture in
    // flight.
    EXPECT_LE(rig.panels[1]->DeliveredCount() - other, 1);
    rig.main.setWindowState(Qt::WindowNoState);
    // Restoring the main window brings more than three deliveries within two seconds.
    EXPECT_TRUE(SpinUntil([&] { return rig.panels[1]->DeliveredCount() > other + 3; }, 2000));

    IbpPause(rig.engine.get(), true);
    // Lets pictures already in flight settle before the count is taken, so a later rise comes only
    // from the repaint.
    SpinUntil([] { return false; }, 300);
    const int painted = p.PresentedCount();
    // Shown again at another size: the window asks for its picture and gets it, made for
    // the new size, though nothing plays.
    p.SetDockRect(QRect(0, 0, 400, 300));
    p.show();
    EXPECT_TRUE(SpinUntil([&] { return p.PresentedCount() > painted; }, 2000));
    EXPECT_TRUE(ShowsPicture(p));
    IbpPause(rig.engine.get(), false);
}

TEST(Panels, NotificationsKeepTheirOrderAndOnlySurplusDataUpdatesAreDropped) {
    // No engine here: the sink alone is exercised, with a worker thread posting.
    CQtNotifySink sink;
    std::vector<std::pair<quint32, qint64>> got;
    bool offThread = false;
    QObject::connect(&sink, &CQtNotifySink::EngineMessage, [&](quint32 id, qint64 value) {
        if (QThread::currentThread() != qApp->thread()) offThread = true;
        got.emplace_back(id, value);
    });
    // A worker posts while the GUI thread is busy elsewhere.
    std::thread worker([&] {
        sink.Post(kMsgPictureSize, 3);
        for (int i = 0; i < 1000; ++i) sink.Post(kMsgDataUpdate, 0);
        sink.Post(kMsgEndOfStream, 5);
        sink.Post(kMsgEndOfStream, kBackupFinished);
    });
    // Joined before any events run, so every post is queued when processing starts.
    worker.join();
    EXPECT_TRUE(got.empty()) << "nothing is delivered on the posting thread";
    QApplication::processEvents();
    EXPECT_FALSE(offThread);
    // The picture-size notice, both end-of-stream notices and kMaxPendingDataUpdates data updates
    // arrive; each data update past that pending limit is dropped.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(3 + CQtNotifySink::kMaxPendingDataUpdates));
    // The raw ids here are the delivered values of the constants posted above, in posting order.
    EXPECT_EQ(got.front(), (std::pair<quint32, qint64>{0x49A, 3}));
    EXPECT_EQ(got[1], (std::pair<quint32, qint64>{0x5F4, 0}));
    EXPECT_EQ(got[got.size() - 2], (std::pair<quint32, qint64>{0x49B, 5}));
    EXPECT_EQ(got.back(), (std::pair<quint32, qint64>{0x49B, -1}));
    // Of 1000 data updates posted, everything past the pending limit is counted as dropped.
    EXPECT_EQ(sink.DroppedDataUpdates(), 1000 - CQtNotifySink::kMaxPendingDataUpdates);
    // Once delivered, data updates flow again.
    sink.Post(kMsgDataUpdate, 0);
    QApplication::processEvents();
    EXPECT_EQ(got.back(), (std::pair<quint32, qint64>{0x5F4, 0}));
}

TEST(Panels, RectanglesOfKeepRatioAndCrop) {
    struct Case {
        int w, h;
        PixelRect expected;
    };
    // A 1280x720 picture letter-boxed into two windows.
    for (const Case& c : {Case{640, 480, {0, 60, 640, 420}}, Case{1000, 300, {233, 0, 767, 300}}})
        EXPECT_EQ(KeepRatioRect(c.w, c.h, 1280, 720), c.expected) << c.w << "x" << c.h;
    const int crop[4] = {8, 0, -8, 0};
    // A positive left value cuts from the left edge and a negative right value from the right: 8
    // and 1280 - 8 = 1272.
    EXPECT_EQ(CropRect(crop, 1280, 720), (PixelRect{8, 0, 1272, 720}));
}

// Paints a back buffer through a real renderer into a real window and reads the window back.
struct PresentCase {
    const char* name;
    QSize window;
    bool keepRatio;
};

TEST(Panels, RendererLetterBoxesOrCropsIntoTheWindow) {
    for (const PresentCase& c : {PresentCase{"keep ratio, taller window", {640, 480}, true},
                                 PresentCase{"keep ratio, wider window", {1000, 300}, true},
                                 PresentCase{"crop 8 left and right", {640, 360}, false}}) {
        SCOPED_TRACE(c.name);
        QWidget main;
        main.resize(c.window);
        CPanelDlg panel(0, &main);
        panel.SetDockRect(QRect(QPoint(0, 0), c.window));
        main.show();
        CQtRendererFactory factory;
        factory.SetWindow(0, &panel);
        std::unique_ptr<IRenderer> r = factory.CreateRenderer(0);
        ASSERT_TRUE(r->Create(nullptr, 1280, 720, 0));
        EXPECT_EQ(r->Window(), &panel);
        // White picture with red edge columns 0-7 and 1272-1279.
        std::uint8_t* bits = nullptr;
        int pitch = 0;
        ASSERT_TRUE(r->LockBackBuffer(&bits, &pitch));
        for (int y = 0; y < 720; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * pitch);
            // In the little-endian buffer, 0xFFFF0000 reads back as opaque red and 0xFFFFFFFF as
            // white.
            for (int x = 0; x < 1280; ++x) row[x] = (x < 8 || x >= 1272) ? 0xFFFF0000u : 0xFFFFFFFFu;
        }
        r->UnlockBackBuffer();
        const int ww = panel.ClientWidth(), wh = panel.ClientHeight();
        ASSERT_EQ(QSize(ww, wh), c.window);
        const int crop[4] = {8, 0, -8, 0};
        // Keeping the ratio shows the whole picture in a letter-boxed rectangle; the crop case
        // shows the cropped source over the whole window.
        const PixelRect src = c.keepRatio ? PixelRect{0, 0, 1280, 720} : CropRect(crop, 1280, 720);
        const PixelRect dst = c.keepRatio ? KeepRatioRect(ww, wh, 1280, 720) : PixelRect{0, 0, ww, wh};
        r->Present(src, dst);
        // Presents reach the window through the event loop, so the grab waits until exactly one
        // has arrived.
        ASSERT_TRUE(SpinUntil([&] { return panel.PresentedCount() == 1; }, 2000));
        const QImage img = panel.grab().toImage();
        ASSERT_EQ(img.size(), c.window);
        auto at = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFF; };
        const int midY = dst.top + dst.Height() / 2, midX = dst.left + dst.Width() / 2;
        EXPECT_EQ(at(midX, midY), 0xFFFFFFu);
        // Only the 640x480 case has bars above and below (top 60); the 1000x300 case has them at
        // the sides (left 233); the crop case has neither.
        if (dst.top > 0) {
            EXPECT_EQ(at(midX, dst.top - 1), 0u) << "bar above";
            EXPECT_EQ(at(midX, dst.bottom), 0u) << "bar below";
            EXPECT_EQ(at(midX, dst.top), 0xFFFFFFu);
            EXPECT_EQ(at(midX, dst.bottom - 1), 0xFFFFFFu);
        }
        if (dst.left > 0) {
            EXPECT_EQ(at(dst.left - 1, midY), 0u) << "bar left";
            EXPECT_EQ(at(dst.right, midY), 0u) << "bar right";
        }
        // Kept ratio shows the red edges; the crop cuts them off.
        const QRgb edge = c.keepRatio ? 0xFF0000u : 0xFFFFFFu;
        EXPECT_EQ(at(dst.left, midY), edge);
        EXPECT_EQ(at(dst.right - 1, midY), edge);
    }
}

// A window on a high-density screen, two screen pixels per client unit.
struct DenseWindow : IQtPictureWindow {
    int ClientWidth() const override { return 320; }
    int ClientHeight() const override { return 240; }
    bool WantsPictures() const override { return true; }
    // A ratio of 2 makes the renderer build its image at twice the client size.
    double PixelRatio() const override { return 2.0; }
    void NotePictureSize(int, int) override {}
    // Swapping moves the delivered picture into last.
    void DeliverPicture(QImage& picture) override { std::swap(last, picture); }
    QImage last;
};

TEST(Panels, PicturesForADenseScreenAreMadeAtItsResolution) {
    DenseWindow window;
    CQtRenderer r;
    ASSERT_TRUE(r.Create(&window, 1280, 720, 0));
    r.Clear(0xFFFFFFFFu);
    // KeepRatioRect(320, 240, 1280, 720) is 320x180 at top 30 in client units, so at ratio 2 the
    // picture fills rows 60 to 419 of a 640x480 image. Rows 59 and 420 are black bars, as checked
    // below.
    r.Present(PixelRect{0, 0, 1280, 720}, KeepRatioRect(320, 240, 1280, 720));
    ASSERT_EQ(window.last.size(), QSize(640, 480));
    EXPECT_EQ(window.last.devicePixelRatio(), 2.0);
    EXPECT_EQ(window.last.pixel(320, 59) & 0xFFFFFF, 0u);
    EXPECT_EQ(window.last.pixel(320, 60) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(window.last.pixel(320, 419) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(window.last.pixel(320, 420) & 0xFFFFFF, 0u);
}

TEST(Panels, DoubleClicksCycleDockedFloatingFullScreenDocked) {
    QWidget main;
    main.resize(1280, 480);
    CPanelDlg panel(0, &main);
    const QRect dock(320, 0, 320, 240);
    panel.SetDockRect(dock);
    main.show();
    std::vector<int> states;
    QObject::connect(&panel, &CPanelDlg::DisplayStateChanged, [&](int, int s) { states.push_back(s); });
    CQtRendererFactory factory;
    factory.SetWindow(0, &panel);
    std::unique_ptr<IRenderer> r = factory.CreateRenderer(0);
    // Create announces the picture size, which sets the title "Channel-01 1280x720" for channel 0.
    ASSERT_TRUE(r->Create(nullptr, 1280, 720, 0));  // as the decoder does for a new picture size
    ASSERT_TRUE(SpinUntil([&] { return panel.windowTitle() == "Channel-01 1280x720"; }, 1000));

    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kDocked);
    EXPECT_EQ(panel.parentWidget(), &main);
    EXPECT_FALSE(panel.isWindow());
    EXPECT_EQ(panel.geometry(), dock);

    QTest::mouseDClick(&panel, Qt::LeftButton);
    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kFloating);
    EXPECT_TRUE(panel.isWindow());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), "Channel-01 1280x720");
    // Floating, the window opens at the picture's own size, centred on the main window.
    EXPECT_EQ(panel.size(), QSize(1280, 720));
    EXPECT_EQ(QSize(panel.ClientWidth(), panel.ClientHeight()), QSize(1280, 720));
    EXPECT_EQ(panel.geometry().center(), main.frameGeometry().center());
    // Resizing a floating window keeps the picture's proportion.
    panel.resize(640, 100);
    EXPECT_EQ(panel.size(), QSize(640, 360));

    QTest::mouseDClick(&panel, Qt::LeftButton);
    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kFullScreen);
    EXPECT_TRUE(panel.isWindow());
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    // Full screen is frameless and covers the main window's screen.
    EXPECT_EQ(panel.geometry(), main.screen()->geometry());

    QTest::mouseDClick(&panel, Qt::LeftButton);
    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kDocked);
    EXPECT_FALSE(panel.isWindow());
    EXPECT_EQ(panel.parentWidget(), &main);
    EXPECT_EQ(panel.geometry(), dock);
    EXPECT_TRUE(panel.isVisible());
    // One DisplayStateChanged per change: floating, full screen, then docked again.
    EXPECT_EQ(states, (std::vector<int>{1, 2, 0}));

    // F11 is the main window's to map; Escape leaves full screen for the state before it.
    int toggles = 0;
    // Adds the channel plus one, so 1 means a single request from channel 0.
    QObject::connect(&panel, &CPanelDlg::FullScreenToggleRequested, [&](int ch) { toggles += ch + 1; });
    QTest::keyClick(&panel, Qt::Key_F11);
    EXPECT_EQ(toggles, 1);
    panel.SetDisplayState(CPanelDlg::kFloating);
    panel.ToggleFullScreen();
    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kFullScreen);
    // Escape returns to the state held before full screen, here floating rather than docked.
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_EQ(panel.DisplayState(), CPanelDlg::kFloating);
}

TEST(Panels, DraggingAPictureMovesTheMainWindowWhenDockedAndItselfWhenFloating) {
    QWidget main;
    main.setGeometry(100, 100, 1280, 480);
    CPanelDlg panel(0, &main);
    panel.SetDockRect(QRect(0, 0, 320, 240));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto drag = [&](QWidget& w) {
        // Positions are the window's own, taken before the move; one step past the drag distance.
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(&w, QPoint(12, 11));  // below the drag distance: a click may follow
        QTest::mouseMove(&w, QPoint(60, 30));
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(10, 10));
    };
    const QPoint mainAt = main.pos();
    drag(panel);
    // Docked, dragging the picture moves the main window by the drag.
    EXPECT_EQ(main.pos(), mainAt + QPoint(50, 20));
    EXPECT_EQ(panel.pos(), QPoint(0, 0)) << "docked, it stays in its place";

    panel.SetDisplayState(CPanelDlg::kFloating);
    const QPoint mainAfter = main.pos(), panelAt = panel.pos();
    drag(panel);
    // Floating, the picture's own window moves, and the main window stays.
    EXPECT_EQ(panel.pos(), panelAt + QPoint(50, 20));
    EXPECT_EQ(main.pos(), mainAfter);
}

}  // namespace
}  // namespace vembra::ui
