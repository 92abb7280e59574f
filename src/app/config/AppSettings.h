// The per-user settings of the desktop in the platform's settings store (QSettings; on Linux
// ~/.config/LUMLOG/LUMLOGM.conf): the last network, the recent networks and data files, the main
// window's placement, the tip-of-the-day switch, the explorer's last selected item and the debug
// switch.
#pragma once
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumlog::app {

struct WindowPlacement {
    QRect normal;  // Left, Top, Width, Height
    int state = 0; // 0 normal, 1 minimised, 2 maximised
};

class AppSettings {
  public:
    static constexpr int kMaxRecentFiles = 4;

    // The user's store (organisation "LUMLOG", application "LUMLOGM").
    AppSettings();
    // A settings file of its own (tests, tools).
    explicit AppSettings(const QString& iniPath);

    QString LastNet() const;
    void SetLastNet(const QString& path);

    QStringList RecentFiles() const;
    // Puts path first (once), keeping at most kMaxRecentFiles entries.
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);

    // The data files (.xmd, .mtm) opened last, newest first ("Recent Data Files"), kept like the
    // recent networks.
    QStringList RecentDataFiles() const;
    void AddRecentDataFile(const QString& path);
    void RemoveRecentDataFile(const QString& path);

    // Absent when no placement was stored: the window then starts maximised.
    std::optional<WindowPlacement> Placement() const;
    void SetPlacement(const WindowPlacement& p);

    bool ShowTips() const; // default true
    void SetShowTips(bool on);
    int NextTip() const;
    void SetNextTip(int index);

    QString LastItem() const; // node texts from the root down, joined with "\"
    void SetLastItem(const QString& path);

    // The debug menu and window are on while a group or key "Debug" exists (set by hand).
    bool DebugMode() const;

    // Makes sure the "Window State" group exists (start-up does this once).
    void EnsureWindowStateKey();
    void Sync();
    QSettings& Store() { return *settings_; }

  private:
    void AddToList(const char* key, const QString& path);
    void RemoveFromList(const char* key, const QString& path);
    std::unique_ptr<QSettings> settings_;
};

} // namespace lumlog::app
