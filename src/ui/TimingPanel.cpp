/*
 * A small tool window that lists the engine's timing lines, refreshed every 250 ms, but only while
 * the window is shown. The engine is fetched through the callback on every refresh, so it may
 * appear and disappear between ticks without the panel holding on to it.
 */
#include "ui/TimingPanel.h"

#include <QFont>
#include <QFontDatabase>
#include <QVBoxLayout>

#include "app/Language.h"
#include "engine/TimingProbe.h"
#include "ui/Tr.h"

namespace vembra::ui {

namespace {

constexpr int kRefreshMs = 250;

// Adapts the language lookup to the plain function pointer TimingLines takes.
std::string TrText(const char* text) {
    return Translate(text);
}

}  // namespace

CTimingPanel::CTimingPanel(std::function<CIbpCtrl*()> engine, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_engine(std::move(engine)) {
    setWindowTitle(Tr("Timing"));
    setObjectName("timingPanel");
    m_text = new QLabel(this);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &CTimingPanel::Refresh);
    // Filled once at construction, so Text() has content before the panel is first shown.
    Refresh();
}

void CTimingPanel::Refresh() {
    // An empty callback is treated like a null engine.
    CIbpCtrl* engine = m_engine ? m_engine() : nullptr;
    if (engine == nullptr) {
        m_text->setText(Tr("The master clock does not run (nothing plays)."));
        return;
    }
    QStringList lines;
    for (const std::string& line : TimingLines(ReadTiming(*engine), &TrText))
        lines << QString::fromStdString(line);
    m_text->setText(lines.join('\n'));
}

void CTimingPanel::showEvent(QShowEvent* e) {
    // Refreshes at once instead of waiting a full interval for the first tick.
    Refresh();
    m_timer.start();
    QWidget::showEvent(e);
}

void CTimingPanel::hideEvent(QHideEvent* e) {
    m_timer.stop();
    QWidget::hideEvent(e);
}

}  // namespace vembra::ui
