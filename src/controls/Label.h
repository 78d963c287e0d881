#pragma once
// A static text that paints itself: its own text colour and background, and the alignment
// of a static control's style (left with word wrap, centred, right, left without wrapping,
// or centred on one line).
#include <QColor>
#include <QWidget>

namespace vembra::ui {

class CLabel : public QWidget {
    Q_OBJECT
public:
    enum class Align { Left, Center, Right, LeftNoWrap, CenterImage };

    explicit CLabel(QWidget* parent = nullptr, const QString& text = {}, Align align = Align::Left);

    void SetWindowText(const QString& text);
    QString WindowText() const { return m_text; }
    void SetTextColor(const QColor& c);
    void SetBkColor(const QColor& c);
    void SetAlign(Align a);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QString m_text;
    Align m_align;
    QColor m_textColor;
    QColor m_background;
    bool m_ownBackground = false;
};

}  // namespace vembra::ui
