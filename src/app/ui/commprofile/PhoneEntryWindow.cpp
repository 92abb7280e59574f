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
    return OpenOnce<PhoneEntryWindow>(entry, parent);
}

PhoneEntryWindow::PhoneEntryWindow(KPhoneEntry& entry, QWidget* parent)
    : PropertyWindow(entry, "Phone Entry " + QString::fromStdString(entry.Name), false, parent),
      entry_(entry) {
    setObjectName("PhoneEntryWindow");
    LoadingScope loading(*this);
    EditOrShowFailure(this, entry_);
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    number_ = new QLineEdit(page);
    number_->setObjectName("number");
    retries_ = new QSpinBox(page);
    retries_->setObjectName("retries");
    SetRangeOf(retries_, RangeOf(PhoneEntryKeys(), "Retries"));
    retryPause_ = new QSpinBox(page);
    retryPause_->setObjectName("retryPause");
    SetRangeOf(retryPause_, RangeOf(PhoneEntryKeys(), "RetryPause"));
    retryPause_->setSuffix(" seconds");
    form->addRow("Phone #:", number_);
    form->addRow("Number of Redial Attempts:", retries_);
    form->addRow("Pause between Redials:", retryPause_);
    Pages()->addTab(page, "&Phone Entry");
    SetFieldOfKey("Number", number_);
    SetFieldOfKey("Retries", retries_);
    SetFieldOfKey("RetryPause", retryPause_);
    WatchEdits(page);
    Fill();
    SetStoredKeysOf(entry_, entry_.IniPath());
    TakeBaseline();
    resize(420, 220);
}

void PhoneEntryWindow::Fill() {
    LoadingScope loading(*this);
    number_->setText(QString::fromStdString(entry_.Number));
    retries_->setValue(entry_.Retries);
    retryPause_->setValue(entry_.RetryPause);
}

void PhoneEntryWindow::Collect() {
    entry_.Number = number_->text().trimmed().toStdString();
    entry_.Retries = retries_->value();
    entry_.RetryPause = retryPause_->value();
}

std::vector<ValueFault> PhoneEntryWindow::Faults() const { return CheckValues(entry_); }

void PhoneEntryWindow::Store() { StoreChangedKeys(); }

void PhoneEntryWindow::Revert() { entry_.Edit(); }

} // namespace lumlog::app
