/*
 * Builds the logger's property window: a LUMLOG page with communication, memory card, password and
 * time settings, the Attendant Jobs page, a Logs page, an Advanced page and a notes page. Controls
 * made with Bind are tied to a key of LoggerKeys. Fill sets up the rest: it loads the choice lists
 * from the network's communication profiles and phone book and from the logger folder's .CAL and
 * .SOL files. Collect copies the unbound controls (phone entry, card size, transfer buffer,
 * pending supervisor clear) into the logger. The window is built inside a LoadingScope, so
 * handlers that check Loading() ignore the changes made while filling.
 */
#include "app/ui/logger/LoggerWindow.h"

#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/WindowHome.h"
#include "app/ui/logger/LoggerJobsPage.h"
#include "model/EditorRules.h"
#include "model/ObjectKeys.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

namespace {

// An editable list offering items sorted, showing text whether or not it is one of them.
// The list's suggestions; the text is the value (the phone entry's, or the bound key's).
void FillChoices(QComboBox* box, QStringList items, const QString& text = {}) {
    // The index is set to -1 before the text because addItems would otherwise choose the first
    // item. For example, items "b" and "A" with empty text show an empty box, not "A".
    items.sort(Qt::CaseInsensitive);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

QComboBox* EditableChoice(const QString& hint) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // NoInsert stops Enter from adding typed text to the suggestions. The typed text is kept only
    // as the box's value.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(28);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setToolTip(hint);
    return box;
}

// The files of a folder whose names end in suffix, in any letter case ("*.CAL" written by another
// system may arrive as "*.cal").
QStringList FilesEndingIn(const QString& folder, const QString& suffix) {
    QStringList out;
    // Only files are listed, not folders. For example "base.cal" and "BASE.CAL" both match the
    // suffix ".CAL".
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        if (f.fileName().endsWith(suffix, Qt::CaseInsensitive))
            out << f.fileName();
    return out;
}

// A "..." button sized to its text.
QPushButton* EllipsisButton(const QString& hint) {
    auto* b = new QPushButton("...");
    b->setToolTip(hint);
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance("....") + 16);
    return b;
}

// A field with its "..." button on one row.
QHBoxLayout* WithButton(QWidget* field, QPushButton* button) {
    auto* row = new QHBoxLayout;
    // The field gets stretch 1, so any extra width goes to it and not to the button.
    row->addWidget(field, 1);
    row->addWidget(button);
    return row;
}

} // namespace

LoggerWindow* LoggerWindow::Open(KLUMLOG& logger, QWidget* parent) {
    return OpenOnce<LoggerWindow>(logger, parent);
}

LoggerWindow::LoggerWindow(KLUMLOG& logger, QWidget* parent)
    : PropertyWindow(logger, "LUMLOG " + Q(logger.DisplayName()), false, parent), logger_(logger) {
    setObjectName("LoggerWindow");
    // CardChosen returns early while Loading() is true. So setting the card index while filling
    // keeps the stored transfer setting instead of applying the user-choice defaults.
    LoadingScope loading(*this);
    EditOrShowFailure(this, logger_);
    Pages()->addTab(BuildLoggerPage(), "&LUMLOG");
    jobs_ = new LoggerJobsPage(logger_);
    Pages()->addTab(jobs_, "Attendant &Jobs");
    Pages()->addTab(BuildLogsPage(), "L&ogs");
    Pages()->addTab(BuildAdvancedPage(), "&Advanced");
    for (int i = 0; i < Pages()->count(); ++i)
        if (Pages()->widget(i) != jobs_) // the jobs are stored by their own commands
            WatchEdits(Pages()->widget(i));
    AddNotesPage(logger_.Directory());
    SetFieldOfKey("PhoneEntry", phoneEntry_);
    SetFieldOfKey("PCMCIASize", card_);
    FillFields();
    SetStoredKeysOf(logger_, logger_.IniPath());
    TakeBaseline();
}

LoggerWindow::~LoggerWindow() = default;

