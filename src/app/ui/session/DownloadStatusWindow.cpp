/*
 * Turns a download's progress into label texts and shows them in a non-modal window that deletes
 * itself when closed. The free helpers format counts, percentages and time left; the window keeps
 * the latest progress event in its fields, and a single-shot timer decides when the labels are
 * redrawn. The first event after a quiet period is shown at once and starts the timer; later ones
 * only set pending_, and the timeout shows whatever is pending then. Until Finish sets finished_,
 * Esc and the close box go to RequestCancel instead of closing.
 */
#include "app/ui/session/DownloadStatusWindow.h"

#include "comm/LUMLOGCom.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace lumlog::app {

// The locale is a copy of the default one with OmitGroupSeparator cleared, so the separator
// appears even where the default omits it; an integer gets no decimals, e.g. 1234567 becomes
// "1,234,567" in an English locale.
QString GroupedCount(qint64 n) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

QString BlocksText(qint64 blocks) {
    return QString::number(blocks) + QStringLiteral(" blocks (128 bytes/block)");
}

QString TransferredText(qint64 bytes, qint64 total) {
    // A total of zero or below, such as the window's default of -1, means unknown: only the count
    // is shown.
    if (total <= 0)
        return GroupedCount(bytes) + QStringLiteral(" bytes");
    // The last block is padded to 128 bytes: more than the total is shown as all of it.
    const qint64 percent = bytes >= total ? 100 : bytes * 100 / total;
    // Integer division truncates: 1280 of 4278 gives 128000 / 4278 = 29 %.
    return GroupedCount(bytes) + QStringLiteral(" of ") + GroupedCount(total) +
           QStringLiteral(" bytes (%1 %)").arg(percent);
}

QString TimeLeftText(qint64 bytes, qint64 total, qint64 elapsedMs) {
    if (total <= 0 || bytes <= 0)
        return QStringLiteral("unknown");
    // The elapsed time is scaled by the bytes still to come over the bytes received, then rounded
    // up to whole seconds: 1000 of 4000 bytes after 5000 ms gives 5000 * 3000 / 1000 = 15000 ms,
    // so "15 s".
    const qint64 left = bytes >= total ? 0 : (elapsedMs * (total - bytes) / bytes + 999) / 1000;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (left < 60)
        return QStringLiteral("%1 s").arg(left);
    if (left < 3600)
        return QStringLiteral("%1 min %2 s").arg(left / 60).arg(two(left % 60));
    // Past an hour the seconds are dropped: 4805 s gives 4805 / 3600 = 1 h and 4805 / 60 % 60 = 20
    // min.
    return QStringLiteral("%1 h %2 min").arg(left / 3600).arg(two(left / 60 % 60));
}

