// The fields of one latitude or longitude (degrees, minutes, seconds and the hemisphere) in the
// unit the window shows: the creation wizard's site page and the site window.
#pragma once
#include "model/EditorRules.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace lumlog::app {

// The fields of one angle: degrees, minutes and seconds (those the unit uses) and the two
// hemisphere choices. Leaving a field reads the angle back; a value above the limit shows the
// limit text, is set to the limit and redisplayed.
class AngleEditor : public QWidget {
    Q_OBJECT
  public:
    AngleEditor(AngleAxis axis, QWidget* parent = nullptr);
    // Shows an absolute angle in a unit.
    void Show(double absoluteDegrees, AngleUnit unit);
    // Reads the fields (showing the limit text when the value was above it).
    double Read();
    bool Negative() const; // South / East
    void SetNegative(bool negative);
    QLineEdit* DegreesEdit() const { return degrees_; }
    QLineEdit* MinutesEdit() const { return minutes_; }
    QLineEdit* SecondsEdit() const { return seconds_; }
    QRadioButton* PositiveChoice() const { return positive_; }
    QRadioButton* NegativeChoice() const { return negative_; }

  private:
    AngleAxis axis_;
    AngleUnit unit_ = AngleUnit::Degrees;
    double value_ = 0;
    QLineEdit* degrees_;
    QLineEdit* minutes_;
    QLineEdit* seconds_;
    QLabel* minutesMark_;
    QLabel* secondsMark_;
    QRadioButton* positive_;
    QRadioButton* negative_;
};

} // namespace lumlog::app
