// The initialisation window of a logger ("Initialize " + the logger's node text): the local and
// UTC clocks ticking each second, the six adjustment buttons and Reset, Net Time against the
// network's time server, the site's location and the profile that will be sent, each in a group
// whose check box decides whether it is sent, and OK / Cancel. The logic is TInitController's;
// this window shows it and answers its questions (the "Initialize LUMLOG Confirmation" dialog,
// error and information boxes through UserDialogs). In recovery mode (after a power loss, to
// recover the memory card) only the clock is shown and sent, followed by the card recovery.
//
// Before the first configuration line the window checks what it will send (the site's location,
// the logger's time adjustment and the whole profile) against their ranges, and halts the logger:
// a running logger takes no configuration, and one rejected half-way would be left half set.
#pragma once
#include "comm/InitController.h"
#include "model/ProfileConfig.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace lumlog {
class KNetwork;
class KSite;
class KLUMLOG;
class KLUMLOGProfile;
class TLUMLOGCom;
} // namespace lumlog

namespace lumlog::app {

class ChannelGrid;
class PropertyWindow;

// What the window shows and sends, copied from the network's objects when it opens, again after
// a property window opened by "Modify Location..." or "Modify Channel Profile..." stored its
// object, and again at OK (the explorer may re-read its objects while the window is open, and
// other programs write the same files).
struct InitWindowData {
    QString caption; // "Initialize " + the logger's node text
    lumlog::InitSettings settings;
    lumlog::ProfileConfig profile;
    QString profileName;
    QString timeServer; // the network's selected time server, "" when none is selected
    QString refusal;    // why the configuration must not be sent, "" when it may
};
InitWindowData InitWindowDataOf(lumlog::KNetwork& network, const lumlog::KSite& site,
                                const lumlog::KLUMLOG& logger, const lumlog::KLUMLOGProfile& profile,
                                const QString& nodeText, bool recovery);

// What the window asks of the desktop around it.
struct InitWindowHooks {
    std::function<lumlog::TLUMLOGCom*()> session;      // the logger's connected session, or nullptr
    std::function<void(const QString&)> writeTerminal; // a line in the session's terminal
    // Select the site / the profile and open its properties; the window opened (or brought to the
    // front), whose Stored signal makes this window read the values again, or nullptr.
    std::function<PropertyWindow*()> modifyLocation;
    std::function<PropertyWindow*()> modifyProfile;
    std::function<void()> viewStatus; // the explorer's status command
    // The values as stored now; false with the reason in error when they cannot be read (the
    // profile is gone, a file cannot be read). Without it the window keeps what it was given.
    std::function<bool(InitWindowData* data, QString* error)> reread;
};

// "Initialize LUMLOG Confirmation": three check boxes, all checked at first.
class InitConfirmDialog : public QDialog {
    Q_OBJECT
  public:
    explicit InitConfirmDialog(QWidget* parent = nullptr);
    QCheckBox* InitializeBox() const { return initialize_; }
    QCheckBox* StartBox() const { return start_; }
    QCheckBox* ViewStatusBox() const { return viewStatus_; }

  private:
    QCheckBox* initialize_;
    QCheckBox* start_;
    QCheckBox* viewStatus_;
};

class InitWindow : public QWidget, public lumlog::TInitWindow {
    Q_OBJECT
  public:
    using Field = lumlog::TInitController::Field;

    InitWindow(InitWindowData data, InitWindowHooks hooks, lumlog::ZoneInfo zone, QWidget* parent = nullptr);
    ~InitWindow() override;

    // Activation: starts the one-second clock (OK is enabled at its first tick).
    void Start();
    lumlog::TInitController& Controller() { return *controller_; }
    const InitWindowData& Data() const { return data_; }
    // How long Net Time waits for the time server (20 s; tests shorten it).
    void SetNetTimeTimeoutMs(int ms) { netTimeoutMs_ = ms; }
    // True while the OK sequence talks to the logger.
    bool Running() const { return running_; }
    // The window has closed and is about to be deleted.
    bool Closed() const { return closed_; }

    // The parts, for tests and pictures.
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ResetButton() const { return reset_; }
    QPushButton* NetTimeButton() const { return netTime_; }
    QPushButton* ModifyLocationButton() const { return modifyLocation_; }
    QPushButton* ModifyProfileButton() const { return modifyProfile_; }
    QGroupBox* DateTimeGroup() const { return dateTimeGroup_; }
    QGroupBox* LocationGroup() const { return locationGroup_; }
    QGroupBox* ProfileGroup() const { return profileGroup_; }
    QToolButton* UpButton(Field f) const { return up_[f]; }
    QToolButton* DownButton(Field f) const { return down_[f]; }
    // The latitude and longitude and the profile's name as shown ("Latitude: 40.125", ...).
    QString LocationText() const;
    QString ProfileNameText() const;
    ChannelGrid* Grid() const { return grid_; }
    // Reads the values again through the hook and shows them; false (the reason shown) when they
    // cannot be read.
    bool Reread();
    // "yyyy-mm-dd hh:nn:ss" of the local and the UTC clock as shown.
    QString LocalText() const;
    QString UtcText() const;
    QString ZoneText() const;
    QString StatusLineText() const;

    // --- TInitWindow ---
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    bool Confirm(bool& initialize, bool& start, bool& viewStatus) override;
    void WriteTerminal(const std::string& text) override;
    void MinimizeAndHideButtons() override;
    void CloseWindow() override;
    void ClockChanged() override;

  public slots:
    void OkClicked();
    void NetTimeClicked();
    void ResetClicked();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Return presses OK (or the focused button), Escape is Cancel.
    void keyPressEvent(QKeyEvent* event) override;
    // The first show places the window in the main window's work area.
    void showEvent(QShowEvent* event) override;

  private:
    class Target;
    void BuildDateTime(QWidget* parent);
    QGroupBox* BuildLocation();
    QGroupBox* BuildProfile();
    void Step(Field f, int delta);
    void ShowClock();
    // The location and profile groups from data_.
    void ShowData();
    void Follow(PropertyWindow* w);

    InitWindowData data_;
    InitWindowHooks hooks_;
    std::unique_ptr<Target> target_;
    std::unique_ptr<lumlog::TInitController> controller_;
    int netTimeoutMs_ = 20000;
    bool running_ = false;
    bool closed_ = false;

    QGroupBox* dateTimeGroup_ = nullptr;
    QGroupBox* locationGroup_ = nullptr;
    QGroupBox* profileGroup_ = nullptr;
    QLabel* zone_ = nullptr;
    std::array<QLabel*, 6> local_{};
    std::array<QLabel*, 6> utc_{};
    std::array<QToolButton*, 6> up_{};
    std::array<QToolButton*, 6> down_{};
    QLabel* status_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* netTime_ = nullptr;
    QPushButton* modifyLocation_ = nullptr;
    QPushButton* modifyProfile_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool placed_ = false;
    ChannelGrid* grid_ = nullptr;
    QLabel* latitude_ = nullptr;
    QLabel* longitude_ = nullptr;
    QLabel* profileName_ = nullptr;
    std::vector<QLabel*> facts_; // the values below the channel grid, in ShowData's order
};

} // namespace lumlog::app
