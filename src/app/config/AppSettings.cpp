#include "app/config/AppSettings.h"

#include <QFileInfo>

namespace lumlog::app {

namespace {
const char* const kWindowState = "Window State/";
}

AppSettings::AppSettings() : settings_(std::make_unique<QSettings>("LUMLOG", "LUMLOGM")) {}

AppSettings::AppSettings(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString AppSettings::LastNet() const { return settings_->value("LastNet").toString(); }
void AppSettings::SetLastNet(const QString& path) { settings_->setValue("LastNet", path); }

QStringList AppSettings::RecentFiles() const { return settings_->value("Recent Files").toStringList(); }

void AppSettings::AddRecentFile(const QString& path) {
    if (path.isEmpty())
        return;
    QStringList list = RecentFiles();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kMaxRecentFiles)
        list.removeLast();
    settings_->setValue("Recent Files", list);
}

void AppSettings::RemoveRecentFile(const QString& path) {
    QStringList list = RecentFiles();
    if (list.removeAll(path))
        settings_->setValue("Recent Files", list);
}

std::optional<WindowPlacement> AppSettings::Placement() const {
    if (!settings_->contains(QString(kWindowState) + "Left"))
        return std::nullopt;
    WindowPlacement p;
    auto get = [&](const char* key) { return settings_->value(QString(kWindowState) + key).toInt(); };
    p.normal = QRect(get("Left"), get("Top"), get("Width"), get("Height"));
    p.state = get("WindowState");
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
    return settings_->contains("Debug") || settings_->childGroups().contains("Debug");
}

void AppSettings::EnsureWindowStateKey() {
    if (!settings_->contains(QString(kWindowState) + "Tip"))
        settings_->setValue(QString(kWindowState) + "Tip", true);
}

void AppSettings::Sync() { settings_->sync(); }

} // namespace lumlog::app
