// The creation wizard's window: four pages that take a user from nothing to a logger — the
// network's folder, the site with its position, the logger with its port, base calibration and
// Solar Info files, memory card and channels, and the last page with "Connect to LUMLOG after
// Wizard completes?". The window only collects WizardAnswers; nothing is written before "&Finish".
// ApplyWizard (WizardStatusWindow.h) then creates the objects and the shell acts on its outcome.
//
// Folders are chosen in a directory dialog (the file system's places stand for the drives: the
// home folder, "/", and the mount points of removable and network media under /media, /run/media
// and /mnt; a network share is reached through its mount point, so there is no "&Network...").
#pragma once
#include "app/kit/AngleEditor.h"
#include "comm/CreationWizard.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace lumlog::app {

class ChannelGrid;

// Where the wizard starts: "File, New" (every page), a network's "New Site..." (the site page on),
// a site's "New LUMLOG..." (the logger page on, for that site).
enum class WizardStart { Root, Site, Logger };

// Asks for a folder in a directory dialog (through UserDialogs::Exec, so tests answer it); empty
// when cancelled. The result ends with '/'.
QString AskFolder(QWidget* parent, const QString& heading, const QString& start);

class WizardDialog : public QDialog {
    Q_OBJECT
  public:
    // current: the open network, or nullptr (then only a new network can be made); siteName: the
    // site a "lumlog" start creates the logger in.
    WizardDialog(WizardStart start, KNetwork* current, const QString& siteName = {},
                 QWidget* parent = nullptr);
    ~WizardDialog() override;

    // The answers as the pages hold them now (complete after "&Finish").
    WizardAnswers Answers() const;
    // The page shown, 0..3.
    int Page() const;
    void Next();
    void Back();

    // The default folders: a new network in the home folder, the configuration files looked for
    // in the home folder.
    static QString DefaultNetworkPath();
    static QString DefaultConfigPath();

    // What "B&rowse..." sets (the folder the user chose) and the scan that follows on page 3.
    void SetNetworkPath(const QString& path);
    void SetConfigPath(const QString& path);
    void ScanConfigPath();

    // The parts, for tests and the screenshot tour.
    QPushButton* BackButton() const { return back_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* FinishButton() const { return finish_; }
    QPushButton* CancelButton() const { return cancel_; }
    QRadioButton* NewNetworkChoice() const { return newNetwork_; }
    QRadioButton* SkipNetworkChoice() const { return skipNetwork_; }
    QLineEdit* NetworkPathEdit() const { return networkPath_; }
    QRadioButton* NewSiteChoice() const { return newSite_; }
    QRadioButton* ExistingSiteChoice() const { return existingSite_; }
    QLineEdit* SiteNameEdit() const { return siteName_; }
    QComboBox* ExistingSiteList() const { return existingSites_; }
    QComboBox* UnitBox() const { return unit_; }
    AngleEditor* LatitudeEditor() const { return latitude_; }
    AngleEditor* LongitudeEditor() const { return longitude_; }
    QLineEdit* LoggerNameEdit() const { return loggerName_; }
    QComboBox* PortBox() const { return port_; }
    QLineEdit* PhoneEdit() const { return phone_; }
    QLineEdit* ConfigPathEdit() const { return configPath_; }
    QListWidget* CalList() const { return calFiles_; }
    QListWidget* SolList() const { return solFiles_; }
    QComboBox* MemoryBox() const { return memory_; }
    QPushButton* ChannelButton() const { return channelButton_; }
    QLabel* ChannelNote() const { return channelNote_; }
    QPlainTextEdit* StatusPanel() const { return status_; }
    QCheckBox* ConnectBox() const { return connect_; }
    // Opens the channel page ("&Channel Profile ...") on the wizard's record.
    void EditChannels();

  private:
    QWidget* BuildNetworkPage();
    QWidget* BuildSitePage();
    QWidget* BuildLoggerPage();
    QWidget* BuildLastPage();
    void ShowPage(int page);
    void BrowseNetwork();
    void BrowseConfig();
    void OnUnitChanged(int unit);
    void OnFileChosen();

    WizardStart start_;
    KNetwork* current_;
    int first_ = 0; // the first page of this run
    ProfileConfig profile_;
    AngleUnit shownUnit_ = AngleUnit::Degrees;
    bool profileIni_ = false;

    QStackedWidget* pages_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // page 1
    QRadioButton* newNetwork_ = nullptr;
    QRadioButton* skipNetwork_ = nullptr;
    QLineEdit* networkPath_ = nullptr;
    QPushButton* browseNetwork_ = nullptr;
    // page 2
    QRadioButton* newSite_ = nullptr;
    QRadioButton* existingSite_ = nullptr;
    QLineEdit* siteName_ = nullptr;
    QComboBox* existingSites_ = nullptr;
    QComboBox* unit_ = nullptr;
    AngleEditor* latitude_ = nullptr;
    AngleEditor* longitude_ = nullptr;
    // page 3
    QLineEdit* loggerName_ = nullptr;
    QComboBox* port_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLabel* phoneLabel_ = nullptr;
    QLineEdit* configPath_ = nullptr;
    QListWidget* calFiles_ = nullptr;
    QListWidget* solFiles_ = nullptr;
    QComboBox* memory_ = nullptr;
    QLabel* channelNote_ = nullptr;
    QPushButton* channelButton_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    // page 4
    QCheckBox* connect_ = nullptr;
};

// The wizard's channel page ("Channel Configuration"): the channel grid with the shadowband
// channels and the six counters, and "UV-SHD/&High Latitude SHD", which is cleared and disabled
// while there are no shadowband channels. Record() is what "OK" returns.
class WizardChannelDialog : public QDialog {
    Q_OBJECT
  public:
    WizardChannelDialog(const ProfileConfig& config, QWidget* parent = nullptr);
    ProfileConfig Record() const;
    ChannelGrid* Grid() const { return grid_; }
    QCheckBox* UvshdBox() const { return uvshd_; }

  private:
    void FollowShadowband();
    ChannelGrid* grid_;
    QCheckBox* uvshd_;
};

} // namespace lumlog::app
