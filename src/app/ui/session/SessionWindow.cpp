/*
 * Builds and drives the window of one logger session: a tab widget with a terminal page above a
 * bar of eight status lights, and two raw real-time pages. Attach wires the session's terminal
 * output, keyboard input and real-time signals to the widgets. LineOpened hooks the line's data
 * and error signals to short light flashes, and a 100 ms timer runs PollLights to turn those off
 * again and to read the modem signals. Choosing a real-time tab by hand reads the logger status
 * and may ask to switch real-time data on, while ShowPage changes tabs without those questions.
 * Closing runs QueryClose, then Detach, then ends the session.
 */
#include "app/ui/session/SessionWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ChartView.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/session/DialStatusWindow.h"
#include "app/ui/session/RealTimePages.h"
#include "app/kit/TerminalView.h"
#include "comm/LUMLOGCom.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {

// A line of the dial progress on the terminal: a new line, the time, a blank and the text.
QString DialLine(const QString& text) {
    // Example: at 14:05:09 with text "Dialing" the terminal receives CR LF, "14:05:09 " and
    // "Dialing", so each progress line starts on a new terminal line.
    return QStringLiteral("\r\n") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")) + text;
}
const QString kHalted =
    QStringLiteral("The LUMLOG is halted.  You should login, and check the status/error condition or start "
                   "the data logger.");
const QString kEnableQuestion = QStringLiteral("Would you like to enable Raw Real Time Data Collection?");
} // namespace

// ------------------------------------------------------------------ lights

StatusLight::StatusLight(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    // With a fixed size policy each light keeps its sizeHint, and the stretch in the bar takes the
    // spare width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This call sets the first tooltip; relying on the Off default of level_ would leave none,
    // since SetLevel only returns early once a tooltip exists.
    SetLevel(Level::Off);
}

void StatusLight::SetLevel(Level level) {
    // Skips the tooltip and repaint when the level has not changed, which matters because
    // PollLights sets every light every 100 ms.
    if (level == level_ && !toolTip().isEmpty())
        return;
    level_ = level;
    setToolTip(caption_ + (level == Level::On    ? QStringLiteral(": on")
                           : level == Level::Off ? QStringLiteral(": off")
                                                 : QStringLiteral(": not reported by this line")));
    update();
}

QSize StatusLight::sizeHint() const {
    QFontMetrics m(font());
    // Width is the lamp area (font height plus 4), the caption's advance and 6 pixels of padding;
    // height is font height plus 4. Example: font height 16 and caption advance 30 give 56 by 20.
    return QSize(m.height() + 4 + m.horizontalAdvance(caption_) + 6, m.height() + 4);
}

void StatusLight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFontMetrics m(font());
    // The lamp diameter is 4 pixels less than the font height; it sits 2 pixels from the left
    // edge, centred vertically.
    int d = m.height() - 4;
    QRectF lamp(2, (height() - d) / 2.0, d, d);
    // Unknown fills the lamp with the window background, so only its dotted outline and the greyed
    // caption show.
    QColor fill = level_ == Level::On    ? QColor(40, 200, 60)
                  : level_ == Level::Off ? QColor(70, 40, 40)
                                         : palette().window().color();
    p.setPen(QPen(palette().windowText().color(), 1, level_ == Level::Unknown ? Qt::DotLine : Qt::SolidLine));
    p.setBrush(fill);
    p.drawEllipse(lamp);
    p.setPen(level_ == Level::Unknown ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                      : palette().windowText().color());
    // The caption starts 4 pixels right of the lamp and takes the rest of the width.
    p.drawText(QRectF(lamp.right() + 4, 0, width() - lamp.right() - 4, height()),
               Qt::AlignVCenter | Qt::AlignLeft, caption_);
}

// ------------------------------------------------------------------ window

const char* const SessionWindow::kLightCaptions[LightCount] = {"Break", "CTS",  "DCD", "DSR",
                                                               "Error", "Ring", "RXD", "TXD"};