QWidget* LoggerWindow::BuildLoggerPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    commProfile_ = Bind(EditableChoice("Select a Communication Profile"), LoggerKeys(), "CommProfile",
                        ChoiceForm::ByText);
    commProfileButton_ = EllipsisButton("Create/modify Communication Profile");
    form->addRow("Communication Profile:", WithButton(commProfile_, commProfileButton_));
    phoneEntry_ = EditableChoice("Select a Phone Book Entry or enter a phone number");
    phoneEntryButton_ = EllipsisButton("Create/modify Phone Entry");
    form->addRow("Phone Book Entry:", WithButton(phoneEntry_, phoneEntryButton_));
    connect(commProfileButton_, &QPushButton::clicked, this, &LoggerWindow::EditCommProfile);
    connect(phoneEntryButton_, &QPushButton::clicked, this, &LoggerWindow::EditPhoneEntry);
    connect(commProfile_, &QComboBox::currentTextChanged, this, &LoggerWindow::UpdateEntryButtons);
    connect(phoneEntry_, &QComboBox::currentTextChanged, this, &LoggerWindow::UpdateEntryButtons);
    baseCal_ = Bind(EditableChoice("Select the KVS Cal File to be used when creating a new LUMLOG Profile"),
                    LoggerKeys(), "BaseCal", ChoiceForm::ByText);
    form->addRow("KVS Cal File:", baseCal_);
    baseSol_ = Bind(EditableChoice("Select the KVS Sol File to be used when creating a new LUMLOG Profile"),
                    LoggerKeys(), "BaseSol", ChoiceForm::ByText);
    form->addRow("KVS Sol File:", baseSol_);

    auto* cardRow = new QHBoxLayout;
    card_ = new QComboBox;
    card_->setToolTip("Specify the size of the PCMCIA Memory Expansion Card");
    // The list order gives the index that MemoryCardChoice returns and MemoryCardSize reads. Index
    // 0 is the choice that disables the transfer box.
    for (const std::string& c : MemoryCardChoices())
        card_->addItem(Q(c));
    transfer_ = new QCheckBox("Auto Transfer 32K Buffer");
    transfer_->setToolTip("Requires the Supervisor password to be remembered.");
    cardRow->addWidget(card_);
    cardRow->addWidget(transfer_);
    cardRow->addStretch();
    form->addRow("PCMCIA Memory Card:", cardRow);
    connect(card_, &QComboBox::currentIndexChanged, this, &LoggerWindow::CardChosen);

    userPassword_ = Bind(new QLineEdit, LoggerKeys(), "UserPassword", TextForm::AsTyped);
    userPassword_->setEchoMode(QLineEdit::Password);
    userPassword_->setToolTip("The password the desktop signs on with");
    form->addRow("User Password:", userPassword_);
    auto* profileRow = new QHBoxLayout;
    currentProfile_ = new QLineEdit;
    currentProfile_->setReadOnly(true);
    profileButton_ = EllipsisButton("Modify Channel Profile");
    // Whether the button is enabled is decided once, when the page is built.
    profileButton_->setEnabled(Home().ReachesInTree(logger_));
    connect(profileButton_, &QPushButton::clicked, this, &LoggerWindow::EditCurrentProfile);
    profileRow->addWidget(currentProfile_);
    profileRow->addWidget(profileButton_);
    form->addRow("Current Channel Profile:", profileRow);

    auto* adjustRow = new QHBoxLayout;
    timeAdjust_ = Bind(new QSpinBox, LoggerKeys(), "TimeAdjust");
    adjustRow->addWidget(timeAdjust_);
    adjustRow->addWidget(new QLabel("Integer ( 11.52 / SecondsPerDayError )"));
    adjustRow->addStretch();
    form->addRow("Time Adjustment Factor:", adjustRow);
    return page;
}

QWidget* LoggerWindow::BuildLogsPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    log_ = Bind(new QCheckBox("Log Communication Session"), LoggerKeys(), "Log");
    box->addWidget(log_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Maximum Log Size:"));
    logSize_ = Bind(new QSpinBox, LoggerKeys(), "LogSize");
    row->addWidget(logSize_);
    row->addWidget(new QLabel("kb"));
    row->addStretch();
    box->addLayout(row);
    viewLog_ = new QPushButton("&View Log");
    connect(viewLog_, &QPushButton::clicked, this, &LoggerWindow::ViewLog);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(viewLog_);
    buttonRow->addStretch();
    box->addLayout(buttonRow);
    box->addStretch();
    return page;
}

