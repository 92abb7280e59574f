// SessionWindow: the MDI child of one logger session. Three pages selected by tabs at the bottom
// ("T&erminal" and the two raw real-time pages), the terminal above a status bar of eight lights
// and the "Raw Real Time Data" label. Choosing a real-time page while real-time data is off reads
// the status first: a halted logger is said and the tab refused, a running one is asked whether to
// switch real-time data on. Closing asks the session first: a busy session refuses, an
// open one asks whether to close, a disconnected one closes without a question.
#pragma once
#include "comm/LUMLOGCom.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QCloseEvent;
class QLabel;
class QTabWidget;

namespace lumlog::app {

class TerminalView;
class DialStatusWindow;
class RealTimeChartPage;
class RealTimeSheetPage;

// One light of the status bar: on, off, or unknown where the line does not report the signal.
class StatusLight : public QWidget {
    Q_OBJECT
  public:
    enum class Level { Off, On, Unknown };
    explicit StatusLight(const QString& caption, QWidget* parent = nullptr);
    void SetLevel(Level level);
    Level GetLevel() const { return level_; }
    QString Caption() const { return caption_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString caption_;
    Level level_ = Level::Off;
};

// While a dial-up session calls, the window shows the dial progress on its terminal (it is the
// session's dial monitor) and hands it on to the "Dial Status" window when it has one; Esc typed in
// the terminal cancels the call, as does that window's Cancel.
class SessionWindow : public QWidget, public TDialMonitor {
    Q_OBJECT
  public:
    // The eight lights in the order of the status bar.
    enum LightId { Break, Cts, Dcd, Dsr, Error, Ring, Rxd, Txd, LightCount };
    static const char* const kLightCaptions[LightCount];

    explicit SessionWindow(QWidget* parent = nullptr);
    ~SessionWindow() override;

    // Shows this session: its terminal output, its keyboard input, its line's signals.
    void Attach(TLUMLOGCom* session);
    // Forgets the session (it is being destroyed): the window then closes without a question.
    void Detach();
    // The session's line is open: the lights follow it from now on.
    void LineOpened();
    TerminalView* Terminal() const { return terminal_; }
    QTabWidget* Tabs() const { return tabs_; }
    RealTimeChartPage* RealTimeChart() const { return chart_; }
    RealTimeSheetPage* RealTimeSheet() const { return sheet_; }
    // The folder that saving a chart picture starts in (the logger's default profile's folder).
    void SetPictureFolder(const QString& folder);
    enum Page { TerminalPage, GraphPage, DataPage };
    StatusLight* Light(LightId id) const { return lights_[static_cast<size_t>(id)]; }
    // The size that shows 60 columns by 25 rows of the terminal.
    QSize PreferredSize() const;

    // The close question of the session. True when the window may close (the answer is
    // remembered, so a later close does not ask again).
    bool QueryClose();
    // Reads the line's signals now (the lights are otherwise polled).
    void PollLights();

    // The dial window of the call being set up (it closes itself when the dial is over).
    void SetDialWindow(DialStatusWindow* dial);
    DialStatusWindow* DialWindow() const;

    // TDialMonitor
    void AddLine(const QString& text) override;
    void AddText(const QString& text) override;
    void WaitAcknowledge(const QString& text) override;
    void CloseWindow() override;

  signals:
    // Right-click on a page; globalPos is where (on the terminal page the desktop opens the
    // logger's pop-up menu there).
    void Activated();
    void ContextMenuAt(const QPoint& globalPos);
    // The window is closing and its session is being ended.
    void Closing();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void Flash(LightId id, int ms);
    void RealTimeChanged(bool on);
    void TabChosen(int index);
    // Selects a page without the questions of a user's choice.
    void ShowPage(int index);

    QPointer<TLUMLOGCom> session_;
    QPointer<DialStatusWindow> dial_;
    QTabWidget* tabs_ = nullptr;
    TerminalView* terminal_ = nullptr;
    std::array<StatusLight*, LightCount> lights_{};
    QLabel* realTimeLabel_ = nullptr;
    RealTimeChartPage* chart_ = nullptr;
    RealTimeSheetPage* sheet_ = nullptr;
    int shownPage_ = TerminalPage;
    bool choosing_ = false; // a page is being selected by the window itself
    bool confirmed_ = false;
    bool lineOpen_ = false;
    QTimer poll_;
    std::array<QElapsedTimer, LightCount> flashUntil_{};
    std::array<int, LightCount> flashMs_{};
};

} // namespace lumlog::app
