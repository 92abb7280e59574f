// The window of a site, "Site " + its display name: its position in the unit the user chose, the
// time zone (the host computer's or one of the list), altitude, daylight hours, the local-noon
// reports with their calendar, the contact information and the notes.
//
// Position: the fields show absolute angles; the hemispheres are chosen beside them and stored as
// the sign (north-positive latitudes, west-positive longitudes). A value above its limit shows the
// limit text and is set to the limit. Changing the unit redisplays the same angles.
// Altitude: choosing the other unit converts the shown value at once (KSite::SetAltitudeUnit).
// Storing a changed longitude warns that the site's local-noon reports are no longer valid.
//
// Local noon: one report per year ("LocalNoon<year>.txt" with its generation log). "Create..."
// asks for the year and runs the engine's generator on a worker thread while the window keeps
// painting its log lines; "Today" (also the first visit of the page) selects the current year's
// report, creating it when it is missing, and shows today in the calendar.
#pragma once
#include "app/config/HostFacts.h"
#include "app/kit/PropertyWindow.h"

#include <QTableView>
#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <string>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace lumlog {
class KSite;
}

namespace lumlog::app {

class AngleEditor;
class ContactPage;

// A whole year's calendar that shows the local-noon time of every day of the report under its
// day number. Eight columns ("Month" and the seven weekdays from Sunday); each month takes seven
// rows, a thin separator and six week rows, the month's short name in the first column.
class LocalNoonCalendarView : public QTableView {
    Q_OBJECT
  public:
    static constexpr int kRowsPerMonth = 7;
    static constexpr int kRows = 12 * kRowsPerMonth;
    static constexpr int kColumns = 8;

    explicit LocalNoonCalendarView(QWidget* parent = nullptr);
    void SetEntries(std::map<QDate, QString> entries);
    // The text shown for a day, empty for a day without an entry.
    QString EntryText(const QDate& date) const;
    int EntryCount() const { return static_cast<int>(entries_.size()); }

    int yearShown() const { return year_; }
    QDate selectedDate() const { return selected_; }
    // Shows the date's year and selects the date's cell.
    void setSelectedDate(const QDate& date);
    // Shows the year and scrolls to the month.
    void setCurrentPage(int year, int month);

    // The day of a cell (invalid for the month column, separators and cells outside the month),
    // and the cell of a day of the year shown.
    QDate DateAt(int row, int column) const;
    QModelIndex IndexOf(const QDate& date) const;

  private:
    friend class LocalNoonCellDelegate;
    void ShowYear(int year);

    class Model;
    Model* model_ = nullptr;
    int year_ = 0;
    QDate selected_;
    std::map<QDate, QString> entries_;
};

class SiteWindow : public PropertyWindow {
    Q_OBJECT
  public:
    // host: its UTC offset is shown beside "Host Computer".
    explicit SiteWindow(KSite& site, QWidget* parent = nullptr, const HostFacts& host = HostFacts::Current());
    ~SiteWindow() override;

    // Opens the window of a site, or brings its open window forward.
    static SiteWindow* Open(KSite& site, QWidget* parent = nullptr);

    enum Page { SettingsPage, LocalNoonPage, ContactInfoPage, NotesPage };

    // The local-noon commands.
    void CreateReport();
    void DeleteReport();
    void Today();
    // Generates the report of a year (the log view shows the generator's lines); false when it
    // failed (already shown).
    bool GenerateReport(int year);
    bool Generating() const { return generating_; }

    QComboBox* UnitBox() const { return unit_; }
    AngleEditor* LatitudeEditor() const { return latitude_; }
    AngleEditor* LongitudeEditor() const { return longitude_; }
    QRadioButton* HostZoneChoice() const { return hostZone_; }
    QRadioButton* OtherZoneChoice() const { return otherZone_; }
    QComboBox* ZoneBox() const { return zone_; }
    QLabel* HostOffsetLabel() const { return hostOffset_; }
    QDoubleSpinBox* AltitudeBox() const { return altitude_; }
    QRadioButton* FeetChoice() const { return feet_; }
    QRadioButton* MetersChoice() const { return meters_; }
    QSpinBox* DaylightBox() const { return daylight_; }
    QComboBox* YearBox() const { return year_; }
    QPushButton* CreateButton() const { return create_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* TodayButton() const { return today_; }
    QTabWidget* NoonViews() const { return views_; }
    LocalNoonCalendarView* Calendar() const { return calendar_; }
    QLabel* CalendarTitle() const { return calendarTitle_; }
    QPlainTextEdit* ReportView() const { return report_; }
    QPlainTextEdit* LogView() const { return log_; }
    // The "Contact &Information" page: the contact and the Attendant's mail settings with their tests.
    ContactPage* Contact() const { return contact_; }

  protected:
    void Collect() override;
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* BuildSettingsPage();
    QWidget* BuildNoonPage();
    void Fill() override;
    void UnitChosen(int unit);
    // The absolute angle of an editor: the exact value loaded while its fields still show it
    // unchanged (the fields round it), else what the fields read.
    struct ShownAngle {
        double Value = 0;
        std::string Degrees, Minutes, Seconds;
    };
    void ShowExact(AngleEditor* editor, ShownAngle& shown, double value);
    double ReadExact(AngleEditor* editor, ShownAngle& shown);
    void AltitudeUnitChosen(int unit);
    void RefreshYears(const QString& select);
    void ShowReport(int index);
    void SetNoonButtonsEnabled(bool on);

    KSite& site_;
    int hostOffsetMinutes_ = 0;
    float storedLongitude_ = 0;
    int shownUnit_ = 0;
    ShownAngle shownLatitude_, shownLongitude_;
    bool generating_ = false;
    bool closeAfterGenerating_ = false;
    bool noonShown_ = false;

    QComboBox* unit_ = nullptr;
    AngleEditor* latitude_ = nullptr;
    AngleEditor* longitude_ = nullptr;
    QRadioButton *hostZone_ = nullptr, *otherZone_ = nullptr;
    QComboBox* zone_ = nullptr;
    QLabel* hostOffset_ = nullptr;
    QDoubleSpinBox* altitude_ = nullptr;
    QRadioButton *feet_ = nullptr, *meters_ = nullptr;
    QSpinBox* daylight_ = nullptr;

    QComboBox* year_ = nullptr;
    QPushButton *create_ = nullptr, *delete_ = nullptr, *today_ = nullptr;
    QTabWidget* views_ = nullptr;
    QLabel* calendarTitle_ = nullptr;
    LocalNoonCalendarView* calendar_ = nullptr;
    QPlainTextEdit *report_ = nullptr, *log_ = nullptr;

    ContactPage* contact_ = nullptr;
};

} // namespace lumlog::app
