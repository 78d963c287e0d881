#pragma once
// A dialog painted with a background bitmap at its natural size and dragged by its body.
// The main window and every skinned panel derive from it.
#include <QDialog>
#include <QPixmap>

namespace vembra::ui {

class CVxSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CVxSkinDialog(QWidget* parent = nullptr);

    // Replaces the background by skin bitmap id (0 or an unknown number: none) and repaints.
    void SetBackground(int bitmapId);
    void SetBackground(const QPixmap& pixmap);
    QSize BackgroundSize() const { return m_background.size(); }
    bool HasBackground() const { return !m_background.isNull(); }

    void SetMovable(bool movable) { m_movable = movable; }
    bool Movable() const { return m_movable; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPixmap m_background;
    bool m_movable = true;
};

}  // namespace vembra::ui
