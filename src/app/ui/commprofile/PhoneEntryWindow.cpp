/*
 * Edits one phone entry. Each field is bound to a PhoneEntryKeys key and filled from the entry;
 * the keys stored in the entry's file are recorded, and a baseline is taken. Faults, Store and
 * Revert then hand the checking, writing and undoing to the entry and to PropertyWindow.
 */
#include "app/ui/commprofile/PhoneEntryWindow.h"

#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/UserDialogs.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"
#include "model/ValueRanges.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

namespace lumlog::app {

PhoneEntryWindow* PhoneEntryWindow::Open(KPhoneEntry& entry, QWidget* parent) {
    // OpenOnce keys on the entry, so a second Open for the same entry returns its existing window.
    return OpenOnce<PhoneEntryWindow>(entry, parent);
}

PhoneEntryWindow::PhoneEntryWindow(KPhoneEntry& entry, QWidget* parent)
    : PropertyWindow(entry, "Phone Entry " + QString::fromStdString(entry.Name), false, parent),
      entry_(entry) {
    setObjectName("PhoneEntryWindow");
    // The scope covers the whole build, so filling the fields is not taken for user edits.
    LoadingScope loading(*this);
    EditOrShowFailure(this, entry_);
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    number_ = Bind(new QLineEdit(page), PhoneEntryKeys(), "Number");
    number_->setObjectName("number");
    retries_ = Bind(new QSpinBox(page), PhoneEntryKeys(), "Retries");
    retries_->setObjectName("retries");
    retryPause_ = Bind(new QSpinBox(page), PhoneEntryKeys(), "RetryPause");
    retryPause_->setObjectName("retryPause");
    retryPause_->setSuffix(" seconds");
    form->addRow("Phone #:", number_);
    form->addRow("Number of Redial Attempts:", retries_);
    form->addRow("Pause between Redials:", retryPause_);
    Pages()->addTab(page, "&Phone Entry");
    WatchEdits(page);
    FillFields();
    SetStoredKeysOf(entry_, entry_.IniPath());
    // Taken last, after filling, so the baseline holds the loaded values and only later edits
    // count as changes.
    TakeBaseline();
    resize(420, 220);
}

std::vector<ValueFault> PhoneEntryWindow::Faults() const { return CheckValues(entry_); }

// Writes only the keys that differ from the baseline.
void PhoneEntryWindow::Store() { StoreChangedKeys(); }

void PhoneEntryWindow::Revert() { entry_.Edit(); }

} // namespace lumlog::app
