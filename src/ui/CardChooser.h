#pragma once
// CCardChooser: picks the card a dialog works on. Two choices, "Local Disk" (chosen at
// start) and "Removable Storage", each with its drop-down list of drives (the source panel's
// device lists: attached card images are local drives), and a label that names the chosen
// drive. Opening either drop-down lists the drives again and forgets the choice, so the
// lists never offer a card that has gone; picking an entry chooses it.
//
// The format tool and the configuration dialogs use it. Signals:
//   ChoiceCleared()     nothing is chosen any more (a list opened, or Clear())
//   CardChosen(drive)   an entry was picked: Chosen() describes it
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/DeviceLists.h"

class QComboBox;
class QRadioButton;

namespace vembra::ui {

class CLabel;

struct ChosenCard {
    DeviceListEntry entry;
    bool removable = false;  // picked from "Removable Storage"
};

class CCardChooser : public QWidget {
    Q_OBJECT
public:
    // lists: where the drives come from (the machine's by default; tests may hand in theirs).
    explicit CCardChooser(QWidget* parent = nullptr, std::function<DeviceLists()> lists = {});

    // Lists the drives again; the choice is forgotten.
    void Refresh();
    // Empties both lists (after a card was formatted: it must be inserted again).
    void Clear();
    // Chooses drive as a user would: the list that holds it opens and the entry is picked.
    bool Choose(int drive);
    std::optional<ChosenCard> Chosen() const;
    bool LocalChoice() const;

    QComboBox* LocalList() const { return m_local; }
    QComboBox* RemovableList() const { return m_removable; }

signals:
    void ChoiceCleared();
    void CardChosen(int drive);

private:
    void Pick(bool removable, int index);
    void Fill(QComboBox* box, const std::vector<DeviceListEntry>& entries);

    std::function<DeviceLists()> m_lists;
    DeviceLists m_shown;  // what the two lists hold, entry for entry
    QRadioButton* m_localChoice = nullptr;
    QRadioButton* m_removableChoice = nullptr;
    QComboBox* m_local = nullptr;
    QComboBox* m_removable = nullptr;
    CLabel* m_label = nullptr;
};

}  // namespace vembra::ui
