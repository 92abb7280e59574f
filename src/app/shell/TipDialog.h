// The tip of the day: one short usage hint at a time ("Did you know..."), in turn across starts,
// with the show-at-start box stored in the settings.
#pragma once
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;

namespace lumlog::app {

class AppSettings;

// The tips of the day ("Did you know...").
QStringList TipsOfTheDay();

class TipDialog : public QDialog {
    Q_OBJECT
  public:
    TipDialog(QStringList tips, AppSettings* settings, QWidget* parent = nullptr);
    QString CurrentTip() const;
    void NextTip();

  protected:
    void done(int result) override;

  private:
    QStringList tips_;
    AppSettings* settings_;
    int index_ = 0;
    QLabel* text_;
    QCheckBox* showAtStart_;
};

} // namespace lumlog::app
