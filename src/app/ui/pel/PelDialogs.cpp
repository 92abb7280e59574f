/*
 * Provides the PEL editor's two small modal dialogs. The Cal/Sol chooser shows the folder's
 * calibration and solar files in two lists, each with its first row already selected. Its OK
 * button is enabled only while both lists have a current item. The output wizard turns its fields
 * into statement text through PelOutputStatement, and its OK needs a non-blank heading and unit.
 */
#include "app/ui/pel/PelDialogs.h"

#include "app/kit/WindowSizes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumlog::app {

PelFileChooser::PelFileChooser(const QStringList& calFiles, const QStringList& solFiles, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Multiple Cal/Sol Files?"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Multiple Cal/Sol files have been found!  Please choose:")));
    auto* lists = new QHBoxLayout;
    // Builds one titled list column and returns the list. Row 0 is selected in advance, so a
    // folder with one file of that kind needs no click.
    auto column = [&](const QString& title, const QStringList& files) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(title));
        auto* list = new QListWidget;
        list->addItems(files);
        if (!files.isEmpty())
            list->setCurrentRow(0);
        box->addWidget(list);
        lists->addLayout(box);
        return list;
    };
    cal_ = column(tr("Calibration File:"), calFiles);
    sol_ = column(tr("Solar Angle Correction File:"), solFiles);
    layout->addLayout(lists);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Either list's current row can change, so OK is re-evaluated on both. The call after the
    // connects sets the starting state, which matters when a list is empty.
    connect(cal_, &QListWidget::currentRowChanged, this, &PelFileChooser::UpdateOk);
    connect(sol_, &QListWidget::currentRowChanged, this, &PelFileChooser::UpdateOk);
    UpdateOk();
    FitCaption(*this);
}

// Returns an empty string when the list has no current item, for example when it was built from an
// empty file list.
QString PelFileChooser::CalFile() const {
    return cal_->currentItem() ? cal_->currentItem()->text() : QString();
}
QString PelFileChooser::SolFile() const {
    return sol_->currentItem() ? sol_->currentItem()->text() : QString();
}

void PelFileChooser::UpdateOk() { ok_->setEnabled(cal_->currentItem() && sol_->currentItem()); }

// Example: heading "Temp", unit "C", 6 digits, 2 decimals gives OUT("Temp","C",6,2) := when
// floating, or IOUT("Temp","C",6) := when not. The decimals are dropped in the integer form.
QString PelOutputStatement(const QString& heading, const QString& unit, bool floating, int digits,
                           int decimals) {
    if (floating)
        return QStringLiteral("OUT(\"%1\",\"%2\",%3,%4) := ").arg(heading, unit).arg(digits).arg(decimals);
    return QStringLiteral("IOUT(\"%1\",\"%2\",%3) := ").arg(heading, unit).arg(digits);
}

PelOutputWizard::PelOutputWizard(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("I/OUT Statement Wizard"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    heading_ = new QLineEdit;
    // The heading and the unit are each capped at 32 characters.
    heading_->setMaxLength(32);
    unit_ = new QLineEdit;
    unit_->setMaxLength(32);
    type_ = new QComboBox;
    type_->addItems({tr("Integer"), tr("Floating Point")});
    digits_ = new QSpinBox;
    // Digits run from 1 to 32 and decimals from 0 to 32, and both start at 4.
    digits_->setRange(1, 32);
    digits_->setValue(4);
    point_ = new QLabel(QStringLiteral("."));
    decimals_ = new QSpinBox;
    decimals_->setRange(0, 32);
    decimals_->setValue(4);
    auto* digitsRow = new QHBoxLayout;
    digitsRow->addWidget(digits_);
    digitsRow->addWidget(point_);
    digitsRow->addWidget(decimals_);
    digitsRow->addStretch();
    form->addRow(tr("Output Column Heading:"), heading_);
    form->addRow(tr("Unit of Output Column:"), unit_);
    form->addRow(tr("Output Data Type:"), type_);
    form->addRow(tr("Number of Digits:"), digitsRow);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(heading_, &QLineEdit::textChanged, this, &PelOutputWizard::Update);
    connect(unit_, &QLineEdit::textChanged, this, &PelOutputWizard::Update);
    // The type decides whether the decimals are shown, so a type change re-runs Update. The digit
    // boxes are not connected because they never affect OK.
    connect(type_, &QComboBox::currentIndexChanged, this, &PelOutputWizard::Update);
    Update();
    FitCaption(*this);
}

QString PelOutputWizard::Statement() const {
    // Combo index 1 is "Floating Point". Heading and unit are trimmed here, the same way Update
    // judges them.
    return PelOutputStatement(heading_->text().trimmed(), unit_->text().trimmed(), type_->currentIndex() == 1,
                              digits_->value(), decimals_->value());
}

void PelOutputWizard::Update() {
    const bool floating = type_->currentIndex() == 1;
    point_->setVisible(floating);
    decimals_->setVisible(floating);
    // Text made only of spaces counts as empty, so OK stays disabled for it.
    ok_->setEnabled(!heading_->text().trimmed().isEmpty() && !unit_->text().trimmed().isEmpty());
}

} // namespace lumlog::app
