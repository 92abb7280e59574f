// The "Dial Status" window end to end: the explorer's connect dials lumlogsim's simulated Hayes
// modem. 5-ms ticks make a redial pause of 1 second last 90 ms.
#include "SessionTestSupport.h"

#include "app/ui/session/DialStatusWindow.h"
#include "app/ui/session/SessionWindow.h"
#include "app/kit/TerminalView.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

const QString kDialFailed = QStringLiteral(
    "A modem connection was not established due to no dialtone, no answer, or some other error");

// A network whose logger reaches the simulator through its modem and the phone-book entry "Lab".
struct DialNetwork : SessionNetwork {
    DialNetwork(const SimProcess& sim, int retries, int retryPause)
        : SessionNetwork(QStringLiteral("Sim modem (%1)").arg(sim.Where())) {
        KPhoneEntry* entry = net.PhoneBook->Add("Lab");
        entry->Number = "5551234";
        entry->Retries = retries;
        entry->RetryPause = retryPause;
        entry->Update();
        logger->PhoneEntry = "Lab";
        logger->Update();
    }
};

// Follows the dial window of a connect: its lines (time stamp stripped, after checking it) and
// what the buttons showed.
struct DialWatch {
    QPointer<DialStatusWindow> window;
    QStringList texts;
    QStringList badStamps;
    QString title;
    QWidget* parent = nullptr;
    bool cancelShownFirst = false, okHiddenFirst = false;
    std::function<void(const QString&)> onLine;

    explicit DialWatch(SessionDesk& desk) {
        QObject::connect(&desk.manager, &SessionManager::DialWindowOpened, [this, &desk](const QString& dir) {
            SessionWindow* sw = desk.manager.Window(dir);
            window = sw ? sw->DialWindow() : nullptr;
            if (!window)
                return;
            title = window->windowTitle();
            parent = window->parentWidget();
            cancelShownFirst = window->CancelButton()->isVisible();
            okHiddenFirst = window->OkButton()->isHidden();
            QObject::connect(window, &DialStatusWindow::LineAdded, [this](const QString& line) {
                static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.+)$"));
                const auto m = stamp.match(line);
                if (!m.hasMatch())
                    badStamps << line;
                texts << (m.hasMatch() ? m.captured(1) : line);
                if (onLine)
                    onLine(texts.last());
            });
        });
    }
    bool Closed() const { return window.isNull() || !window->isVisible(); }
};

QString DialFailure(const SimProcess& sim) {
    return QStringLiteral("LUMLOG.TAPI Dial on %1: Tapi Dial Failure (no dialtone, no answer, busy)")
        .arg(sim.Where());
}

} // namespace

// Busy twice, then the call connects: every event is a time-stamped line of the window (and of
// the terminal), the window closes by itself and the session signs on.
TEST(DialWindow, BusyTwiceThenConnected) {
    SimProcess sim({"--modem", "--fault", "modem-busy=2"});
    ASSERT_FALSE(sim.Where().isEmpty());
    DialNetwork n(sim, 3, 1);
    SessionDesk desk;
    DialWatch watch(desk);
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
        << desk.dialogs().Texts().join('|').toStdString();
    const QString dir = n.LoggerDir();

    EXPECT_EQ(watch.title, QStringLiteral("Dial Status"));
    EXPECT_EQ(watch.parent, desk.area.window()); // above the main window
    EXPECT_TRUE(watch.cancelShownFirst);
    EXPECT_TRUE(watch.okHiddenFirst);
    const QStringList busyAttempt{QStringLiteral("Call was started"), QStringLiteral("Dialing..."),
                                  QStringLiteral("The called number was busy"),
                                  QStringLiteral("Call was finished")};
    const QStringList connected{QStringLiteral("Call was started"), QStringLiteral("Dialing..."),
                                QStringLiteral("Successful modem connection (9600) bps")};
    EXPECT_EQ(watch.texts, busyAttempt + busyAttempt + connected) << watch.texts.join('|').toStdString();
    EXPECT_EQ(watch.badStamps, QStringList{});
    EXPECT_TRUE(watch.Closed());
    EXPECT_EQ(desk.manager.State(dir), SessionState::Connected);
    EXPECT_TRUE(desk.dialogs().Texts().isEmpty()) << desk.dialogs().Texts().join('|').toStdString();

    // The terminal shows the progress too.
    const QString screen = desk.manager.Window(dir)->Terminal()->ScreenText();
    EXPECT_EQ(screen.count(QStringLiteral("The called number was busy")), 2) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QStringLiteral("Successful modem connection (9600) bps")));
    const std::string log = n.LogText();
    EXPECT_NE(log.find("Waiting 1 seconds before redial"), std::string::npos);
    EXPECT_NE(log.find("Attempt #3"), std::string::npos);
}

