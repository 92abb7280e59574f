#include "app/ui/session/DownloadStatusWindow.h"

#include "comm/LUMLOGCom.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumlog::app {

QString GroupedCount(qint64 n) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

QString BlocksText(qint64 blocks) {
    return QString::number(blocks) + QStringLiteral(" blocks (128 bytes/block)");
}

DownloadStatusWindow::DownloadStatusWindow(TLUMLOGCom* session, const QString& file, QWidget* parent)
    : QDialog(parent), session_(session), file_(file) {
    setWindowTitle(QStringLiteral("Download Status"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* group = new QGroupBox(QStringLiteral(" Download Status "), this);
    auto* grid = new QGridLayout(group);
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
    addRow(3, QStringLiteral("Transfer Status:"), statusLabel_);
    grid->setColumnStretch(1, 1);
    // The file name is shortened to the label; the label itself only needs a sensible width.
    const QFontMetrics fm(fileLabel_->font());
    fileLabel_->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('x')) * 48);
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileLabel_->setToolTip(file_);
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

    bytesLabel_->setText(GroupedCount(0) + QStringLiteral(" bytes"));
    blocksLabel_->setText(BlocksText(0));
    ElideFile();

    repaint_.setSingleShot(true);
    repaint_.setInterval(kRepaintMs);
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

void DownloadStatusWindow::Apply() {
    pending_ = false;
    ++repaints_;
    bytesLabel_->setText(GroupedCount(bytes_) + QStringLiteral(" bytes"));
    blocksLabel_->setText(BlocksText(blocks_));
    statusLabel_->setText(status_);
}

void DownloadStatusWindow::ElideFile() {
    const int width = qMax(fileLabel_->width(), fileLabel_->minimumWidth());
    fileLabel_->setText(QFontMetrics(fileLabel_->font()).elidedText(file_, Qt::ElideMiddle, width));
}

void DownloadStatusWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ElideFile();
}

void DownloadStatusWindow::RequestCancel() {
    cancelled_ = true;
    cancel_->setEnabled(false);
    if (session_)
        session_->CancelDownload();
}

void DownloadStatusWindow::Finish() {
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

} // namespace lumlog::app
