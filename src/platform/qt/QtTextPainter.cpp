#include "platform/qt/QtTextPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pipeline/TextPainter.h"

namespace vembra {

namespace {

// Height of a font whose height is left to the painter.
constexpr int kDefaultPixelHeight = 16;

class QtTextPainter : public ITextPainter {
public:
    void Draw(std::uint8_t* bits, int pitch, int width, int height,
              const std::vector<TextItem>& items) override {
        // Qt's font machinery (fontconfig, the glyph caches) is shared by the whole process;
        // the decoder threads take turns with it. Each draw is a few short lines of text.
        std::lock_guard lock(m_lock);
        // 32-bit BGRA in memory is Qt's 0xAARRGGBB word on little-endian machines; the
        // picture is opaque whatever its alpha bytes hold.
        QImage image(bits, width, height, pitch, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        for (const TextItem& item : items) {
            QFont font;
            if (!item.font.face.empty()) font.setFamily(QString::fromLatin1(item.font.face.c_str()));
            font.setPixelSize(item.font.height > 0 ? item.font.height : kDefaultPixelHeight);
            font.setWeight(static_cast<QFont::Weight>(std::clamp(item.font.weight, 100, 900)));
            painter.setFont(font);
            painter.setPen(QColor(static_cast<int>(item.colour & 0xFF),
                                  static_cast<int>(item.colour >> 8 & 0xFF),
                                  static_cast<int>(item.colour >> 16 & 0xFF)));
            // (x, y) is the top of the character cell; Qt draws on the baseline.
            const QFontMetrics metrics(font);
            painter.drawText(item.x, item.y + metrics.ascent(),
                             QString::fromLatin1(item.text.data(), static_cast<qsizetype>(item.text.size())));
        }
    }

private:
    std::mutex m_lock;
};

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

bool InstallQtTextPainter() {
    static QtTextPainter painter;
    if (QCoreApplication::instance() == nullptr) {
        // Text is drawn into pictures in memory: no screen is needed, nor wanted by a
        // command that may run where a display is named but out of reach.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qInstallMessageHandler(QuietMessages);
        static int argc = 1;
        static char name[] = "vembra2";
        static char* argv[] = {name, nullptr};
        // Kept for the rest of the process: the decoder threads draw until they end.
        new QGuiApplication(argc, argv);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    InstallTextPainter(&painter);
    return true;
}

}  // namespace vembra
