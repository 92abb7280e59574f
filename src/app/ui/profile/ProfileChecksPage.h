// The profile window's "Trend && Completeness" page: the calibration trend of the profile's Langley
// history and the completeness calendar of its data files, as `lumlog trend` and `lumlog
// completeness` print and draw them. Worked out when the page is shown and on Refresh.
#pragma once
#include <QWidget>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSvgWidget;
class QTabWidget;

namespace lumlog::app {

class ProfileChecksPage : public QWidget {
    Q_OBJECT
  public:
    explicit ProfileChecksPage(std::string profileDir, QWidget* parent = nullptr);

    // Reads the history and the data files again and shows them.
    void Refresh();

    // For tests and the window.
    QTabWidget* Tabs() const { return tabs_; }
    QPlainTextEdit* TrendText() const { return trendText_; }
    QPlainTextEdit* CompletenessText() const { return completenessText_; }
    QSvgWidget* TrendPicture() const { return trendPicture_; }
    QSvgWidget* CalendarPicture() const { return calendarPicture_; }
    QPushButton* RefreshButton() const { return refresh_; }

  private:
    std::string dir_;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit *trendText_ = nullptr, *completenessText_ = nullptr;
    QSvgWidget *trendPicture_ = nullptr, *calendarPicture_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

} // namespace lumlog::app
