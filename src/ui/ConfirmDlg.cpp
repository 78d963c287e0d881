/*
 * Builds the card login dialog and runs it for cards whose configuration sector asks for a login.
 * RunCardLoginCheck returns true at once when no login is required, false when the dialog is
 * cancelled, and otherwise converts both entries to Latin-1 and hands them to the core's check.
 * Only an Allowed result passes; any other result refuses and shows the translated refusal text.
 */
#include "ui/ConfirmDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/Language.h"
#include "recorder/CardLogin.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// The recorder keeps 16-byte zero-padded fields: 15 characters and the terminator.
constexpr int kAccountChars = 15;

}  // namespace

CConfirmDlg::CConfirmDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr("Confirm Password"));
    setObjectName("ConfirmDlg");
    auto* form = new QFormLayout(this);
    m_user = new QLineEdit(this);
    m_user->setObjectName("UserName");
    // Both boxes cap input at 15 characters, so entries never exceed the card's field length.
    m_user->setMaxLength(kAccountChars);
    m_password = new QLineEdit(this);
    m_password->setObjectName("Password");
    m_password->setMaxLength(kAccountChars);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(Tr("UserName"), m_user);
    form->addRow(Tr("Password"), m_password);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QString CConfirmDlg::UserName() const {
    return m_user->text();
}
QString CConfirmDlg::Password() const {
    return m_password->text();
}
void CConfirmDlg::SetEntries(const QString& user, const QString& password) {
    m_user->setText(user);
    m_password->setText(password);
}

bool RunCardLoginCheck(const recorder::CConfigSector& sector, QWidget* parent,
                       const std::function<void(const QString&)>& message) {
    if (!recorder::LoginRequired(sector)) return true;
    CConfirmDlg dlg(parent);
    // Cancel or closing the window refuses with no message.
    if (dlg.exec() != QDialog::Accepted) return false;
    // The card holds 8-bit text; what cannot be written in it cannot match.
    const QByteArray user = dlg.UserName().toLatin1();
    const QByteArray password = dlg.Password().toLatin1();
    // The byte arrays live until the end of the function, so the string_views built on them stay
    // valid during the call.
    if (recorder::CheckCardLogin(
            sector, std::string_view(user.constData(), static_cast<std::size_t>(user.size())),
            std::string_view(password.constData(), static_cast<std::size_t>(password.size()))) ==
        recorder::LoginResult::Allowed)
        return true;
    // When message is empty the refusal is silent, as with Cancel.
    if (message) message(QString::fromStdString(Translate(std::string(recorder::kLoginRefusedMessage))));
    return false;
}

}  // namespace vembra::ui
