/*
 * Measures this computer's clock against each time server, one server after another. Check reads
 * the synchronisation state through the command runner, sets up one result per server and calls
 * AskNext. Each Finished signal of the one client lands in ServerAnswered. It records an offset or
 * an error, advances next_ and schedules AskNext again. When AskNext finds no server left, Finish
 * shows the advice, enables Check again and emits Checked. Checking() is true while next_ is below
 * the result count, so a Check during a run does nothing.
 */
#include "app/ui/clock/ClockWindow.h"

#include "comm/TimeProtocol.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lumlog::app {

QStringList NetworkTimeServers(int selected, const std::vector<std::string>& servers) {
    QStringList list;
    // Names are trimmed, and empty or repeated names are skipped, so each server appears once.
    auto add = [&](const std::string& s) {
        const QString t = QString::fromStdString(s).trimmed();
        if (!t.isEmpty() && !list.contains(t))
            list << t;
    };
    // selected counts from 1, and 0 or an out-of-range value means no server is put first. For
    // example, selected 2 with {"a", "b"} gives ["b", "a"].
    if (selected >= 1 && selected <= static_cast<int>(servers.size()))
        add(servers[static_cast<size_t>(selected - 1)]);
    for (const std::string& s : servers)
        add(s);
    return list;
}

ClockWindow::ClockWindow(const QStringList& servers, QWidget* parent)
    : QDialog(parent), servers_(servers), run_(SystemCommandRunner()) {
    setObjectName("ClockWindow");
    setWindowTitle("Computer Clock");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("This computer's clock against the network's time servers (Time Protocol):"));
    table_ = new QTableWidget(0, 2);
    table_->setHorizontalHeaderLabels({"Time Server", "Clock Offset"});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setColumnWidth(0, 220);
    // The rows are fixed when the window is built, one per server. Check fills only column 1.
    table_->setRowCount(static_cast<int>(servers_.size()));
    for (int i = 0; i < servers_.size(); ++i) {
        table_->setItem(i, 0, new QTableWidgetItem(servers_[i]));
        table_->setItem(i, 1, new QTableWidgetItem);
    }
    layout->addWidget(table_, 1);
    layout->addWidget(new QLabel("Time synchronisation of this computer:"));
    syncView_ = new QPlainTextEdit;
    syncView_->setReadOnly(true);
    layout->addWidget(syncView_, 1);
    advice_ = new QLabel;
    advice_->setWordWrap(true);
    advice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(advice_);

    auto* buttons = new QDialogButtonBox;
    check_ = buttons->addButton("&Check Again", QDialogButtonBox::ActionRole);
    close_ = buttons->addButton(QDialogButtonBox::Close);
    close_->setDefault(true);
    connect(check_, &QPushButton::clicked, this, &ClockWindow::Check);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 460);
}

ClockWindow::~ClockWindow() = default;

void ClockWindow::Check() {
    if (Checking())
        return;
    check_->setEnabled(false);
    advice_->setText("Checking the clock ...");
    sync_ = ReadTimeSync(run_);
    QStringList lines = sync_.Details;
    // With no service read, the reasons are listed indented under a heading. Otherwise each reason
    // follows the details in parentheses.
    if (sync_.Service.isEmpty())
        lines << "No time synchronisation could be read:";
    for (const QString& why : sync_.Unreadable)
        lines << (sync_.Service.isEmpty() ? "  " : "(") + why + (sync_.Service.isEmpty() ? "" : ")");
    syncView_->setPlainText(lines.join('\n'));

    // One result per server. With no servers, Checking() stays false and AskNext finishes at once.
    results_.assign(static_cast<size_t>(servers_.size()), {});
    for (int i = 0; i < servers_.size(); ++i) {
        results_[static_cast<size_t>(i)].Server = servers_[i];
        table_->item(i, 1)->setText("waiting ...");
    }
    next_ = 0;
    // The client is created and connected only once, so repeated checks do not add further
    // connections to ServerAnswered.
    if (!client_) {
        client_ = new TNetTimeClient(this);
        connect(client_, &TNetTimeClient::Finished, this, &ClockWindow::ServerAnswered);
    }
    AskNext();
}

void ClockWindow::AskNext() {
    if (next_ >= static_cast<int>(results_.size())) {
        Finish();
        return;
    }
    QString host;
    // 37 is the Time Protocol's port, kept when the server text names no port of its own.
    quint16 port = 37;
    SplitTimeServer(servers_[next_], &host, &port);
    table_->item(next_, 1)->setText("Contacting Host: " + host);
    client_->SetTimeoutMs(timeoutMs_);
    // The send time is taken just before Start. ServerAnswered pairs it with the time of receipt
    // in ClockOffsetSeconds.
    sentMs_ = QDateTime::currentMSecsSinceEpoch();
    client_->Start(host, port);
}

void ClockWindow::ServerAnswered() {
    // A Finished signal with no exchange pending is ignored.
    if (next_ >= static_cast<int>(results_.size()))
        return;
    ServerOffset& r = results_[static_cast<size_t>(next_)];
    if (client_->Error() == NetTimeError::None) {
        r.Offset = ClockOffsetSeconds(client_->Seconds1900(), sentMs_, QDateTime::currentMSecsSinceEpoch());
        table_->item(next_, 1)->setText(OffsetText(*r.Offset));
    } else {
        r.Error = client_->ErrorText();
        table_->item(next_, 1)->setText(r.Error);
    }
    ++next_;
    // The next exchange starts once this client has finished reporting.
    QTimer::singleShot(0, this, &ClockWindow::AskNext);
}

void ClockWindow::Finish() {
    // The advice paragraphs are separated by blank lines.
    advice_->setText(ClockAdvice(results_, sync_).join("\n\n"));
    check_->setEnabled(true);
    emit Checked();
}

} // namespace lumlog::app
