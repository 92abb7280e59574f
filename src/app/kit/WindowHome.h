// The one place where a window asks for another window. A window names what it wants ("open this
// data file", "edit this profile's PEL program", "run this job's Test Run") and the home decides
// where the other window opens; so a window family includes no other family. The desktop's home
// (shell/DesktopHome.h) is installed by the main window; tests install a recording one.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace lumlog {
class KLUMLOG;
class KLUMLOGJob;
class KLUMLOGProfile;
} // namespace lumlog

namespace lumlog::app {

class ProcessingWindow;

// The network's lists whose entries a logger names.
enum class NetworkEntry { CommProfile, PhoneEntry };

class WindowHome {
  public:
    virtual ~WindowHome() = default;

    // --- files ---
    // Opens a data file in a processing window (unpacked); nullptr when it could not be opened.
    virtual ProcessingWindow* OpenDataFile(const QString& path) = 0;
    // Opens a data file, corrects the solar angle (unless the window does it by itself) and shows
    // the calibrated graph, over all days when wholeDays; nullptr when it could not be opened.
    virtual ProcessingWindow* GraphDataFile(const QString& path, bool wholeDays) = 0;
    // Opens any other file, or a folder, with the desktop's default application; returns the
    // failure for the user, or "".
    virtual QString OpenOtherFile(const QString& path, QWidget* parent) = 0;
    // Opens a web address in the desktop's default browser; returns the failure for the user, or "".
    virtual QString OpenAddress(const QString& url, QWidget* parent) = 0;

    // --- a profile's windows ---
    // The single board-layout window.
    virtual void ShowBoard(QWidget* parent) = 0;
    // The PEL program editor on the profile; closed runs once the editor is gone (its changes may
    // be stored in the profile).
    virtual void EditPelProgram(KLUMLOGProfile& profile, QWidget* parent, std::function<void()> closed) = 0;
    // The day-file splitter on files of the profile's folder: the day merge, or, custom, with the
    // parameters asked first; finished runs when the run has ended.
    virtual void SplitMerge(KLUMLOGProfile& profile, const QStringList& files, bool custom, QWidget* parent,
                            std::function<void()> finished) = 0;

    // --- a logger's windows ---
    // True when the logger is shown in an explorer, which opens its profiles and the network's
    // entries (below); without one those commands are disabled.
    virtual bool ReachesInTree(KLUMLOG& logger) = 0;
    // Opens the window of the logger's profile named by its directory name (its node selected);
    // false when the logger has no such profile.
    virtual bool OpenLoggerProfile(KLUMLOG& logger, const QString& name) = 0;
    // Opens the window of the network's entry with this name, or starts the creation of one.
    virtual void OpenNetworkEntry(KLUMLOG& logger, NetworkEntry kind, const QString& name) = 0;
    // The job editor on a loaded job (modal); true when it was accepted.
    virtual bool EditJob(KLUMLOGJob& job, QWidget* parent) = 0;
    // Runs the job at once in the attendant runner window ("Test Run"); false when this program
    // has no runner (the caller says so).
    virtual bool TestRun(KLUMLOGJob& job, QWidget* parent) = 0;
};

// True for the data files a processing window opens (".xmd", ".mtm").
bool IsProcessingFile(const QString& path);

// The home installed now; one that opens nothing when none is.
WindowHome& Home();

// Installs a home for the windows opened from now on, until the scope ends (the one in use before
// is then used again).
class HomeScope {
  public:
    explicit HomeScope(WindowHome& home);
    ~HomeScope();
    HomeScope(const HomeScope&) = delete;
    HomeScope& operator=(const HomeScope&) = delete;

  private:
    WindowHome* home_;
};

} // namespace lumlog::app