QWidget* LoggerWindow::BuildAdvancedPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    clearSupervisor_ = new QPushButton("&Clear Stored Supervisor Password");
    connect(clearSupervisor_, &QPushButton::clicked, this, [this] {
        // Clearing is deferred. Clicking only marks it pending and the window changed, and Collect
        // clears the password when the window stores. Fill and Store reset the pending flag.
        clearPending_ = true;
        clearSupervisor_->setEnabled(false);
        MarkChanged();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(clearSupervisor_);
    row->addStretch();
    box->addLayout(row);
    box->addStretch();
    return page;
}

void LoggerWindow::Fill() {
    // A logger without a site has no network. Then the profile and phone lists stay empty, and the
    // phone box shows the stored PhoneEntry as it is.
    KNetwork* net = logger_.Site() ? logger_.Site()->Network() : nullptr;

    QStringList profiles;
    QStringList phones;
    QString phoneText = Q(logger_.PhoneEntry);
    if (net) {
        try {
            net->CommProfiles->Requery();
            for (const auto& p : *net->CommProfiles)
                profiles << Q(p->Name);
            net->PhoneBook->Requery();
            for (const auto& e : *net->PhoneBook) {
                e->Edit();
                const QString choice = Q(PhoneChoiceText(e->Name, e->Number));
                phones << choice;
                // When a phone book entry has the stored name, the box shows that entry's choice
                // text. Otherwise it shows the stored value unchanged, such as a number typed
                // earlier. If reading fails, whatever was listed before the error is still used.
                if (e->Name == logger_.PhoneEntry)
                    phoneText = choice;
            }
        } catch (const std::exception& e) {
            ShowFailure(this, e);
        }
    }
    FillChoices(commProfile_, profiles);
    FillChoices(phoneEntry_, phones, phoneText);
    const QString dir = Q(logger_.Directory());
    FillChoices(baseCal_, FilesEndingIn(dir, ".CAL"));
    FillChoices(baseSol_, FilesEndingIn(dir, ".SOL"));

    const int card = MemoryCardChoice(logger_.PCMCIASize);
    card_->setCurrentIndex(card);
    // The transfer box is checked only when it is stored as on and the card index is not 0. At
    // index 0 it is unchecked and disabled.
    transfer_->setChecked(logger_.TransferBuffer && card != 0);
    transfer_->setEnabled(card != 0);
    currentProfile_->setText(Q(logger_.LUMLOGProfile));
    clearPending_ = false;
    // The clear button is usable only while a supervisor password is stored.
    clearSupervisor_->setEnabled(!logger_.SupervisorPassword.empty());
    UpdateEntryButtons();
}

void LoggerWindow::CardChosen(int index) {
    if (Loading())
        return;
    // A card chosen by the user turns the transfer on by default. Index 0 turns it off and
    // disables the box.
    transfer_->setChecked(index != 0);
    transfer_->setEnabled(index != 0);
}

void LoggerWindow::EditCurrentProfile() {
    const QString name = currentProfile_->text();
    // Nothing opens when the logger cannot be reached in the tree. An error appears only when
    // opening the profile fails.
    if (Home().ReachesInTree(logger_) && !Home().OpenLoggerProfile(logger_, name))
        Dialogs().Error(this, windowTitle(), "Unable to open profile \"" + name + "\".");
}

void LoggerWindow::UpdateEntryButtons() {
    const bool reached = Home().ReachesInTree(logger_);
    // Each button needs a reachable logger and a box text that is not blank after trimming.
    commProfileButton_->setEnabled(reached && !commProfile_->currentText().trimmed().isEmpty());
    phoneEntryButton_->setEnabled(reached && !phoneEntry_->currentText().trimmed().isEmpty());
}

void LoggerWindow::EditCommProfile() {
    const QString name = commProfile_->currentText().trimmed();
    if (!name.isEmpty())
        Home().OpenNetworkEntry(logger_, NetworkEntry::CommProfile, name);
}

void LoggerWindow::EditPhoneEntry() {
    // The shown choice text is turned back into the stored phone entry value in the same way
    // Collect does, before opening the entry.
    const QString name = Q(PhoneEntryOfChoice(S(phoneEntry_->currentText()))).trimmed();
    if (!name.isEmpty())
        Home().OpenNetworkEntry(logger_, NetworkEntry::PhoneEntry, name);
}

// The page value is used as a tab index, so it follows the order the constructor adds tabs:
// LUMLOG, Attendant Jobs, Logs, Advanced.
void LoggerWindow::ShowPage(LoggerPage page) { Pages()->setCurrentIndex(static_cast<int>(page)); }

void LoggerWindow::ViewLog() {
    const QString path = Q(logger_.LogPath());
    if (!QFileInfo::exists(path)) {
        Dialogs().Info(this, windowTitle(), "The log file \"" + path + "\" does not exist yet.");
        return;
    }
    // OpenOtherFile returns an empty string on success, otherwise the message to show.
    const QString failure = Home().OpenOtherFile(path, this);
    if (!failure.isEmpty())
        Dialogs().Error(this, windowTitle(), failure);
}

void LoggerWindow::Collect() {
    logger_.PhoneEntry = PhoneEntryOfChoice(S(phoneEntry_->currentText()));
    // An index of -1 also occurs when the stored size matches no choice, and then the stored size
    // is kept.
    if (card_->currentIndex() >= 0) // a size the list lacks stays as stored
        logger_.PCMCIASize = MemoryCardSize(card_->currentIndex());
    // The transfer is stored as on only with a nonzero card size. For example, a size of 0 with
    // the box checked stores false.
    logger_.TransferBuffer = transfer_->isChecked() && logger_.PCMCIASize != 0;
    if (clearPending_)
        logger_.SupervisorPassword.clear();
}

// Faults reports the results of CheckValues on the logger's current values.
std::vector<ValueFault> LoggerWindow::Faults() const { return CheckValues(logger_); }

void LoggerWindow::Store() {
    StoreChangedKeys();
    // After storing, no clear is pending, and the button follows the stored password. It is
    // disabled right after a clear has been stored.
    clearPending_ = false;
    clearSupervisor_->setEnabled(!logger_.SupervisorPassword.empty());
    emit Stored(&logger_);
}

// Revert calls Edit on the logger again.
void LoggerWindow::Revert() { logger_.Edit(); }

} // namespace lumlog::app
