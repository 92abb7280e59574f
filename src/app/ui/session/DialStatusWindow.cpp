#include "app/ui/session/DialStatusWindow.h"

#include "comm/Wait.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

namespace lumlog::app {

DialStatusWindow::DialStatusWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Dial Status"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    log_ = new QPlainTextEdit(this);
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setFocusPolicy(Qt::NoFocus);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    ok_ = new QPushButton(QStringLiteral("Ok"), this);
    ok_->hide();
    connect(cancel_, &QPushButton::clicked, this, &DialStatusWindow::PressCancel);
    connect(ok_, &QPushButton::clicked, this, &DialStatusWindow::PressOk);
    // Both buttons share one place: the one shown sits in the middle.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    buttons->addStretch(1);

    auto* top = new QVBoxLayout(this);
    top->addWidget(log_, 1);
    top->addLayout(buttons);
    resize(sizeHint());
}

QSize DialStatusWindow::sizeHint() const {
    // Room for the longest event ("A modem connection was not established ...") on two lines and
    // a dozen lines of a call that is retried.
    const QFontMetrics fm(log_->font());
    const int width =
        fm.horizontalAdvance(QStringLiteral("00:00:00 A modem connection was not established due "
                                            "to no dialtone, no"));
    return QSize(width + 48, fm.lineSpacing() * 12 + cancel_->sizeHint().height() + 48);
}

void DialStatusWindow::AddLine(const QString& text) {
    if (text.isEmpty())
        return;
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")) + text;
    log_->appendPlainText(line);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    emit LineAdded(line);
}

void DialStatusWindow::AddText(const QString& text) {
    QTextCursor c(log_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void DialStatusWindow::WaitAcknowledge(const QString& text) {
    AddLine(text);
    cancel_->hide();
    ok_->show();
    ok_->setDefault(true);
    ok_->setFocus();
    acknowledged_ = false;
    QPointer<DialStatusWindow> self(this);
    // The window may go while waiting (its parent closed): the wait ends then too.
    WaitUntil([self] { return !self || self->acknowledged_; });
}

void DialStatusWindow::CloseWindow() {
    closing_ = true;
    close();
}

QString DialStatusWindow::Text() const { return log_->toPlainText(); }

void DialStatusWindow::PressCancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    emit CancelRequested();
}

void DialStatusWindow::PressOk() { acknowledged_ = true; }

void DialStatusWindow::reject() {
    if (closing_)
        QDialog::reject(); // the dial is over: hides the window, so the close goes through
    else if (ok_->isVisible())
        PressOk();
    else
        PressCancel();
}

void DialStatusWindow::closeEvent(QCloseEvent* e) {
    // Only the end of the dial closes the window; the user ends it with Cancel or Ok.
    if (!closing_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace lumlog::app
