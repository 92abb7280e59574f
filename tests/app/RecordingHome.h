// A window home for tests: every request a window makes is written down as one line ("OpenDataFile
// /d/a.xmd") with the parent it named, and nothing opens. It is installed while it lives. A test
// that wants a window to reach the tree or a runner says so (reaches, runs).
#pragma once
#include "app/kit/WindowHome.h"
#include "model/Network.h"

#include <QStringList>

#include <functional>

namespace lumlog::apptest {

class RecordingHome final : public app::WindowHome {
  public:
    RecordingHome() : scope_(*this) {}

    QStringList calls;
    QStringList dataFiles, otherFiles; // the paths of OpenDataFile, of OpenOtherFile
    QStringList addresses;             // the web addresses of OpenAddress
    // OpenAddress's answer when set (e.g. the desktop's own opener on a program of the test's)
    std::function<QString(const QString& url, QWidget* parent)> openAddress;
    QWidget* lastParent = nullptr;
    QString otherFileFailure; // OpenOtherFile's answer
    bool reaches = false;     // ReachesInTree, and OpenLoggerProfile's answer
    bool runs = false;        // TestRun's answer

    app::ProcessingWindow* OpenDataFile(const QString& path) override {
        dataFiles << path;
        return Note("OpenDataFile " + path);
    }
    app::ProcessingWindow* GraphDataFile(const QString& path, bool wholeDays) override {
        return Note(QString("GraphDataFile %1%2").arg(path, wholeDays ? " (all days)" : ""));
    }
    QString OpenOtherFile(const QString& path, QWidget* parent) override {
        otherFiles << path;
        Note("OpenOtherFile " + path, parent);
        return otherFileFailure;
    }
    QString OpenAddress(const QString& url, QWidget* parent) override {
        addresses << url;
        Note("OpenAddress " + url, parent);
        return openAddress ? openAddress(url, parent) : QString();
    }
    void ShowBoard(QWidget* parent) override { Note("ShowBoard", parent); }
    void EditPelProgram(KLUMLOGProfile& profile, QWidget* parent, std::function<void()>) override {
        Note("EditPelProgram " + QString::fromStdString(profile.Directory()), parent);
    }
    void SplitMerge(KLUMLOGProfile& profile, const QStringList& files, bool custom, QWidget* parent,
                    std::function<void()>) override {
        Note(QString("SplitMerge%1 %2: %3")
                 .arg(custom ? " custom" : "", QString::fromStdString(profile.Directory()), files.join(", ")),
             parent);
    }
    bool ReachesInTree(KLUMLOG&) override { return reaches; }
    bool OpenLoggerProfile(KLUMLOG& logger, const QString& name) override {
        Note("OpenLoggerProfile " + QString::fromStdString(logger.DisplayName()) + " " + name);
        return reaches;
    }
    void OpenNetworkEntry(KLUMLOG&, app::NetworkEntry kind, const QString& name) override {
        Note((kind == app::NetworkEntry::CommProfile ? "OpenCommProfile " : "OpenPhoneEntry ") + name);
    }
    bool EditJob(KLUMLOGJob& job, QWidget* parent) override {
        Note("EditJob " + QString::fromStdString(job.Name), parent);
        return false;
    }
    bool TestRun(KLUMLOGJob& job, QWidget* parent) override {
        if (runs)
            Note("TestRun " + QString::fromStdString(job.Name), parent);
        return runs;
    }

  private:
    app::ProcessingWindow* Note(const QString& call, QWidget* parent = nullptr) {
        calls << call;
        lastParent = parent;
        return nullptr;
    }
    app::HomeScope scope_;
};

} // namespace lumlog::apptest
