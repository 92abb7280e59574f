/*
 * Keeps the desktop's per-user settings in one QSettings object that each instance owns, reading
 * and writing one key per getter and setter. The two recent-file lists share AddToList and
 * RemoveFromList, so both stay newest first, hold each path once and keep at most kMaxRecentFiles
 * entries. The window placement, the tip switches and the last item are stored under the "Window
 * State/" prefix. Writes may stay pending in QSettings until Sync or the object's destruction.
 */
#include "app/config/AppSettings.h"

#include <QFileInfo>

namespace lumlog::app {

namespace {
// The trailing slash puts each key built from this prefix into the "Window State" group.
const char* const kWindowState = "Window State/";
}

// Organisation and application names choose the platform's native store, not an INI file.
AppSettings::AppSettings() : settings_(std::make_unique<QSettings>("LUMLOG", "LUMLOGM")) {}

AppSettings::AppSettings(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString AppSettings::LastNet() const { return settings_->value("LastNet").toString(); }
void AppSettings::SetLastNet(const QString& path) { settings_->setValue("LastNet", path); }

namespace {
const char* const kRecentFiles = "Recent Files";
const char* const kRecentDataFiles = "Recent Data Files";
} // namespace

// Empty paths are ignored. removeAll followed by prepend keeps each path once, with the newest
// first, and trimming from the end drops the oldest. For example, [a,b,c,d] plus c gives
// [c,a,b,d]; then adding e gives [e,c,a,b,d], which is cut to [e,c,a,b].
void AppSettings::AddToList(const char* key, const QString& path) {
    if (path.isEmpty())
        return;
    QStringList list = settings_->value(key).toStringList();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kMaxRecentFiles)
        list.removeLast();
    settings_->setValue(key, list);
}

void AppSettings::RemoveFromList(const char* key, const QString& path) {
    QStringList list = settings_->value(key).toStringList();
    // Writes back only when something was removed, so removing an absent path leaves the store
    // untouched.
    if (list.removeAll(path))
        settings_->setValue(key, list);
}

QStringList AppSettings::RecentFiles() const { return settings_->value(kRecentFiles).toStringList(); }
void AppSettings::AddRecentFile(const QString& path) { AddToList(kRecentFiles, path); }
void AppSettings::RemoveRecentFile(const QString& path) { RemoveFromList(kRecentFiles, path); }

QStringList AppSettings::RecentDataFiles() const { return settings_->value(kRecentDataFiles).toStringList(); }
void AppSettings::AddRecentDataFile(const QString& path) { AddToList(kRecentDataFiles, path); }
void AppSettings::RemoveRecentDataFile(const QString& path) { RemoveFromList(kRecentDataFiles, path); }

std::optional<WindowPlacement> AppSettings::Placement() const {
    // Only "Left" decides whether a placement exists; if the other keys are missing, they read as
    // 0 through toInt.
    if (!settings_->contains(QString(kWindowState) + "Left"))
        return std::nullopt;
    WindowPlacement p;
    auto get = [&](const char* key) { return settings_->value(QString(kWindowState) + key).toInt(); };
    p.normal = QRect(get("Left"), get("Top"), get("Width"), get("Height"));
    p.state = get("WindowState");
    // A stored state outside 0..2 falls back to 0 rather than reaching the window.
    if (p.state < 0 || p.state > 2)
        p.state = 0;
    return p;
}

void AppSettings::SetPlacement(const WindowPlacement& p) {
    settings_->setValue(QString(kWindowState) + "Left", p.normal.left());
    settings_->setValue(QString(kWindowState) + "Top", p.normal.top());
    settings_->setValue(QString(kWindowState) + "Width", p.normal.width());
    settings_->setValue(QString(kWindowState) + "Height", p.normal.height());
    settings_->setValue(QString(kWindowState) + "WindowState", p.state);
}

bool AppSettings::ShowTips() const { return settings_->value(QString(kWindowState) + "Tip", true).toBool(); }
void AppSettings::SetShowTips(bool on) { settings_->setValue(QString(kWindowState) + "Tip", on); }
int AppSettings::NextTip() const { return settings_->value(QString(kWindowState) + "Next Tip", 0).toInt(); }
void AppSettings::SetNextTip(int index) { settings_->setValue(QString(kWindowState) + "Next Tip", index); }

QString AppSettings::LastItem() const {
    return settings_->value(QString(kWindowState) + "Last Item").toString();
}
void AppSettings::SetLastItem(const QString& path) {
    settings_->setValue(QString(kWindowState) + "Last Item", path);
}

bool AppSettings::DebugMode() const {
    // The value is never read: a plain "Debug" key or any key under a "Debug/" group turns the
    // mode on.
    return settings_->contains("Debug") || settings_->childGroups().contains("Debug");
}

void AppSettings::EnsureWindowStateKey() {
    // Writes only when the key is missing, so a stored false from SetShowTips survives start-up.
    if (!settings_->contains(QString(kWindowState) + "Tip"))
        settings_->setValue(QString(kWindowState) + "Tip", true);
}

// QSettings::sync writes pending changes and reads in changes other processes made to the same
// store.
void AppSettings::Sync() { settings_->sync(); }

} // namespace lumlog::app
