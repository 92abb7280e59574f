// Dial-up over a Hayes-compatible modem on a serial line: reset ("ATZ"), dial ("ATDT number"),
// and the modem's result codes mapped to the call events the session logs (call started,
// dialing, connected, busy, dial failed, cancelled, dropped, call finished).
#pragma once
#include "comm/Line.h"

#include <QObject>
#include <QTimer>

namespace lumlog {

// The modem of a dial-up line, from the communication profile.
struct ModemSettings {
    QString Init = QStringLiteral("ATZ"); // sent before every call; the modem answers OK
    QString DialPrefix;                   // dialled before the number ("9," for an outside line)
    bool Pulse = false;                   // ATDP instead of ATDT
    int CarrierWait = 60;                 // seconds from the dial command to CONNECT
};

// The command lines the dialer sends, CR included. Only printable characters reach the modem (a
// line end in a setting or a number would end the command early and start another); an empty
// initialisation is "ATZ", and one without "AT" in front gets it.
QByteArray ModemInitCommand(const ModemSettings& modem);
QByteArray ModemDialCommand(const ModemSettings& modem, const QString& number);

class THayesDialer : public QObject {
    Q_OBJECT
  public:
    enum class Event {
        CallStarted,
        CallFinished,
        Dialing,
        Answering,
        Connected,
        Cancelled,
        Dropped,
        Busy,
        DialFailed
    };

    // tickMs: length of one 55-ms tick (shorter in tests).
    THayesDialer(TLine* line, int tickMs, QObject* parent = nullptr);

    // Starts one call attempt and returns; the outcome arrives as events.
    void Dial(const QString& number);
    // Aborts a call being set up (or hangs up a connected one); true when the modem accepted.
    bool CancelCall();
    // Hangs up a connected call: drops DTR, then escapes to command mode and sends "ATH0".
    void HangUp();

    bool Connected() const { return phase_ == Phase::Connected; }
    // True while the modem, not the remote logger, is talking on the line.
    bool CommandMode() const { return phase_ != Phase::Connected && phase_ != Phase::Idle; }
    int ConnectSpeed() const { return speed_; }

    // Modem output while in command mode; returns what follows a CONNECT (logger data).
    QByteArray Feed(const QByteArray& data);
    // Logger data while connected: spots the modem's "NO CARRIER" when the call drops.
    void Watch(const QByteArray& data);

    // The initialisation, dial prefix, dialling method and carrier wait of the next calls.
    void SetModemSettings(const ModemSettings& modem) { modem_ = modem; }

    // The dial window's text of an event (the message table's 110..118).
    static QString EventText(Event e);

  signals:
    void LogEvent(lumlog::THayesDialer::Event e);
    // Progress while waiting; "Other" carries no text of its own.
    void StatusEvent(const QString& text);
    // The attempt failed (after the busy or dial-failed event).
    void Failure();
    // A connected call dropped.
    void CarrierLost();

  private:
    enum class Phase { Idle, Reset, Dialing, Connected, HangingUp };
    void Fail(Event why);
    void HandleLine(const QByteArray& line, QByteArray* rest);

    TLine* line_;
    int tickMs_;
    ModemSettings modem_;
    Phase phase_ = Phase::Idle;
    QString number_;
    QByteArray pending_;
    QByteArray watchTail_;
    int speed_ = 0;
    bool hangupOk_ = false;
    QTimer timeout_;
    QTimer dots_;
};

} // namespace lumlog