SessionWindow::SessionWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);

    auto* terminalPage = new QWidget;
    auto* pageLayout = new QVBoxLayout(terminalPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(2);
    terminal_ = new TerminalView(terminalPage);
    pageLayout->addWidget(terminal_, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 2);
    bar->setSpacing(6);
    // Lights are created in LightId order, so an index into lights_ is both the enum value and the
    // index into kLightCaptions.
    for (int i = 0; i < LightCount; ++i) {
        lights_[static_cast<size_t>(i)] =
            new StatusLight(QString::fromLatin1(kLightCaptions[i]), terminalPage);
        bar->addWidget(lights_[static_cast<size_t>(i)]);
    }
    bar->addStretch(1);
    realTimeLabel_ = new QLabel(QStringLiteral("Raw Real Time Data"), terminalPage);
    // Stays disabled until RealTimeChanged reports real-time data on.
    realTimeLabel_->setEnabled(false);
    bar->addWidget(realTimeLabel_);
    pageLayout->addLayout(bar);

    tabs_->addTab(terminalPage, QStringLiteral("T&erminal"));
    chart_ = new RealTimeChartPage;
    chart_->setObjectName(QStringLiteral("RTChart"));
    sheet_ = new RealTimeSheetPage;
    sheet_->setObjectName(QStringLiteral("RTDatasheet"));
    tabs_->addTab(chart_, QStringLiteral("Raw Real Time &Graph"));
    tabs_->addTab(sheet_, QStringLiteral("Raw Real Time &Data"));
    // The Page enum relies on this addTab order: terminal 0, graph 1, data 2.
    tabs_->setCurrentIndex(TerminalPage);
    // TabChosen sees every tab change; ShowPage sets choosing_ so its own changes are ignored
    // there.
    connect(tabs_, &QTabWidget::currentChanged, this, &SessionWindow::TabChosen);
    // A zenith angle chosen on the chart is passed on to the data sheet.
    connect(chart_, &RealTimeChartPage::ZenithAngleChanged, sheet_, &RealTimeSheetPage::SetZenithAngle);
    // Right-clicks on the real-time pages select the logger too.
    connect(chart_->View(), &ChartView::ContextMenuAt, this, &SessionWindow::Activated);
    connect(sheet_->Table(), &QWidget::customContextMenuRequested, this, &SessionWindow::Activated);
    layout->addWidget(tabs_);
    // Focusing the window hands the keyboard to the terminal.
    setFocusProxy(terminal_);

    // A right-click on the terminal first selects the logger, then asks for its pop-up menu at the
    // given position.
    connect(terminal_, &TerminalView::ContextMenuAt, this, [this](const QPoint& pos) {
        emit Activated();
        emit ContextMenuAt(pos);
    });
    // The timer is started only by LineOpened and stopped by Detach.
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &SessionWindow::PollLights);
}

SessionWindow::~SessionWindow() = default;

QSize SessionWindow::PreferredSize() const {
    // Terminal area for 60 columns by 25 rows; the extra height covers the tab bar, the light bar
    // and 8 pixels of spacing.
    QSize t = terminal_->SizeFor(60, 25);
    int extra = tabs_->tabBar()->sizeHint().height() + lights_[0]->sizeHint().height() + 8;
    int bar = realTimeLabel_->parentWidget()->layout()->sizeHint().width();
    // Never smaller than 498 by 347; the width also covers the whole light bar with its label.
    return QSize(std::max({498, t.width(), bar}), std::max(347, t.height() + extra));
}

