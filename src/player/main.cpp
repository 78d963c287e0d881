// vembra2-player: the desktop player.
//
//   vembra2-player [[-f] FILE] [--image FILE] [--play ROW] run the player, open a backup or
//                                             index file or a card image, play a row (from 0)
//   vembra2-player ... --control              take commands as JSON lines on standard input
//   vembra2-player --gallery [--mode N]       show every skinned control (all size modes or one)
//   ... --screenshot FILE [--after SECONDS]   save what the window shows to FILE and quit
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Language.h"
#include "app/PlayerApp.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "platform/DiskService.h"
#include "platform/qt/QtTextPainter.h"
#include "ui/Gallery.h"
#include "ui/MainDlg.h"
#include "vehicle/PositionOffset.h"

namespace {

struct Options {
    bool gallery = false;
    bool control = false;
    int mode = -1;
    QString screenshot;
    double after = 0.2;
    QString show;            // panels to open at start ("gsensor,calendar,compass")
    QStringList windowArgs;  // what the main window's command line handling sees
};

// Saves the window's picture once it is laid out and shown, then closes it; failed is set
// when the file cannot be written.
void ScreenshotAndClose(QDialog& window, const QString& file, double after, bool& failed) {
    QTimer::singleShot(static_cast<int>(after * 1000), &window, [&window, file, &failed] {
        // Pop-up panels are windows of their own: drawn over the picture where they stand.
        QPixmap picture = window.grab();
        QPainter painter(&picture);
        for (QWidget* w : window.findChildren<QWidget*>())
            if (w->isWindow() && w->isVisible())
                painter.drawPixmap(w->geometry().topLeft() - window.geometry().topLeft(), w->grab());
        painter.end();
        failed = !picture.save(file);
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
        else if (!std::strcmp(argv[i], "--control"))
            opt.control = true;
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            opt.mode = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            opt.screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--show") && i + 1 < argc)
            opt.show = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--after") && i + 1 < argc)
            opt.after = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--version")) {
            std::printf("vembra2-player %s\n", VEMBRA_VERSION);
            return 0;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "usage: vembra2-player [[-f] FILE.sd|.ts|.idx] [--image CARD.img] [--play ROW]\n"
                "                      [--show PANEL[,PANEL...]] [--control]\n"
                "                      [--screenshot FILE.png [--after SECONDS]]\n"
                "       vembra2-player --gallery [--mode 0|1|2] [--screenshot FILE.png]\n\n"
                "  -f, -F FILE    open a backup (.sd), stream (.ts) or index (.idx) file (the -f\n"
                "                 may be left out)\n"
                "  --image FILE   open a card image as a card (attached to the drive table)\n"
                "  --play ROW     play that row of the record list (0 = the first)\n"
                "  --show LIST    open panels at start: gsensor, calendar, compass, map, side, volume,\n"
                "                 speed, close, io, filepad, filemanager (comma-separated)\n"
                "  --control      read commands as JSON lines on standard input, answer each\n"
                "                 with one JSON line on standard output (see the README)\n"
                "  --screenshot   save the window's picture after --after seconds (0.2) and quit\n"
                "  --version      print the version and quit\n"
                "Keys: space pause/play, . , step, ] [ speed, Left/Right 10 s, Page Up/Down rows,\n"
                "F11 full screen channel, F3 older cards, F1 the list of keys.\n");
            return 0;
        } else
            opt.windowArgs << QString::fromLocal8Bit(argv[i]);
    }
    // The application object readies what the windows need before any opens: widgets and
    // common dialogs, the image formats for snapshots, and the platform's windowing.
    // The map's web view shares the widgets' graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("vembra2-player");
    vembra::ui::ApplyDarkPalette();
    vembra::InstallQtTextPainter();  // overlay and snapshot texts on the pictures
    vembra::InstallDiskService();    // cards the user may not open directly

    if (opt.gallery) {
        vembra::ui::CGalleryDlg gallery(opt.mode);
        bool failed = false;
        if (!opt.screenshot.isEmpty()) ScreenshotAndClose(gallery, opt.screenshot, 0.2, failed);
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
        vembra::ui::MainDlgSetup setup;
        setup.screen = screenSize;
        setup.arguments = opt.windowArgs;
        vembra::ui::CMainDlg window(settings, setup);
        if (!opt.screenshot.isEmpty()) ScreenshotAndClose(window, opt.screenshot, opt.after, failed);
        if (opt.control) {
            // Scripts read the answers: messages go to standard error instead of a box.
            window.SetMessageReceiver(
                [](const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); });
            // A script's "quit" means quit, a backup running or not.
            window.SetQuestionReceiver([](const QString& text) {
                std::fprintf(stderr, "%s yes\n", text.toLocal8Bit().constData());
                return true;
            });
            window.StartControl(0, 1);
        }
        if (screen) window.move(screen->geometry().center() - window.rect().center());
        if (!opt.show.isEmpty())
            QTimer::singleShot(0, &window, [&window, &opt] {
                if (!window.ShowPanels(opt.show))
                    std::fprintf(stderr,
                                 "vembra2-player: --show knows gsensor, calendar, compass, side, volume, "
                                 "speed, close, io, filepad and filemanager\n");
            });
        window.exec();
    });
    return failed ? 1 : 0;
}
