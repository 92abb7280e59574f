// The window of an acquisition profile, "LUMLOG Profile " + its name: what the logger measures (the
// channel grid, the shadowband head, the counters, sampling and system flags), how long its
// memory lasts, the profile's data files with their preview, opening, graphing and merging, the
// web servers that publish it, the unpack factor and the notes.
//
// The acquisition record is frozen while the profile is locked (data files exist, or it is the
// logger's current profile and the logger is not known to be halted); the lock is decided when the
// window opens and on "Refresh". Windows built elsewhere (the board picture, the calibration
// program editor, the split/merge run, the processing window) are asked for through the window
// home (kit/WindowHome.h), so that this window does not depend on them.
#pragma once
#include "app/kit/PropertyWindow.h"
#include "model/AcquisitionProfile.h"
#include "model/ProfileConfig.h"

#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTreeWidget;

namespace lumlog {
class KLUMLOGProfile;
}

namespace lumlog::app {

class ChannelGrid;
class ProfileChecksPage;
class ProfileMemoryPage;
class ProcessingWindow;

// Page indexes of the profile window.
enum class ProfilePage { Channels, Counters, Memory, DataFiles, Web, Advanced, Checks, Notes };

extern const char* const kStopSignText;      // "Only edit the LUMLOG Profile IF and ONLY IF ..."
extern const char* const kUnsavedForPelText; // "Your changes are not saved.  Choose the Apply ..."
extern const char* const kMergeLimitText;    // "There is currently a limit of 1000 files ..."
extern const char* const kUnpackFactorHelp;  // the Memory Allocation Factor's explanation
constexpr int kMaxMergeFiles = 1000;

class ProfileWindow : public PropertyWindow {
    Q_OBJECT
  public:
    // halt: asks the logger with an open session whether it is halted (nullptr: no sessions).
    ProfileWindow(KLUMLOGProfile& profile, LoggerHaltQuery* halt, QWidget* parent = nullptr);
    ~ProfileWindow() override;

    // Opens the window of a profile, or brings its open window forward; on the Data Files page
    // only "Close" is shown.
    static ProfileWindow* Open(KLUMLOGProfile& profile, LoggerHaltQuery* halt, bool dataFilesPage,
                               QWidget* parent = nullptr);

    void ShowPage(ProfilePage page);
    // Loads the profile again and shows it unchanged (after the calibration program editor has
    // stored its record into the profile).
    void Reload();
    // The lock test again ("Refresh").
    void RefreshLock();
    const ProfileLockResult& Lock() const { return lock_; }
    // The record as the controls show it now (not applied).
    ProfileConfig CurrentConfig() const;

    // --- Data Files page ---
    void SelectFileTab(DataFileTab tab);
    DataFileTab FileTab() const;
    void RefreshFiles();
    // Names listed on the current tab, in their order.
    QStringList ListedFiles() const;
    void SelectFiles(const QStringList& names);
    QString PreviewShown() const;
    void OpenSelected();
    // Opens the selected data files and shows their calibrated graphs; the windows opened.
    std::vector<ProcessingWindow*> OpenAndGraph();
    void MergeWithDayFiles();
    void MergeSplit();
    void OpenFolder();

    // Widgets, for tests and screenshots.
    ChannelGrid* Grid() const { return grid_; }
    QLabel* LockLabel() const { return lockText_; }
    QWidget* StopSign() const { return stopSign_; }
    QCheckBox* UvshdBox() const { return uvshd_; }
    QSpinBox* BandOffsetBox() const { return bandOffset_; }
    QComboBox* MotorAngleBox() const { return motorAngle_; }
    QPushButton* BoardButton() const { return boardButton_; }
    QPushButton* PelButton() const { return pelButton_; }
    QSpinBox* SampleEveryBox() const { return sampleEvery_; }
    QSpinBox* AverageEveryBox() const { return averageEvery_; }
    QCheckBox* FlagBox(int i) const { return flags_[i]; } // DisplayAveraged .. RawRealTime, 0..5
    QLineEdit* FilePrefixEdit() const { return filePrefix_; }
    QComboBox* MemorySizeBox() const;
    QSpinBox* DaylightBox() const;
    QLabel* MemoryLabel(const char* name) const; // "shadowband", "allTime", ..., "days", "hours"
    QTabBar* FileTabs() const { return fileTabs_; }
    QTreeWidget* FileList() const { return files_; }
    QPushButton* FileButton(const char* name) const; // "open", "graph", "merge", "split", ...
    QListWidget* WebList() const { return webList_; }
    QSpinBox* UnpackFactorBox() const { return unpackFactor_; }

  protected:
    void Collect() override;
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;
    void RefreshPressed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* BuildChannelPage();
    QWidget* BuildCountersPage();
    QWidget* BuildMemoryPage();
    QWidget* BuildDataFilesPage();
    QWidget* BuildWebPage();
    QWidget* BuildAdvancedPage();
    void Fill() override;
    void ShowLock();
    void ShadowbandChanged(int n, bool byUser);
    void HeadTypeClicked(bool uvshd);
    void MemoryPageShown();
    void FileSelectionChanged();
    void PageChanged(int index);
    QStringList SelectedPaths(bool dataOnly) const;
    bool FocusedIsDataFile() const;
    void SplitMergeSelected(bool custom);

    KLUMLOGProfile& profile_;
    LoggerHaltQuery* halt_;
    ProfileLockResult lock_;
    float siteLatitude_ = 0;
    std::vector<DataFileEntry> allFiles_;

    ChannelGrid* grid_ = nullptr;
    QLabel *lockText_ = nullptr, *lockImage_ = nullptr;
    QWidget* stopSign_ = nullptr;
    QCheckBox* uvshd_ = nullptr;
    QSpinBox* bandOffset_ = nullptr;
    QComboBox* motorAngle_ = nullptr;
    QPushButton *boardButton_ = nullptr, *pelButton_ = nullptr;
    QSpinBox *sampleEvery_ = nullptr, *averageEvery_ = nullptr;
    QCheckBox* flags_[6] = {};
    QLineEdit* filePrefix_ = nullptr;
    ProfileMemoryPage* memoryPage_ = nullptr;
    QWidget* filesPage_ = nullptr;
    ProfileChecksPage* checksPage_ = nullptr;
    QTabBar* fileTabs_ = nullptr;
    QTreeWidget* files_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QListWidget* webList_ = nullptr;
    QSpinBox* unpackFactor_ = nullptr;
};

} // namespace lumlog::app
