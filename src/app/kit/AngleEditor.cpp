/*
 * Builds a row of degree, minute and second fields followed by two exclusive hemisphere buttons.
 * Show splits an absolute angle into the fields with ShowAngle and hides the fields the unit does
 * not use. Read parses the fields back with ReadAngle, using the unit kept from the last Show and
 * the axis fixed at construction. Read then redisplays the result, so value_ always matches the
 * fields. The hemisphere is held only by the buttons and never enters value_.
 */
#include "app/kit/AngleEditor.h"

#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace lumlog::app {

AngleEditor::AngleEditor(AngleAxis axis, QWidget* parent) : QWidget(parent), axis_(axis) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Each field is wide enough for "000.0000" plus 12 pixels of padding.
    const int width = fontMetrics().horizontalAdvance("000.0000") + 12;
    auto field = [&](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(width);
        e->setAlignment(Qt::AlignRight);
        connect(e, &QLineEdit::editingFinished, this, [this] {
            // Reads back only while the editor is visible, so a field that loses focus while the
            // editor is hidden opens no error box.
            if (isVisible())
                Read();
        });
        return e;
    };
    degrees_ = field("degrees");
    minutes_ = field("minutes");
    seconds_ = field("seconds");
    minutesMark_ = new QLabel(QStringLiteral("'"), this);
    secondsMark_ = new QLabel(QStringLiteral("\""), this);
    row->addWidget(degrees_);
    row->addWidget(new QLabel(QStringLiteral("°"), this));
    row->addWidget(minutes_);
    row->addWidget(minutesMark_);
    row->addWidget(seconds_);
    row->addWidget(secondsMark_);
    row->addSpacing(12);
    const bool lat = axis == AngleAxis::Latitude;
    // Latitude puts North on the positive button; longitude puts West on it, and East on the
    // negative one.
    positive_ = new QRadioButton(lat ? tr("North") : tr("West"), this);
    negative_ = new QRadioButton(lat ? tr("South") : tr("East"), this);
    auto* group = new QButtonGroup(this);
    group->addButton(positive_);
    group->addButton(negative_);
    // Checking one button of the QButtonGroup unchecks the other, so exactly one hemisphere is
    // chosen from the start.
    positive_->setChecked(true);
    // North before South; East before West, as a map is read.
    if (lat) {
        row->addWidget(positive_);
        row->addWidget(negative_);
    } else {
        row->addWidget(negative_);
        row->addWidget(positive_);
    }
    row->addStretch();
    // The editor starts at zero in degrees, so the minute and second fields start hidden.
    Show(0, AngleUnit::Degrees);
}

void AngleEditor::Show(double absoluteDegrees, AngleUnit unit) {
    value_ = absoluteDegrees;
    unit_ = unit;
    const AngleFields f = ShowAngle(absoluteDegrees, unit);
    degrees_->setText(Q(f.Degrees));
    minutes_->setText(Q(f.Minutes));
    seconds_->setText(Q(f.Seconds));
    // Any unit other than Degrees shows minutes, and only DegreesMinutesSeconds shows seconds as
    // well.
    const bool m = unit != AngleUnit::Degrees;
    const bool s = unit == AngleUnit::DegreesMinutesSeconds;
    minutes_->setVisible(m);
    minutesMark_->setVisible(m);
    seconds_->setVisible(s);
    secondsMark_->setVisible(s);
}

double AngleEditor::Read() {
    // Hidden fields are passed too; they still hold the text of the last Show.
    const AngleEntry entry =
        ReadAngle(AngleFields{S(degrees_->text()), S(minutes_->text()), S(seconds_->text())}, unit_, axis_);
    if (!entry.Message.empty()) {
        Show(entry.Value, unit_); // first, so that leaving the field for the box reads the limit
        Dialogs().Error(this, kAppCaption, Q(entry.Message));
    }
    // Runs in every case, so corrected or reformatted input is shown the way Show formats it, and
    // value_ takes entry.Value.
    Show(entry.Value, unit_);
    return value_;
}

bool AngleEditor::Negative() const { return negative_->isChecked(); }
void AngleEditor::SetNegative(bool negative) { (negative ? negative_ : positive_)->setChecked(true); }

} // namespace lumlog::app
