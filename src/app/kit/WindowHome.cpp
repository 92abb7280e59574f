#include "app/kit/WindowHome.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace lumlog::app {

namespace {

// Without a desktop nothing opens: the commands do nothing and say that no runner is there.
class NoWindows final : public WindowHome {
  public:
    ProcessingWindow* OpenDataFile(const QString&) override { return nullptr; }
    ProcessingWindow* GraphDataFile(const QString&, bool) override { return nullptr; }
    QString OpenOtherFile(const QString& path, QWidget*) override {
        return "There is no program here to open \"" + path + "\".";
    }
    QString OpenAddress(const QString& url, QWidget*) override {
        return "There is no program here to open \"" + url + "\".";
    }
    void ShowBoard(QWidget*) override {}
    void EditPelProgram(KLUMLOGProfile&, QWidget*, std::function<void()>) override {}
    void SplitMerge(KLUMLOGProfile&, const QStringList&, bool, QWidget*, std::function<void()>) override {}
    bool ReachesInTree(KLUMLOG&) override { return false; }
    bool OpenLoggerProfile(KLUMLOG&, const QString&) override { return false; }
    void OpenNetworkEntry(KLUMLOG&, NetworkEntry, const QString&) override {}
    bool EditJob(KLUMLOGJob&, QWidget*) override { return false; }
    bool TestRun(KLUMLOGJob&, QWidget*) override { return false; }
};

// The homes installed, the last one in use; a scope that ends takes its own home out wherever it
// stands (main windows need not close in the order they opened).
std::vector<WindowHome*>& Installed() {
    static std::vector<WindowHome*> homes;
    return homes;
}

} // namespace

bool IsProcessingFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "xmd" || suffix == "mtm";
}

WindowHome& Home() {
    static NoWindows none;
    return Installed().empty() ? static_cast<WindowHome&>(none) : *Installed().back();
}

HomeScope::HomeScope(WindowHome& home) : home_(&home) { Installed().push_back(home_); }

HomeScope::~HomeScope() {
    auto& homes = Installed();
    if (auto it = std::find(homes.rbegin(), homes.rend(), home_); it != homes.rend())
        homes.erase(std::next(it).base());
}

} // namespace lumlog::app
