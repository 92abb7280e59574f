// DownloadStatusWindow: the "Download Status" window of a running download. It shows the file
// name (shortened in the middle to fit), the bytes and blocks received so far — with the total and
// its percentage and the time left when the status read before the transfer said how much the
// logger holds — and the transfer's status text; "&Cancel" (or closing the window) cancels the
// transfer. Progress arrives often on a fast line, so updates are coalesced: the labels change at
// most every kRepaintMs.
#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace lumlog {
class TLUMLOGCom;
}

namespace lumlog::app {

// "1,234,567": a byte count with thousands separators and no decimals.
QString GroupedCount(qint64 n);
// "12 blocks (128 bytes/block)".
QString BlocksText(qint64 blocks);
// "1,280 bytes", or with a known total (> 0) "1,280 of 4,278 bytes (29 %)".
QString TransferredText(qint64 bytes, qint64 total);
// The time left at the rate so far: "45 s", "2 min 05 s", "1 h 20 min"; "unknown" without a total
// or before the first byte.
QString TimeLeftText(qint64 bytes, qint64 total, qint64 elapsedMs);

class DownloadStatusWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kRepaintMs = 100;

    // session: the downloading session, whose CancelDownload the Cancel button calls and whose
    // DownloadExpectedBytes is the total.
    DownloadStatusWindow(lumlog::TLUMLOGCom* session, const QString& file, QWidget* parent = nullptr);

    // The bytes the logger holds (-1 unknown) and the clock the time left is measured with, in
    // milliseconds since the window opened (tests give their own).
    void SetTotal(qint64 bytes) { total_ = bytes; }
    void SetClock(std::function<qint64()> elapsedMs) { elapsedMs_ = std::move(elapsedMs); }

    // A progress event: remembered at once, shown on the next repaint (the first one at once).
    void Progress(qint64 bytes, qint64 blocks, const QString& status);
    // Shows what is pending now (the last event before the window closes, tests).
    void Flush();
    // The transfer ended: shows what is pending and closes (the window then deletes itself).
    void Finish();

    // What the labels show.
    QString FileText() const;
    QString BytesText() const;
    QString BlocksLabelText() const;
    QString StatusText() const;
    QString TimeLeftLabelText() const;
    QString FullFileName() const { return file_; }
    QPushButton* CancelButton() const { return cancel_; }
    // How many times the labels were updated (tests of the coalescing).
    int Repaints() const { return repaints_; }
    bool CancelRequested() const { return cancelled_; }

  public slots:
    // The Cancel button: asks the session to cancel the transfer. The window closes when the
    // transfer reports its end.
    void RequestCancel();

  protected:
    void reject() override; // Esc and the close box cancel too
    void resizeEvent(QResizeEvent* e) override;

  private:
    void Apply();
    void ElideFile();

    QPointer<lumlog::TLUMLOGCom> session_;
    QString file_;
    QLabel* fileLabel_ = nullptr;
    QLabel* bytesLabel_ = nullptr;
    QLabel* blocksLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* timeLeftLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer repaint_;
    qint64 bytes_ = 0, blocks_ = 0;
    qint64 total_ = -1;
    std::function<qint64()> elapsedMs_;
    QString status_;
    bool pending_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    int repaints_ = 0;
};

} // namespace lumlog::app