void SessionWindow::Attach(TLUMLOGCom* session) {
    // session_ is a QPointer, so it reads as null once the session object is destroyed, which
    // every use below checks.
    session_ = session;
    terminal_->SetActive(true); // a window taken over from an ended session may have been mid-transfer
    connect(session, &TLUMLOGCom::TerminalOutput, terminal_, &TerminalView::Feed);
    // The session is the context of this connection, so it disappears with the session; after
    // Detach the lambda returns at once because session_ is null.
    connect(terminal_, &TerminalView::Typed, session, [this](const QByteArray& bytes) {
        if (!session_)
            return;
        if (session_->Dialed() && !session_->Connected() && session_->GetState() == TLUMLOGCom::State::Busy) {
            // The call is still being set up: Esc cancels it, other keys go nowhere.
            if (bytes == "\x1b") {
                if (dial_)
                    dial_->CancelButton()->click(); // the dial window's Cancel, pressed once
                else
                    session_->CancelDial();
            }
            return;
        }
        // Outside the call set-up every key goes to the session.
        session_->TerminalInput(bytes);
    });
    connect(session, &TLUMLOGCom::TerminalActive, terminal_, &TerminalView::SetActive);
    connect(session, &TLUMLOGCom::RealTimeChanged, this, &SessionWindow::RealTimeChanged);
    connect(session, &TLUMLOGCom::RealTimeStored, this, [this] {
        chart_->Stored();
        sheet_->Stored();
    });
    chart_->NewSession(); // the colours start again at red
    // Brings the pages in line with the current mode, so a session already in real-time mode opens
    // on the graph page.
    RealTimeChanged(session->RealTimeOn());
}

void SessionWindow::SetPictureFolder(const QString& folder) { chart_->SetPictureFolder(folder); }

void SessionWindow::ShowPage(int index) {
    // currentChanged calls TabChosen within setCurrentIndex, so choosing_ must be set around it;
    // shownPage_ is updated here because TabChosen returns early.
    choosing_ = true;
    tabs_->setCurrentIndex(index);
    shownPage_ = index;
    choosing_ = false;
}

void SessionWindow::RealTimeChanged(bool on) {
    realTimeLabel_->setEnabled(on);
    // Keyboard input on the terminal is off while real-time data is on.
    terminal_->SetActive(!on);
    if (on && session_) {
        const LUMLOGStatus& st = session_->Status();
        // Example: caption "Site A", board "B1" and head "H2" give the chart title "Site A (Board
        // ID: B1 Head ID: H2)".
        chart_->Start(&session_->RealTimeData(), session_->Caption() + QStringLiteral(" (Board ID: ") +
                                                     QString::fromStdString(st.BoardId) +
                                                     QStringLiteral(" Head ID: ") +
                                                     QString::fromStdString(st.HeadId) + QStringLiteral(")"));
        sheet_->Start(&session_->RealTimeData());
        // Only a switch from the terminal moves to the graph; a real-time page already shown
        // stays.
        if (tabs_->currentIndex() == TerminalPage)
            ShowPage(GraphPage);
    } else {
        // The data go with the mode (the buffer is freed right after this): the pages forget them.
        chart_->Stop();
        sheet_->Stop();
        // With real-time data off every non-terminal page goes back to the terminal.
        if (tabs_->currentIndex() != TerminalPage)
            ShowPage(TerminalPage);
    }
}

