#include "controls/VxSkinDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "controls/Skin.h"

namespace vembra::ui {

CVxSkinDialog::CVxSkinDialog(QWidget* parent) : QDialog(parent) {
    // Without a background the dialog is erased in the panel colour of the skin.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanel);
    pal.setColor(QPalette::WindowText, skin::kText);
    setPalette(pal);
    setAutoFillBackground(true);
}

void CVxSkinDialog::SetBackground(int bitmapId) {
    SetBackground(SkinLibrary::Instance().Bitmap(bitmapId));
}

void CVxSkinDialog::SetBackground(const QPixmap& pixmap) {
    m_background = pixmap;
    update();
}

void CVxSkinDialog::paintEvent(QPaintEvent* e) {
    if (!m_background.isNull()) {
        QPainter p(this);
        p.drawPixmap(0, 0, m_background);
    }
    QDialog::paintEvent(e);
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* e) {
    // A press on the body drags the whole window, as its caption would.
    if (m_movable && e->button() == Qt::LeftButton && windowHandle() && isWindow()) {
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CVxSkinDialog::resizeEvent(QResizeEvent* e) {
    // A skinned window is a plain rectangle: any shaped region is dropped.
    if (!m_background.isNull()) clearMask();
    QDialog::resizeEvent(e);
}

}  // namespace vembra::ui
