// StatusWindow: the logger's status ("<session caption> Status"). It shows its own copy of the
// session's status record: identity and firmware, location and clock, the channels and counters
// (the read-only channel grid), sampling, the system flags with "Explain" when the logger reports
// error flags, the use of the 32 KB buffer and of the memory card, and how long the memory lasts.
// "&Refresh" reads the status again; "Refresh every 1 minute" does so on a timer (the button is
// disabled meanwhile) until a refresh fails, which unchecks it and shows the error. The window
// closes with its session and is deleted when closed.
#pragma once
#include "comm/StatusReply.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace lumlog {
class TLUMLOGCom;
}

namespace lumlog::app {

class ChannelGrid;

class StatusWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 60 * 1000;

    // session: the logger's session, whose status the window shows and refreshes. daylightHours:
    // the site's hours of daylight, for the daily amount of data the configuration stores.
    StatusWindow(lumlog::TLUMLOGCom* session, int daylightHours, QWidget* parent = nullptr);

    // Copies the session's status record and shows it.
    void ShowStatus();
    // "&Refresh": reads the status again and shows it. A failure stops the automatic refresh,
    // unchecks its box, enables the button and shows the error; false then.
    bool Refresh();
    // The automatic refresh's interval (tests make it short).
    void SetRefreshIntervalMs(int ms);

    // What the window shows, for tests: the value of a field by its name ("boardId",
    // "systemStatus", "cardSize", "capacity", ...; FieldNames() lists them).
    QString Field(const QString& name) const;
    QStringList FieldNames() const;
    const LUMLOGStatus& Shown() const { return status_; }
    QPushButton* ExplainButton() const { return explain_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* CloseButton() const { return close_; }
    QCheckBox* AutoRefreshBox() const { return autoRefresh_; }
    QLabel* SupervisorLabel() const { return supervisor_; }
    QProgressBar* BufferBar() const { return bufferBar_; }
    QProgressBar* CardBar() const { return cardBar_; }
    QProgressBar* CapacityBar() const { return capacityBar_; }
    ChannelGrid* Grid() const { return grid_; }
    // Refreshes run so far, the automatic ones included (tests).
    int Refreshes() const { return refreshes_; }

  signals:
    // After every refresh, whether it succeeded.
    void Refreshed(bool ok);

  public slots:
    // "Explain": the explanation of the error flags in an error box.
    void Explain();

  private:
    QLabel* AddField(const QString& name, QLabel* label = nullptr);
    void Apply();
    void AutoRefreshToggled(bool on);

    QPointer<lumlog::TLUMLOGCom> session_;
    int daylightHours_;
    LUMLOGStatus status_;
    QString firmwareType_, firmwareAuthor_, firmwareDate_;
    std::map<QString, QLabel*> fields_;
    ChannelGrid* grid_ = nullptr;
    QPushButton* explain_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* close_ = nullptr;
    QCheckBox* autoRefresh_ = nullptr;
    QLabel* supervisor_ = nullptr;
    QProgressBar* bufferBar_ = nullptr;
    QProgressBar* cardBar_ = nullptr;
    QProgressBar* capacityBar_ = nullptr;
    QTimer timer_;
    int refreshes_ = 0;
    bool refreshing_ = false;
};

} // namespace lumlog::app