void SessionWindow::TabChosen(int index) {
    if (choosing_)
        return;
    // previous is the page to fall back to when reading the status fails.
    const int previous = shownPage_;
    shownPage_ = index;
    // No status read and no question for the terminal page, a missing or closed session, a lost
    // line, or when real-time data is already on.
    if (index == TerminalPage || !session_ || session_->RealTimeOn() || !session_->SessionOpen() ||
        session_->LineLost())
        return; // without a live session the pages show without data
    // A guarded copy is checked after each blocking step, because the session may be destroyed
    // while the status is read or a dialog is open.
    QPointer<TLUMLOGCom> s = session_;
    bool halted = false;
    try {
        BusyScope busy(QStringLiteral("Reading the status of %1 . . .").arg(s->Caption()));
        s->GetStatus();
        halted = s && (s->Status().SystemFlags & kFlagHalted);
    } catch (const LUMLOGError& err) {
        Dialogs().Error(this, kAppCaption, QString::fromStdString(err.what()));
        // Falls back unless real-time data came on meanwhile. Example: terminal (0) to graph (1)
        // fails, so the terminal returns; if previous equals index the terminal is shown.
        if (!s || !s->RealTimeOn())
            ShowPage(previous == index ? TerminalPage : previous);
        return;
    }
    // Stops when the session is gone or another session was attached during the status read.
    if (!s || s != session_)
        return;
    if (halted) {
        Dialogs().Info(this, kAppCaption, kHalted);
        ShowPage(TerminalPage);
        return;
    }
    if (!Dialogs().YesNo(this, kAppCaption, kEnableQuestion))
        return; // the chosen page, without data
    try {
        BusyScope busy(QStringLiteral("Starting raw real-time data on %1 . . .").arg(s->Caption()));
        s->RawRealTime(true); // also reports the session as activated
    } catch (const LUMLOGError& err) {
        Dialogs().Error(this, kAppCaption, QString::fromStdString(err.what()));
        return;
    }
    // Shows the chosen page only when real-time data actually came on; ShowPage also records it in
    // shownPage_.
    if (s && s->RealTimeOn())
        ShowPage(index);
}

void SessionWindow::Detach() {
    // The dial window is closed before the session is dropped.
    CloseWindow();
    if (session_) {
        session_->SetDialMonitor(nullptr);
        // The lambda connections made in Attach with this as context go too; the keyboard
        // connection has the session as context and stays, but does nothing once session_ is null.
        disconnect(session_, nullptr, this, nullptr);
        disconnect(session_, nullptr, terminal_, nullptr);
        chart_->Stop();
        sheet_->Stop();
        realTimeLabel_->setEnabled(false);
        // The flash lambdas of LineOpened have this as context and are removed here.
        if (session_->Line())
            disconnect(session_->Line(), nullptr, this, nullptr);
    }
    session_ = nullptr;
    poll_.stop();
    // With no session the line counts as closed, so all eight lights go off.
    PollLights();
}

void SessionWindow::LineOpened() {
    if (!session_ || !session_->Line())
        return;
    TLine* line = session_->Line();
    // Received and sent data flash Rxd and Txd for 150 ms.
    connect(line, &TLine::DataAvailable, this, [this] { Flash(Rxd, 150); });
    connect(line, &TLine::DataSent, this, [this] { Flash(Txd, 150); });
    // A line error with code 101 lights Break, any other code lights Error, each for one second.
    connect(line, &TLine::LineError, this, [this](int code) { Flash(code == 101 ? Break : Error, 1000); });
    lineOpen_ = true;
    poll_.start();
    PollLights();
}

void SessionWindow::Flash(LightId id, int ms) {
    // Restarts the flash clock; PollLights keeps the light on while elapsed time is below
    // flashMs_. Example: a 150 ms flash is still on at a 100 ms poll and off at the next.
    flashUntil_[static_cast<size_t>(id)].start();
    flashMs_[static_cast<size_t>(id)] = ms;
    Light(id)->SetLevel(StatusLight::Level::On);
}

void SessionWindow::PollLights() {
    TLine* line = session_ ? session_->Line() : nullptr;
    bool open = line && line->IsOpen();
    // A light never flashed has an invalid timer and stays off; a closed line turns every flash
    // off.
    for (LightId id : {Break, Error, Rxd, Txd}) {
        auto& t = flashUntil_[static_cast<size_t>(id)];
        bool on = open && t.isValid() && t.elapsed() < flashMs_[static_cast<size_t>(id)];
        Light(id)->SetLevel(on ? StatusLight::Level::On : StatusLight::Level::Off);
    }
    if (!open) {
        for (LightId id : {Cts, Dcd, Dsr, Ring})
            Light(id)->SetLevel(StatusLight::Level::Off);
        return;
    }
    // Carrier comes from its own call, so DCD is reported even when ModemStatus fails.
    Light(Dcd)->SetLevel(line->CarrierPresent() ? StatusLight::Level::On : StatusLight::Level::Off);
    TLine::ModemLines m;
    if (line->ModemStatus(&m)) {
        auto level = [](bool on) { return on ? StatusLight::Level::On : StatusLight::Level::Off; };
        Light(Cts)->SetLevel(level(m.Cts));
        Light(Dsr)->SetLevel(level(m.Dsr));
        Light(Ring)->SetLevel(level(m.Ring));
    } else {
        // The line could not report these signals, so the lights show Unknown rather than Off.
        for (LightId id : {Cts, Dsr, Ring})
            Light(id)->SetLevel(StatusLight::Level::Unknown);
    }
}

