/*
 * Edits one modem's settings. The constructor fills the fields from the given ModemSettings.
 * Settings() reads them back with the text trimmed. ShowCommands rebuilds the preview label from
 * Settings() whenever the initialisation text, the prefix or the dialling method changes, so the
 * commands shown are those the returned settings would produce.
 */
#include "app/ui/commprofile/ModemSettingsDialog.h"

#include "app/kit/ChangedKeyEdit.h"
#include "model/ObjectKeys.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

ModemSettingsDialog::ModemSettingsDialog(const QString& device, const ModemSettings& settings,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName("ModemSettingsDialog");
    setWindowTitle("Modem Settings");
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(QString("The modem on %1:").arg(device), this);
    where->setWordWrap(true);
    layout->addWidget(where);
    auto* form = new QFormLayout;
    init_ = new QLineEdit(settings.Init, this);
    init_->setObjectName("modemInit");
    // One command line: printable characters only.
    init_->setValidator(new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7e]{0,60}"), init_));
    init_->setToolTip("Sent before every call; the modem must answer OK (for example ATZ, or AT&F E1 V1)");
    prefix_ = new QLineEdit(settings.DialPrefix, this);
    prefix_->setObjectName("dialPrefix");
    prefix_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9*#,WwPpTt!@ ]{0,20}"), prefix_));
    prefix_->setToolTip("Dialled before every number, for example 9, for an outside line (a comma waits "
                        "two seconds)");
    auto* method = new QWidget(this);
    auto* mh = new QHBoxLayout(method);
    mh->setContentsMargins(0, 0, 0, 0);
    tone_ = new QRadioButton("&Tone", method);
    tone_->setObjectName("tone");
    pulse_ = new QRadioButton("P&ulse", method);
    pulse_->setObjectName("pulse");
    (settings.Pulse ? pulse_ : tone_)->setChecked(true);
    mh->addWidget(tone_);
    mh->addWidget(pulse_);
    mh->addStretch(1);
    wait_ = new QSpinBox(this);
    wait_->setObjectName("carrierWait");
    // The spin box takes its bounds from the profile key ModemCarrierWait, so the dialog and the
    // stored key agree on what is allowed.
    SetRangeOf(wait_, RangeOf(CommProfileKeys(), "ModemCarrierWait"));
    wait_->setSuffix(" seconds");
    // A stored value outside those bounds is shown at the nearest bound.
    wait_->setValue(std::clamp(settings.CarrierWait, wait_->minimum(), wait_->maximum()));
    wait_->setToolTip("How long the modem may take from dialling to the logger's modem answering");
    auto* initLabel = new QLabel("&Initialisation:", this);
    initLabel->setBuddy(init_);
    auto* prefixLabel = new QLabel("Dial &Prefix:", this);
    prefixLabel->setBuddy(prefix_);
    auto* waitLabel = new QLabel("&Wait for Carrier:", this);
    waitLabel->setBuddy(wait_);
    form->addRow(initLabel, init_);
    form->addRow(prefixLabel, prefix_);
    form->addRow("Dialling:", method);
    form->addRow(waitLabel, wait_);
    layout->addLayout(form);
    commands_ = new QLabel(this);
    commands_->setObjectName("modemCommands");
    commands_->setWordWrap(true);
    layout->addWidget(commands_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    for (QLineEdit* e : {init_, prefix_})
        connect(e, &QLineEdit::textChanged, this, &ModemSettingsDialog::ShowCommands);
    // Only pulse_ is connected: choosing tone unchecks pulse, which emits toggled too, so one
    // signal covers both buttons.
    connect(pulse_, &QRadioButton::toggled, this, &ModemSettingsDialog::ShowCommands);
    // Fills the preview once before any edit, since the signals above fire only on later changes.
    ShowCommands();
}

ModemSettings ModemSettingsDialog::Settings() const {
    ModemSettings s;
    // Trimming drops the spaces the validators let through at either end.
    s.Init = init_->text().trimmed();
    s.DialPrefix = prefix_->text().trimmed();
    s.Pulse = pulse_->isChecked();
    s.CarrierWait = wait_->value();
    return s;
}

// The preview goes through Settings(), so it reflects the trimmed texts.
void ModemSettingsDialog::ShowCommands() {
    const ModemSettings s = Settings();
    // Each command has its last character dropped before it is shown. The dial command is built
    // with an empty number, which is why the sentence names the phone entry's number instead.
    commands_->setText(QString("A call sends %1, then %2 with the phone entry's number.")
                           .arg(QString::fromLatin1(ModemInitCommand(s).chopped(1)),
                                QString::fromLatin1(ModemDialCommand(s, {}).chopped(1))));
}

} // namespace lumlog::app
