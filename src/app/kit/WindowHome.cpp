#include "app/kit/WindowHome.h"

#include <QFileInfo>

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
    void ShowBoard(QWidget*) override {}
    void EditPelProgram(KLUMLOGProfile&, QWidget*, std::function<void()>) override {}
    void SplitMerge(KLUMLOGProfile&, const QStringList&, bool, QWidget*, std::function<void()>) override {}
    bool ReachesInTree(KLUMLOG&) override { return false; }
    bool OpenLoggerProfile(KLUMLOG&, const QString&) override { return false; }
    void OpenNetworkEntry(KLUMLOG&, NetworkEntry, const QString&) override {}
    bool EditJob(KLUMLOGJob&, QWidget*) override { return false; }
    bool TestRun(KLUMLOGJob&, QWidget*) override { return false; }
};

WindowHome*& Installed() {
    static WindowHome* home = nullptr;
    return home;
}

} // namespace

bool IsProcessingFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "xmd" || suffix == "mtm";
}

WindowHome& Home() {
    static NoWindows none;
    return Installed() ? *Installed() : none;
}

HomeScope::HomeScope(WindowHome& home) : before_(Installed()) { Installed() = &home; }

HomeScope::~HomeScope() { Installed() = before_; }

} // namespace lumlog::app
