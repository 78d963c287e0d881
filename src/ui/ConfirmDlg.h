#pragma once
// The card login dialog and the check around it: a card whose configuration sector holds a
// password asks for one of its two accounts before its recordings play or its configuration
// is opened.
#include <QDialog>
#include <functional>

#include "recorder/ConfigSector.h"

class QLineEdit;

namespace vembra::ui {

// "Confirm Password": a user name and a masked password, each at most 15 characters.
class CConfirmDlg : public QDialog {
    Q_OBJECT
public:
    explicit CConfirmDlg(QWidget* parent = nullptr);
    QString UserName() const;
    QString Password() const;
    // Fills both boxes (tests and scripted use).
    void SetEntries(const QString& user, const QString& password);

private:
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};

// Runs the check: allowed at once when the card has no password; otherwise the dialog, modal
// on parent. "Cancel" refuses silently; a wrong pair shows the refusal through message.
bool RunCardLoginCheck(const recorder::CConfigSector& sector, QWidget* parent,
                       const std::function<void(const QString&)>& message);

}  // namespace vembra::ui
