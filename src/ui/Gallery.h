#pragma once
// A window that shows every skinned control in every state, for one size mode or all three,
// so the look can be checked without a recorder or a card (also under offscreen or Xvfb).
#include "controls/VxSkinDialog.h"

namespace vembra::ui {

class CGalleryDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    // mode 0..2: that size mode; -1: all three.
    explicit CGalleryDlg(int mode = -1, QWidget* parent = nullptr);

private:
    QWidget* BuildMode(int mode);
};

// A dial with the compass needle turned to a heading in degrees.
class CCompassView : public QWidget {
    Q_OBJECT
public:
    CCompassView(int mode, double heading, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_mode;
    double m_heading;
};

}  // namespace vembra::ui