void SessionWindow::AddLine(const QString& text) {
    // Empty text adds nothing, neither to the terminal nor to the dial window.
    if (text.isEmpty())
        return;
    terminal_->Write(DialLine(text));
    if (dial_)
        dial_->AddLine(text);
}

void SessionWindow::AddText(const QString& text) {
    // Raw text goes to the terminal without the time prefix of DialLine.
    terminal_->Write(text);
    if (dial_)
        dial_->AddText(text);
}

void SessionWindow::WaitAcknowledge(const QString& text) {
    if (dial_) {
        // Empty text writes nothing on the terminal but the dial window still waits for Ok.
        if (!text.isEmpty())
            terminal_->Write(DialLine(text));
        dial_->WaitAcknowledge(text); // adds the line itself, then offers Ok
        return;
    }
    // Without a dial window the line goes on the terminal and a message box takes the
    // acknowledgement.
    AddLine(text);
    Dialogs().Message(this, BoxKind::Information, kAppCaption, text);
}

void SessionWindow::SetDialWindow(DialStatusWindow* dial) {
    // dial_ is a QPointer and reads as null once that window is destroyed.
    dial_ = dial;
    if (!dial)
        return;
    connect(dial, &DialStatusWindow::CancelRequested, this, [this] {
        // Cancel only acts while a dialed call is not yet connected.
        if (session_ && session_->Dialed() && !session_->Connected())
            session_->CancelDial();
    });
}

DialStatusWindow* SessionWindow::DialWindow() const { return dial_; }

void SessionWindow::CloseWindow() {
    if (DialStatusWindow* dial = dial_) {
        // dial_ is cleared before the dial window closes, so a call reaching this window again
        // during that close finds no dial window.
        dial_ = nullptr;
        dial->CloseWindow();
    }
}

bool SessionWindow::QueryClose() {
    // An earlier yes or a detached session closes without asking again.
    if (confirmed_ || !session_)
        return true;
    QString text;
    switch (session_->CloseQuery(&text)) {
    case TLUMLOGCom::CloseAnswer::Refuse:
        Dialogs().Message(this, BoxKind::Warning, kAppCaption, text);
        return false;
    case TLUMLOGCom::CloseAnswer::Ask:
        if (!Dialogs().YesNo(this, kAppCaption, text))
            return false;
        break;
    case TLUMLOGCom::CloseAnswer::Close: break;
    }
    // Remembered so a later closeEvent closes without a question.
    confirmed_ = true;
    return true;
}

void SessionWindow::closeEvent(QCloseEvent* e) {
    if (!QueryClose()) {
        e->ignore();
        return;
    }
    emit Closing();
    // Detach clears session_, so the session is kept here to be ended after it.
    QPointer<TLUMLOGCom> session = session_;
    Detach();
    // The session ends only after Detach, so the window no longer receives its signals while it
    // closes.
    if (session)
        session->CloseSession();
    e->accept();
}

void SessionWindow::contextMenuEvent(QContextMenuEvent* e) {
    // Right-clicks on the raw real-time pages select the logger; the terminal reports its own.
    emit Activated();
    e->accept();
}

} // namespace lumlog::app
