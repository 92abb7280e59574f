// The profile window's "Trend && Completeness" page: the calibration trend of the profile's Langley
// history, the completeness calendar of its data files and the aerosol optical depth of one data
// file, as `lumlog trend`, `lumlog completeness` and `lumlog aod` print and draw them. Worked out
// when the page is shown and on Refresh (the optical depth also when another data file is chosen).
#pragma once
#include <QWidget>

#include <string>

class QComboBox;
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
    QComboBox* AodFile() const { return aodFile_; }
    QPlainTextEdit* AodText() const { return aodText_; }
    QSvgWidget* AodPicture() const { return aodPicture_; }

  private:
    // Lists the profile's data files (keeping the chosen one, else the newest) and works out the
    // optical depth of the chosen one.
    void RefreshAodFiles();
    void ShowAod();

    std::string dir_;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit *trendText_ = nullptr, *completenessText_ = nullptr, *aodText_ = nullptr;
    QSvgWidget *trendPicture_ = nullptr, *calendarPicture_ = nullptr, *aodPicture_ = nullptr;
    QComboBox* aodFile_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

} // namespace lumlog::app
