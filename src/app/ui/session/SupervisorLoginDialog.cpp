/*
 * Builds a modal password prompt with a "remember" checkbox and turns its outcome into a
 * SupervisorAnswer. The OK button stays disabled while the field is empty, and Answer also
 * requires text, so an accepted answer never carries an empty password. Ask builds, runs and reads
 * the dialog in one call.
 */
#include "app/ui/session/SupervisorLoginDialog.h"

#include "app/kit/WindowSizes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumlog::app {

SupervisorLoginDialog::SupervisorLoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login as Supervisor"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(QStringLiteral("&Password:"), this);
    label->setBuddy(password_);
    form->addRow(label, password_);
    layout->addLayout(form);
    remember_ = new QCheckBox(QStringLiteral("&Remember Password?"), this);
    layout->addWidget(remember_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty password is not sent.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // Disabled from the start because textChanged does not fire for the field's initial empty
    // text.
    ok->setEnabled(false);
    connect(password_, &QLineEdit::textChanged, ok, [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
    password_->setFocus();
    FitCaption(*this);
}

SupervisorAnswer SupervisorLoginDialog::Answer() const {
    SupervisorAnswer a;
    // Closing with OK still counts as not accepted if the field is empty. The password and the
    // remember flag are filled in either way.
    a.accepted = result() == QDialog::Accepted && !password_->text().isEmpty();
    a.password = password_->text();
    a.remember = remember_->isChecked();
    return a;
}

SupervisorAnswer SupervisorLoginDialog::Ask(QWidget* parent) {
    SupervisorLoginDialog d(parent);
    d.exec();
    return d.Answer();
}

} // namespace lumlog::app
