// vembra2-player: the desktop player.
//
//   vembra2-player [-F FILE]                  run the player
//   vembra2-player --gallery [--mode N]       show every skinned control (all size modes or one)
//   ... --screenshot FILE                     save what the window shows to FILE and quit
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Language.h"
#include "app/PlayerApp.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "platform/qt/QtTextPainter.h"
#include "ui/Gallery.h"
#include "ui/MainDlg.h"
#include "vehicle/PositionOffset.h"

namespace {

struct Options {
    bool gallery = false;
    int mode = -1;
    QString screenshot;
};

// Saves the window's picture once it is laid out and shown, then closes it; failed is set
// when the file cannot be written.
void ScreenshotAndClose(QDialog& window, const QString& file, bool& failed) {
    QTimer::singleShot(200, &window, [&window, file, &failed] {
        failed = !window.grab().save(file);
        if (failed) std::fprintf(stderr, "vembra2-player: cannot write %s\n", file.toLocal8Bit().constData());
        window.done(QDialog::Rejected);
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--gallery"))
            opt.gallery = true;
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            opt.mode = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            opt.screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "usage: vembra2-player [-F FILE] [--gallery [--mode 0|1|2]] [--screenshot FILE.png]\n");
            return 0;
        }
    }
    // The application object readies what the windows need before any opens: widgets and
    // common dialogs, the image formats for snapshots, and the platform's windowing.
    QApplication app(argc, argv);
    QApplication::setApplicationName("vembra2-player");
    vembra::ui::ApplyDarkPalette();
    vembra::InstallQtTextPainter();  // overlay and snapshot texts on the pictures

    if (opt.gallery) {
        vembra::ui::CGalleryDlg gallery(opt.mode);
        bool failed = false;
        if (!opt.screenshot.isEmpty()) ScreenshotAndClose(gallery, opt.screenshot, failed);
        gallery.show();
        gallery.exec();
        return failed ? 1 : 0;
    }

    bool failed = false;
    vembra::CSettingsStore& settings = vembra::CSettingsStore::Instance();
    vembra::CPymoPlayerApp player(settings, vembra::CLanguages::Instance(),
                                  vembra::PositionOffsetCorrector::Instance());
    player.InitInstance([&] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : QSize(1920, 1080);
        vembra::ui::CMainDlg window(settings, screenSize);
        if (!opt.screenshot.isEmpty()) ScreenshotAndClose(window, opt.screenshot, failed);
        if (screen) window.move(screen->geometry().center() - window.rect().center());
        window.exec();
    });
    return failed ? 1 : 0;
}
