// The download operation of the session: "T 1" (buffer) or "T 2" (card), then an XMODEM-checksum
// receive into a file that gets its name only when the transfer is complete.
#include "comm/Download.h"

#include "comm/LUMLOGCom.h"
#include "comm/ReceiveFile.h"
#include "comm/Wait.h"
#include "comm/Xmodem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace lumlog {

QString DownloadFileName(const QString& profileFolder, const QString& filePrefix,
                         const QDateTime& localStart) {
    const QDate d = localStart.date();
    const QTime t = localStart.time();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d-%.2d%.2d%.2d", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    QString folder = profileFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + filePrefix + QString::fromLatin1(stamp) + QStringLiteral(".xmd");
}

QString PartialDownloadName(const QString& file) {
    const int slash = static_cast<int>(file.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(file.lastIndexOf(QLatin1Char('.')));
    if (dot <= slash + 1)
        return file + QStringLiteral("-partial");
    return file.left(dot) + QStringLiteral("-partial") + file.mid(dot);
}

bool TransferEndedEarly(int64_t receivedBytes, int64_t expectedBytes, int64_t toleranceBytes) {
    return expectedBytes >= 0 && receivedBytes + toleranceBytes < expectedBytes;
}

int64_t CardRoundingBytes(int decimals) {
    return static_cast<int64_t>(std::ceil(512.0 / std::pow(10.0, std::clamp(decimals, 0, 6))));
}

namespace {

// "4,278": thousands separated by commas, whatever the locale.
std::string Grouped(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

} // namespace

std::string EarlyEndText(int64_t receivedBytes, int64_t expectedBytes, bool fromCard,
                         const std::string& kept) {
    return Grouped(receivedBytes) + " of the " + Grouped(expectedBytes) + " bytes in the LUMLOG's " +
           (fromCard ? "memory card" : "buffer") + " arrived (" + Grouped(expectedBytes - receivedBytes) +
           " bytes missing).  What arrived is kept in '" + kept + "'; the LUMLOG still holds its data.";
}

namespace {

// The receiver's surroundings in the session: the line, the file and the progress signal.
class SessionHost : public TXmodemHost {
  public:
    SessionHost(TLUMLOGCom& session, TLine& line, TReceiveFile& file)
        : session_(session), line_(line), file_(file) {}
    void SendBytes(const uint8_t* data, size_t n) override {
        line_.Send(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n)));
    }
    bool StoreBlock(const uint8_t* data, size_t n) override { return file_.Write(data, n); }
    void Progress(XmodemProgress kind) override {
        if (rx_)
            emit session_.DownloadProgress(static_cast<int>(kind), rx_->Bytes(), rx_->Blocks(),
                                           QString::fromLatin1(XmodemText(rx_->Code())));
    }
    const TXmodemReceiver* rx_ = nullptr;

  private:
    TLUMLOGCom& session_;
    TLine& line_;
    TReceiveFile& file_;
};

} // namespace

void TLUMLOGCom::RefuseMissingCard() {
    if (!fromCard_ || !status_.CardStatusKnown || status_.CardSizeKB != 0)
        return;
    BeginOperation(QStringLiteral("Download"));
    Fail(kErrNoCard);
    EndOperation();
}

