/*
 * Shows one tip at a time from a list, with a box that decides whether tips appear at start. The
 * constructor picks the first tip from the index stored in the settings. The Next Tip button steps
 * through the list and wraps at its end. done() stores the box and the index after the one shown,
 * so the next start carries on in turn. Without settings, the box starts checked, the first tip is
 * shown and nothing is stored.
 */
#include "app/shell/TipDialog.h"

#include "app/config/AppSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumlog::app {

TipDialog::TipDialog(QStringList tips, AppSettings* settings, QWidget* parent)
    : QDialog(parent), tips_(std::move(tips)), settings_(settings), text_(new QLabel(this)),
      showAtStart_(new QCheckBox("&Show tips at startup", this)) {
    setWindowTitle("Tip of the Day");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/icons/lumlogm.svg").pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* col = new QVBoxLayout;
    auto* title = new QLabel("<b>Did you know...</b>", this);
    col->addWidget(title);
    text_->setWordWrap(true);
    text_->setMinimumSize(360, 90);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    col->addWidget(text_, 1);
    row->addLayout(col, 1);
    layout->addLayout(row);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(showAtStart_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next = buttons->addButton("&Next Tip", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    connect(next, &QPushButton::clicked, this, &TipDialog::NextTip);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    // With no settings object the box starts checked.
    showAtStart_->setChecked(settings_ ? settings_->ShowTips() : true);
    // Taking the stored index modulo the tip count keeps a stored value in range after the list
    // has shrunk. For example, a stored 13 with 11 tips shows tip 2. An empty list skips the
    // modulo, so there is no division by zero.
    index_ = settings_ && !tips_.isEmpty() ? settings_->NextTip() % int(tips_.size()) : 0;
    // In C++ a negative stored value keeps its sign under %, so -3 % 11 is -3. It is clamped to
    // the first tip.
    if (index_ < 0)
        index_ = 0;
    text_->setText(CurrentTip());
}

// An empty list gives an empty string, so index_ is never used on an empty list.
QString TipDialog::CurrentTip() const { return tips_.isEmpty() ? QString() : tips_[index_]; }

void TipDialog::NextTip() {
    if (tips_.isEmpty())
        return;
    // Wraps to 0 after the last tip. With 11 tips, index 10 becomes 0.
    index_ = (index_ + 1) % int(tips_.size());
    text_->setText(CurrentTip());
}

// Both the Close button and Escape reach done() through reject(), so the settings are written for
// every result passed here.
void TipDialog::done(int result) {
    if (settings_) {
        settings_->SetShowTips(showAtStart_->isChecked());
        // Stores the tip after the one shown now, so the next start opens on a tip not yet seen.
        // Index 10 of 11 stores 0.
        if (!tips_.isEmpty())
            settings_->SetNextTip((index_ + 1) % int(tips_.size()));
    }
    QDialog::done(result);
}

// --- the tips ----------------------------------------------------------------------------------------

QStringList TipsOfTheDay() {
    return {
        "Right-click any node of the LUMLOG Explorer to see what you can do with it: each kind of node has a "
        "menu of its own.",
        "Select a profile and press Connect: LUMLOG Manager connects to the profile's logger.",
        "A node with an expander that was never opened is read from the network folder the first time you "
        "open it, "
        "and again whenever you choose Refresh.",
        "The profile with the star is the one loaded in the logger. Change it with \"Set as Default...\" "
        "while "
        "the logger is stopped and connected.",
        "Type in a session's Terminal to talk to the logger directly: \"S 0\" shows its status.",
        "LUMLOG Manager remembers the last network and the node you had selected, and opens both at the next "
        "start.",
        "Drop .xmd or .mtm data files onto the main window to process them, or open one with File, Open Data "
        "File (Ctrl+Shift+O); the File menu lists the ones you opened last.",
        "On the LUMLOG Explorer, F2 renames the selected node, Delete deletes it, Enter shows its properties "
        "and Shift+F10 opens its menu.",
        "Several programs may share one network folder: every change is written under the folder's lock, and "
        "Refresh shows what others changed.",
        "Window, Tile arranges all session windows side by side, so you can watch several loggers at once.",
        "Rename and delete are refused while a session window of a logger below is open: close it first.",
    };
}

} // namespace lumlog::app
