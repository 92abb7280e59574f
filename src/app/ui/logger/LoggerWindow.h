// The window of a logger, "LUMLOG " + its display name: how the desktop reaches it (communication
// profile, phone-book entry or number, operator password), the calibration files used for new
// profiles, its memory card and the automatic transfer of the 32K buffer, its current channel
// profile and clock adjustment, the communication log, the stored supervisor password and the
// notes.
//
// The memory card decides the transfer buffer: choosing a card checks and enables "Auto Transfer
// 32K Buffer", choosing "None" clears and disables it (the logger has nothing to transfer to).
// "Clear Stored Supervisor Password" takes effect on "Apply". The "Attendant Jobs" page
// (LoggerJobsPage) stores its changes at once, apart from Apply.
#pragma once
#include "app/kit/PropertyWindow.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace lumlog {
class KLUMLOG;
class KLUMLOGJob;
} // namespace lumlog

namespace lumlog::app {

enum class LoggerPage { Logger, Jobs, Logs, Advanced, Notes };

class LoggerJobsPage;

class LoggerWindow : public PropertyWindow {
    Q_OBJECT
  public:
    explicit LoggerWindow(KLUMLOG& logger, QWidget* parent = nullptr);
    ~LoggerWindow() override;

    // Opens the window of a logger, or brings its open window forward.
    static LoggerWindow* Open(KLUMLOG& logger, QWidget* parent = nullptr);

    void ShowPage(LoggerPage page);
    void ViewLog();
    // "..." beside the current channel profile: the window of the logger's profile named by its
    // directory name, through the explorer that shows the logger (without one it is disabled).
    void EditCurrentProfile();
    // Opens the window of the communication profile or phone entry named by the field's text, or
    // starts the creation of one with that name, through the explorer that shows the logger
    // (without one the "..." stays disabled). The phone field's choice text is reduced to the
    // entry's name first.
    void EditCommProfile();
    void EditPhoneEntry();

    QComboBox* CommProfileBox() const { return commProfile_; }
    QComboBox* PhoneEntryBox() const { return phoneEntry_; }
    QComboBox* BaseCalBox() const { return baseCal_; }
    QComboBox* BaseSolBox() const { return baseSol_; }
    QComboBox* MemoryCardBox() const { return card_; }
    QCheckBox* TransferBox() const { return transfer_; }
    QLineEdit* UserPasswordEdit() const { return userPassword_; }
    QLineEdit* CurrentProfileEdit() const { return currentProfile_; }
    QPushButton* ProfileButton() const { return profileButton_; }
    QSpinBox* TimeAdjustBox() const { return timeAdjust_; }
    QCheckBox* LogBox() const { return log_; }
    QSpinBox* LogSizeBox() const { return logSize_; }
    QPushButton* ViewLogButton() const { return viewLog_; }
    QPushButton* ClearSupervisorButton() const { return clearSupervisor_; }
    QPushButton* CommProfileButton() const { return commProfileButton_; }
    QPushButton* PhoneEntryButton() const { return phoneEntryButton_; }
    LoggerJobsPage* JobsPage() const { return jobs_; }

  signals:
    // The logger was stored (the explorer shows its node again).
    void Stored(KLUMLOG* logger);

  protected:
    void Collect() override;
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;

  private:
    QWidget* BuildLoggerPage();
    QWidget* BuildLogsPage();
    QWidget* BuildAdvancedPage();
    void Fill() override;
    void CardChosen(int index);
    void UpdateEntryButtons();

    KLUMLOG& logger_;
    bool clearPending_ = false;
    LoggerJobsPage* jobs_ = nullptr;

    QComboBox *commProfile_ = nullptr, *phoneEntry_ = nullptr, *baseCal_ = nullptr, *baseSol_ = nullptr,
              *card_ = nullptr;
    QCheckBox* transfer_ = nullptr;
    QLineEdit *userPassword_ = nullptr, *currentProfile_ = nullptr;
    QSpinBox* timeAdjust_ = nullptr;
    QCheckBox* log_ = nullptr;
    QSpinBox* logSize_ = nullptr;
    QPushButton *viewLog_ = nullptr, *clearSupervisor_ = nullptr, *profileButton_ = nullptr,
                *commProfileButton_ = nullptr, *phoneEntryButton_ = nullptr;
};

} // namespace lumlog::app