DownloadStatusWindow::DownloadStatusWindow(TLUMLOGCom* session, const QString& file, QWidget* parent)
    : QDialog(parent), session_(session), file_(file) {
    // The total is read once here; without a session it stays -1 until SetTotal sets it.
    if (session)
        total_ = session->DownloadExpectedBytes();
    // The timer lives in a shared_ptr captured by the lambda, so it lasts as long as elapsedMs_
    // holds that lambda; SetClock replaces it.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    elapsedMs_ = [started] { return started->elapsed(); };
    setWindowTitle(QStringLiteral("Download Status"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* group = new QGroupBox(QStringLiteral(" Download Status "), this);
    auto* grid = new QGridLayout(group);
    // Each row is a right-aligned caption in column 0 and a selectable value label in column 1,
    // stored through the reference into the member.
    auto addRow = [&](int row, const QString& caption, QLabel*& value) {
        auto* label = new QLabel(caption, group);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value = new QLabel(group);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
    };
    addRow(0, QStringLiteral("File Name:"), fileLabel_);
    addRow(1, QStringLiteral("Data Transferred:"), bytesLabel_);
    addRow(2, QStringLiteral("Blocks Transferred:"), blocksLabel_);
    addRow(3, QStringLiteral("Time Left:"), timeLeftLabel_);
    addRow(4, QStringLiteral("Transfer Status:"), statusLabel_);
    grid->setColumnStretch(1, 1);
    // The file name is shortened to the label; the label itself only needs a sensible width.
    const QFontMetrics fm(fileLabel_->font());
    fileLabel_->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('x')) * 48);
    // With an Ignored horizontal policy a long file name cannot widen the dialog; ElideFile
    // shortens it and the tooltip keeps the full name.
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileLabel_->setToolTip(file_);
    // Sized for the longest status text, so the window does not grow when that status appears.
    statusLabel_->setMinimumWidth(
        fm.horizontalAdvance(QStringLiteral("End of transfer, waiting for confirmation")));

    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &DownloadStatusWindow::RequestCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);

    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetMinimumSize);

    bytesLabel_->setText(TransferredText(0, total_));
    blocksLabel_->setText(BlocksText(0));
    timeLeftLabel_->setText(TimeLeftText(0, total_, 0));
    ElideFile();

    repaint_.setSingleShot(true);
    repaint_.setInterval(kRepaintMs);
    // The timer is single-shot: a timeout with nothing pending does nothing and leaves the timer
    // stopped, so the next event is shown at once.
    connect(&repaint_, &QTimer::timeout, this, [this] {
        if (pending_)
            Apply();
    });
}

void DownloadStatusWindow::Progress(qint64 bytes, qint64 blocks, const QString& status) {
    bytes_ = bytes;
    blocks_ = blocks;
    status_ = status;
    pending_ = true;
    // Events at 0, 30 and 60 ms: the first is applied at once and starts the 100 ms timer, the
    // next two only set pending_, and at 100 ms the 60 ms event is shown, which makes two
    // repaints.
    if (!repaint_.isActive()) {
        // Shown now; events until the timer fires are gathered into one repaint after it.
        Apply();
        repaint_.start();
    }
}

void DownloadStatusWindow::Flush() {
    if (pending_)
        Apply();
}

// The time left is measured at repaint time, not at the time of the event.
void DownloadStatusWindow::Apply() {
    pending_ = false;
    ++repaints_;
    bytesLabel_->setText(TransferredText(bytes_, total_));
    blocksLabel_->setText(BlocksText(blocks_));
    timeLeftLabel_->setText(TimeLeftText(bytes_, total_, elapsedMs_()));
    statusLabel_->setText(status_);
}

void DownloadStatusWindow::ElideFile() {
    // Before the first layout the label may still be narrow; the minimum width keeps the elided
    // text sensible.
    const int width = qMax(fileLabel_->width(), fileLabel_->minimumWidth());
    fileLabel_->setText(QFontMetrics(fileLabel_->font()).elidedText(file_, Qt::ElideMiddle, width));
}

void DownloadStatusWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ElideFile();
}

void DownloadStatusWindow::RequestCancel() {
    // cancelled_ also makes reject ignore a second Esc; the window stays open until Finish. A
    // session already deleted reads null in the QPointer and is skipped.
    cancelled_ = true;
    cancel_->setEnabled(false);
    if (session_)
        session_->CancelDownload();
}

void DownloadStatusWindow::Finish() {
    // finished_ is set before close() so that reject lets the close go through and the window is
    // deleted.
    finished_ = true;
    Flush();
    close();
}

void DownloadStatusWindow::reject() {
    if (finished_)
        QDialog::reject(); // hides it: the close goes through
    else if (!cancelled_)
        RequestCancel();
}

QString DownloadStatusWindow::FileText() const { return fileLabel_->text(); }
QString DownloadStatusWindow::BytesText() const { return bytesLabel_->text(); }
QString DownloadStatusWindow::BlocksLabelText() const { return blocksLabel_->text(); }
QString DownloadStatusWindow::StatusText() const { return statusLabel_->text(); }
QString DownloadStatusWindow::TimeLeftLabelText() const { return timeLeftLabel_->text(); }

} // namespace lumlog::app
