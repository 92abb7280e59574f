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
    showAtStart_->setChecked(settings_ ? settings_->ShowTips() : true);
    index_ = settings_ && !tips_.isEmpty() ? settings_->NextTip() % int(tips_.size()) : 0;
    if (index_ < 0)
        index_ = 0;
    text_->setText(CurrentTip());
}

QString TipDialog::CurrentTip() const { return tips_.isEmpty() ? QString() : tips_[index_]; }

void TipDialog::NextTip() {
    if (tips_.isEmpty())
        return;
    index_ = (index_ + 1) % int(tips_.size());
    text_->setText(CurrentTip());
}

void TipDialog::done(int result) {
    if (settings_) {
        settings_->SetShowTips(showAtStart_->isChecked());
        if (!tips_.isEmpty())
            settings_->SetNextTip((index_ + 1) % int(tips_.size()));
    }
    QDialog::done(result);
}

} // namespace lumlog::app
