/*
 * Offers two radio-labelled drop-downs, one for local disks and one for removable storage, filled
 * from a device-list provider that defaults to CurrentDeviceLists. The lists are re-read at
 * construction and every time either drop-down opens; each re-read clears any choice and emits
 * ChoiceCleared. Pick selects an entry in one box, clears the other, shows the entry's label and
 * emits CardChosen with its drive. Chosen reads the selection back from the box of the checked
 * radio, matched against m_shown, the lists filled last. Items carry the drive as data and the
 * label as tooltip.
 */
#include "ui/CardChooser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>

#include "controls/Label.h"
#include "controls/Skin.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// A drop-down that tells its owner just before it opens.
class CDriveBox : public QComboBox {
public:
    CDriveBox(QWidget* parent, std::function<void()> opening)
        : QComboBox(parent), m_opening(std::move(opening)) {}
    // The callback runs before the pop-up opens, so the list shown is freshly read.
    void showPopup() override {
        if (m_opening) m_opening();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_opening;
};

}  // namespace

CCardChooser::CCardChooser(QWidget* parent, std::function<DeviceLists()> lists)
    : QWidget(parent), m_lists(lists ? std::move(lists) : std::function<DeviceLists()>(CurrentDeviceLists)) {
    setObjectName("CardChooser");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    m_localChoice = new QRadioButton(Tr("Local Disk"), this);
    m_removableChoice = new QRadioButton(Tr("Removable Storage"), this);
    // Opening either list re-reads both lists, which drops the current choice.
    m_local = new CDriveBox(this, [this] { Refresh(); });
    m_removable = new CDriveBox(this, [this] { Refresh(); });
    m_local->setObjectName("LocalDisk");
    m_removable->setObjectName("RemovableStorage");
    for (QComboBox* box : {m_local, m_removable}) {
        box->setMinimumWidth(220);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    m_label = new CLabel(this, QString(), CLabel::Align::LeftNoWrap);
    m_label->SetBkColor(skin::kPanel);
    m_label->SetTextColor(skin::kText);
    m_label->setMinimumWidth(200);
    m_label->setFixedHeight(m_label->sizeHint().height());
    grid->addWidget(m_localChoice, 0, 0);
    grid->addWidget(m_local, 0, 1);
    grid->addWidget(m_removableChoice, 1, 0);
    grid->addWidget(m_removable, 1, 1);
    grid->addWidget(m_label, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    m_localChoice->setChecked(true);
    connect(m_local, qOverload<int>(&QComboBox::activated), this, [this](int i) { Pick(false, i); });
    connect(m_removable, qOverload<int>(&QComboBox::activated), this, [this](int i) { Pick(true, i); });
    Refresh();
}

void CCardChooser::Fill(QComboBox* box, const std::vector<DeviceListEntry>& entries) {
    box->clear();
    for (const auto& e : entries) {
        box->addItem(QString::fromStdString(e.path), e.drive);
        box->setItemData(box->count() - 1, QString::fromStdString(e.label), Qt::ToolTipRole);
    }
    // After a fill, no entry is preselected.
    box->setCurrentIndex(-1);
}

void CCardChooser::Refresh() {
    m_shown = m_lists();
    Fill(m_local, m_shown.local);
    Fill(m_removable, m_shown.removable);
    m_label->SetWindowText(QString());
    emit ChoiceCleared();
}

void CCardChooser::Clear() {
    m_shown = {};
    Fill(m_local, {});
    Fill(m_removable, {});
    m_label->SetWindowText(QString());
    emit ChoiceCleared();
}

bool CCardChooser::Choose(int drive) {
    // The lists are re-read first; local disks are then searched before removable storage, so a
    // drive listed in both is picked as local.
    Refresh();
    for (bool removable : {false, true}) {
        const QComboBox* box = removable ? m_removable : m_local;
        const int i = box->findData(drive);
        if (i >= 0) {
            Pick(removable, i);
            return true;
        }
    }
    return false;
}

void CCardChooser::Pick(bool removable, int index) {
    QComboBox* box = removable ? m_removable : m_local;
    QComboBox* other = removable ? m_local : m_removable;
    const auto& entries = removable ? m_shown.removable : m_shown.local;
    // An index outside the shown entries is ignored: nothing changes and no signal is sent.
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    (removable ? m_removableChoice : m_localChoice)->setChecked(true);
    box->setCurrentIndex(index);
    other->setCurrentIndex(-1);  // one choice at a time
    m_label->SetWindowText(QString::fromStdString(entries[static_cast<std::size_t>(index)].label));
    emit CardChosen(entries[static_cast<std::size_t>(index)].drive);
}

std::optional<ChosenCard> CCardChooser::Chosen() const {
    const bool removable = m_removableChoice->isChecked();
    const QComboBox* box = removable ? m_removable : m_local;
    const auto& entries = removable ? m_shown.removable : m_shown.local;
    const int i = box->currentIndex();
    // No selection in the checked radio's box gives no card, whatever the other box holds.
    if (i < 0 || i >= static_cast<int>(entries.size())) return std::nullopt;
    return ChosenCard{entries[static_cast<std::size_t>(i)], removable};
}

bool CCardChooser::LocalChoice() const {
    return m_localChoice->isChecked();
}

}  // namespace vembra::ui