void TLUMLOGCom::Download(const QString& file, bool fromCard, bool transferBuffer) {
    DepthGuard guard(this);
    fromCard_ = fromCard;
    lastCommand_.clear();
    downloadExpected_ = -1;
    downloadCancelled_ = false;
    QByteArray command;
    if (userCommandPending_) {
        // The user typed "T 1" or "T 2": the logger has the command, only its line end is missing.
        userCommandPending_ = false;
    } else {
        if (fromCard) {
            // A logger whose last status reported no card would reject the buffer transfer: that
            // is said as it is, before anything is sent.
            RefuseMissingCard();
            if (transferBuffer && supervisor_) {
                try {
                    Command(QStringLiteral("Download Buffer Transfer"), "M 1\r", true);
                } catch (const LUMLOGError& e) {
                    if (e.Id() != kErrRejected)
                        throw;
                    // Rejected: a logger without a card says so in its status. When that cannot
                    // be read either, the rejection is what is reported.
                    bool statusRead = false;
                    try {
                        GetStatus();
                        statusRead = true;
                    } catch (const LUMLOGError&) {
                    }
                    if (statusRead)
                        RefuseMissingCard();
                    operationName_ = QStringLiteral("Download Buffer Transfer");
                    errorId_ = e.Id();
                    throw;
                }
            }
            command = "T 2";
        } else {
            command = "T 1";
        }
        GetStatus();
        RefuseMissingCard();
        if (!CanDownload(fromCard)) {
            BeginOperation(QStringLiteral("Download"));
            Fail(kErrTooLittleData);
            EndOperation();
        }
        if (!fromCard)
            downloadExpected_ = status_.BufferBytes;
        else if (status_.CardStatusKnown)
            downloadExpected_ = std::llround(double(status_.CardUsedKB) * 1024.0);
    }
    fromCard_ = fromCard;

    BeginOperation(QStringLiteral("Download"));
    const QString gone = QStringLiteral("Unable to remove a trigger because it was already removed.");
    RemoveOrLog(trgUserBuffer_, gone);
    RemoveOrLog(trgUserCard_, gone);
    RemoveOrLog(trgUserInvokedStatus_, gone);
    downloading_ = true;
    downloadCancel_ = false;
    transferText_.clear();
    // From here on the protocol sees the raw data, not the session's triggers.
    if (line_)
        disconnect(line_.get(), &TLine::DataAvailable, this, &TLUMLOGCom::OnData);

    auto restore = [this] {
        downloading_ = false;
        ArmUserTriggers();
        if (line_)
            connect(line_.get(), &TLine::DataAvailable, this, &TLUMLOGCom::OnData, Qt::UniqueConnection);
    };

    TReceiveFile out;
    std::string fileError;
    if (!out.Open(file.toStdString(), &fileError)) {
        transferText_ = QString::fromStdString(fileError);
        Fail(kErrProtocol);
        restore();
        EndOperation();
        return;
    }
    try {
        SendText(command + "\r");
    } catch (...) {
        restore();
        throw;
    }
    lastCommand_ = QString::fromLatin1(command);
    Pause(36);
    emit TerminalActive(false);

    int code = kXmLineDropped;
    int64_t blocks = 0, bytes = 0;
    if (line_ && line_->IsOpen() && state_ == State::Busy) {
        line_->ReadAvailable(); // the command's echo: the sender speaks only after our NAK
        SessionHost host(*this, *line_, out);
        TXmodemReceiver rx(host);
        host.rx_ = &rx;
        QTimer tick;
        tick.setInterval(tickMs_);
        connect(&tick, &QTimer::timeout, this, [&rx] { rx.Tick(); });
        QMetaObject::Connection feed = connect(line_.get(), &TLine::DataAvailable, this, [this, &rx] {
            QByteArray chunk = line_->ReadAvailable();
            rx.Feed(reinterpret_cast<const uint8_t*>(chunk.constData()), static_cast<size_t>(chunk.size()));
        });
        rx.Start();
        tick.start();
        WaitUntil([&] { return rx.Finished() || state_ != State::Busy || downloadCancel_; });
        tick.stop();
        disconnect(feed);
        if (!rx.Finished()) {
            if (downloadCancel_)
                rx.Cancel();
            else
                rx.LineDropped(); // carrier lost or a line error
        }
        code = rx.Code();
        blocks = rx.Blocks();
        bytes = rx.Bytes();
    }
    emit TerminalActive(true);

    // The logger ended the transfer properly but before its first block: it had no data (an empty
    // card, or one that Start has just erased). An empty data file would only stand in the way.
    const bool noData = code == kXmOk && blocks == 0;
    // Less than the status said the source holds: kept under a name that says so, and failed, so
    // that nobody takes it for the whole download (or erases the logger after it).
    const bool shortTransfer = code == kXmOk && !noData &&
                               TransferEndedEarly(bytes, downloadExpected_,
                                                  fromCard ? CardRoundingBytes(status_.CardUsedDecimals) : 0);
    downloadCancelled_ = code == kXmCancelledByUser;
    if (code != kXmOk) {
        out.Discard();
        if (state_ != State::Failed) { // a line failure keeps its own message
            transferText_ = QString::fromLatin1(XmodemText(code)) + QStringLiteral(" (%1)").arg(code);
            Fail(kErrProtocol);
        }
    } else if (noData) {
        out.Discard();
        Fail(kErrNoData);
    } else if (shortTransfer) {
        const QString partial = PartialDownloadName(file);
        out.SetTarget(partial.toStdString());
        if (!out.Commit(&fileError)) {
            transferText_ = QString::fromStdString(fileError);
            Fail(kErrProtocol);
        } else {
            transferText_ = QString::fromStdString(
                EarlyEndText(bytes, downloadExpected_, fromCard, partial.toStdString()));
            Fail(kErrIncomplete);
        }
    } else if (!out.Commit(&fileError)) {
        transferText_ = QString::fromStdString(fileError);
        Fail(kErrProtocol);
    } else {
        lastCommand_ += QStringLiteral("; Ok '") + file + QStringLiteral("' Size=") +
                        QString::number(QFileInfo(file).size()) + QStringLiteral(" bytes");
        state_ = State::Replied;
    }
    // A cancelled or failed transfer may leave a block on its way from the logger. What arrives
    // until the line has been quiet for two seconds (at most 20 seconds) is dropped, and the
    // logger is then brought back to its prompt below, so the next command's reply is not mixed
    // with block data.
    const bool transferFailed =
        code != kXmOk && state_ == State::Failed && line_ && line_->IsOpen() && !lineLost_;
    if (transferFailed) {
        QElapsedTimer quiet, total;
        quiet.start();
        total.start();
        QMetaObject::Connection drain = connect(line_.get(), &TLine::DataAvailable, this, [this, &quiet] {
            if (line_ && !line_->ReadAvailable().isEmpty())
                quiet.restart();
        });
        line_->ReadAvailable();
        PauseMs(364 * tickMs_, [&] {
            return quiet.elapsed() >= 36 * tickMs_ || !line_ || !line_->IsOpen() || lineLost_ ||
                   total.elapsed() >= 364 * tickMs_;
        });
        disconnect(drain);
    }
    restore();
    if ((state_ == State::Replied || noData || transferFailed || shortTransfer) && line_ && line_->IsOpen() &&
        !lineLost_) {
        // Back to the logger's prompt, which is awaited here (a short while at most): a prompt
        // still on its way would end the next command before its reply came. A download that
        // found no data or whose transfer failed stays failed, with its own message.
        const int failedWith = errorId_;
        state_ = State::Busy;
        int16_t prompt = AddTrigger(">", true);
        line_->Send("\r");
        PauseMs(36 * tickMs_, [this] { return state_ != State::Busy; });
        RemoveTrigger(prompt);
        if (state_ == State::Failed) {
            // the line failed meanwhile: its own message
        } else if (noData || transferFailed || shortTransfer) {
            state_ = State::Failed;
            errorId_ = failedWith;
        } else
            state_ = State::Replied; // the file is complete either way
    }
    EndOperation();
}

void TLUMLOGCom::CancelDownload() {
    if (downloading_)
        downloadCancel_ = true;
}

} // namespace lumlog

namespace lumlog {

QString ReceiveData(TLUMLOGCom& session, const ReceiveSettings& settings, const QDateTime& localStart) {
    const QString path = DownloadFileName(settings.ProfileFolder, settings.FilePrefix, localStart);
    session.Download(path, settings.PCMCIASize > 0, settings.TransferBuffer);
    return path;
}

} // namespace lumlog