// Every attempt fails: Ok takes Cancel's place and the connect waits for it, then fails.
TEST(DialWindow, AttemptsUsedUpOkReplacesCancel) {
    SimProcess sim({"--modem", "--fault", "modem-no-answer"});
    ASSERT_FALSE(sim.Where().isEmpty());
    DialNetwork n(sim, 2, 1);
    SessionDesk desk;
    DialWatch watch(desk);
    bool okInPlace = false, wasWaiting = false;
    watch.onLine = [&](const QString& text) {
        if (text != QLatin1String("Number of retries exceeded.  Please acknowledge."))
            return;
        QTimer::singleShot(50, [&] {
            // The connect is still waiting, with only Ok to press.
            okInPlace = watch.window && watch.window->OkButton()->isVisible() &&
                        watch.window->CancelButton()->isHidden() &&
                        watch.window->focusWidget() == watch.window->OkButton(); // (active or not)
            wasWaiting = desk.manager.State(n.LoggerDir()) == SessionState::Connecting;
            if (watch.window)
                watch.window->OkButton()->click();
        });
    };
    EXPECT_FALSE(desk.manager.Connect(n.net, *n.site, *n.logger));
    EXPECT_TRUE(okInPlace);
    EXPECT_TRUE(wasWaiting);
    EXPECT_EQ(watch.texts.count(kDialFailed), 2) << watch.texts.join('|').toStdString();
    EXPECT_EQ(watch.texts.last(), QStringLiteral("Number of retries exceeded.  Please acknowledge."));
    EXPECT_EQ(watch.badStamps, QStringList{});
    EXPECT_TRUE(watch.Closed());
    EXPECT_EQ(desk.dialogs().Texts(), QStringList{DialFailure(sim)});
    EXPECT_EQ(desk.manager.State(n.LoggerDir()), SessionState::None);
}

// Cancel while dialing, from the window or with Esc in the terminal: the modem's answer to the
// cancel is shown, the loop stops at once, Cancel cannot be pressed twice and no acknowledgement
// is asked.
TEST(DialWindow, CancelAcknowledged) {
    for (const bool escInTerminal : {false, true}) {
        SCOPED_TRACE(escInTerminal ? "Esc in the terminal" : "Cancel button");
        SimProcess sim({"--modem", "--fault", "modem-no-answer"});
        ASSERT_FALSE(sim.Where().isEmpty());
        DialNetwork n(sim, 5, 1);
        SessionDesk desk;
        DialWatch watch(desk);
        bool cancelDisabled = false;
        watch.onLine = [&](const QString& text) {
            if (text != QLatin1String("Dialing..."))
                return;
            QTimer::singleShot(0, [&] {
                if (!watch.window || watch.window->Cancelled())
                    return;
                if (escInTerminal)
                    QTest::keyClick(desk.manager.Window(n.LoggerDir())->Terminal(), Qt::Key_Escape);
                else
                    watch.window->CancelButton()->click();
                cancelDisabled = !watch.window->CancelButton()->isEnabled();
            });
        };
        EXPECT_FALSE(desk.manager.Connect(n.net, *n.site, *n.logger));
        EXPECT_TRUE(cancelDisabled);
        EXPECT_EQ(watch.texts,
                  (QStringList{QStringLiteral("Call was started"), QStringLiteral("Dialing..."),
                               QStringLiteral("Call was cancelled"), QStringLiteral("Call was finished"),
                               QStringLiteral("TAPI acknowledged Cancel (Yes)"),
                               QStringLiteral("User cancelled call - please wait")}))
            << watch.texts.join('|').toStdString();
        EXPECT_TRUE(watch.Closed());
        EXPECT_EQ(desk.dialogs().Texts(), QStringList{DialFailure(sim)});
        EXPECT_EQ(n.LogText().find("Attempt #2"), std::string::npos);
    }
}
