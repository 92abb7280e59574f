/*
 * Connects an Attendant job to a logger over a TLUMLOGCom session without user interaction.
 * SessionLinkFactory returns a factory that builds one SessionLink per logger, carrying the tick
 * length and an optional creation hook. Open creates the session from the communication profile's
 * serial and modem settings and registers it in the logger. Most operations forward through
 * Session(), which throws once the session is closed or gone. Initialise runs TInitController with
 * a SessionTarget that forwards its steps to the session and a JobInitWindow that answers every
 * question and sends all text to the job log. Any error collected during initialisation is thrown
 * as a LUMLOGError.
 */
#include "attendant/SessionLink.h"

#include "comm/CommPort.h"
#include "comm/InitController.h"
#include "comm/InitSession.h"
#include "comm/LUMLOGCom.h"
#include "comm/ModelLine.h"
#include "model/Network.h"

#include <QPointer>

namespace lumlog {

namespace {

// The session operations of the initialisation's OK sequence.
class SessionTarget : public TInitTarget {
  public:
    // The profile configuration is held by value, while the session is held by reference and must
    // outlive the target.
    SessionTarget(TLUMLOGCom& s, const ProfileConfig& config) : s_(s), config_(config) {}
    void SetTime(int adjust, int y, int mo, int d, int h, int mi, int se) override {
        s_.SetTime(adjust, y, mo, d, h, mi, se);
    }
    void Locate(float bandOffset, float motorAngle, float lon, float lat) override {
        s_.Locate(bandOffset, motorAngle, lon, lat);
    }
    void SendProfile() override {
        // The mirror has to be set before the profile is sent, because SendProfile sends what the
        // mirror holds.
        s_.SetMirror(ProfileMirrorOf(config_));
        s_.SendProfile();
    }
    void Go(bool start) override { s_.Go(start); }
    void MemoryRecover() override { s_.MemoryRecover(); }
    void ViewStatus() override { s_.GetStatus(); }
    // Raw real-time output is not switched on for jobs.
    void RawRealTimeOn() override {}
    void Pause(int ticks) override { s_.Pause(ticks); }
    void Log(const std::string& text) override { s_.LogMessage(QString::fromStdString(text)); }

  private:
    TLUMLOGCom& s_;
    ProfileConfig config_;
};

// The initialisation window as the Attendant has it: no questions, everything to the job log.
class JobInitWindow : public TInitWindow {
  public:
    // The window stands in for every dialog of the initialisation, so a job never waits for a
    // user.
    explicit JobInitWindow(std::function<void(const QString&)> log) : log_(std::move(log)) {}
    void ShowError(const std::string& text) override {
        // Errors are appended with no separator. After the run, a non-empty errors value turns
        // into an exception in Initialise.
        errors += QString::fromStdString(text);
        log_(QString::fromStdString(text));
    }
    void ShowInformation(const std::string& text) override { log_(QString::fromStdString(text)); }
    bool Confirm(bool& initialize, bool& start, bool& viewStatus) override {
        // The answers are fixed: always initialise and start, never show the status. The return of
        // true lets the sequence go on.
        initialize = start = true;
        viewStatus = false;
        return true;
    }
    void WriteTerminal(const std::string& text) override { log_(QString::fromStdString(text)); }
    void CloseWindow() override {}
    QString errors;

  private:
    std::function<void(const QString&)> log_;
};

class SessionLink : public TAttendantLink {
  public:
    // The logger, profile, site and communication profile are held by reference and must outlive
    // the link.
    SessionLink(KLUMLOG& logger, KLUMLOGProfile& profile, KSite& site, const KCommProfile& comm,
                std::function<void(const QString&)> log, int tickMs, SessionCreated created)
        : logger_(logger), profile_(profile), site_(site), comm_(comm), log_(std::move(log)), tickMs_(tickMs),
          created_(std::move(created)) {
        // The serial settings are copied once here, so later changes to the profile do not reach
        // this link.
        serial_.Baud = comm.CommBaud;
        serial_.Parity = comm.ParityCode();
        serial_.DataBits = comm.CommDataBits;
        serial_.StopBits = comm.CommStopBits;
        serial_.RtsCts = comm.CommRTSCTS;
        serial_.DtrDsr = comm.CommDTRDSR;
        port_ = QString::fromStdString(comm.CommPort);
    }
    ~SessionLink() override { CloseSession(); }

    void Open(const AttendantConnection& c) override {
        // The session is tracked through a QPointer, so session_ becomes null if the session
        // object is destroyed elsewhere.
        session_ = new TLUMLOGCom(port_, serial_);
        session_->SetTickMs(tickMs_);
        session_->SetInteractive(false);
        // The session may still report (a carrier break of a closed line) after this link has gone:
        // the guard ends the connection with the link.
        QObject::connect(session_, &TLUMLOGCom::SessionLog, &guard_,
                         [this](TLUMLOGCom* s) { log_(s->LogText()); });
        // The logger knows its session before the hook and Open run, so both can reach it through
        // the logger.
        logger_.Session = session_;
        if (created_)
            created_(*session_, comm_);
        session_->Open({.Interactive = false,
                        .Dial = c.Dial,
                        .PhoneNumber = c.Number,
                        .Device = c.PortDescription,
                        .MaxAttempts = c.Retries,
                        .RedialWait = c.RetryPause,
                        .Modem = ModemSettingsOf(comm_)});
    }
    // Returns the TimeLost flag of the Hello result, not whether the hello succeeded.
    bool Hello(const QString& password) override { return Session().Hello(password).TimeLost; }
    void GetStatus() override { Session().GetStatus(); }
    // The status queries answer 0, empty or false without a session instead of throwing.
    int SystemFlags() const override { return session_ ? session_->Status().SystemFlags : 0; }
    int ErrorFlags() const override { return session_ ? session_->Status().ErrorFlags : 0; }
    QString ErrorExplanation() const override { return session_ ? session_->ErrorExplanation() : QString(); }
    bool CanDownload(bool card) const override { return session_ && session_->CanDownload(card); }
    void Login(const QString& password) override { Session().Login(password); }
    bool Supervisor() const override { return session_ && session_->Supervisor(); }
    bool HasSession() const override { return session_ && session_->Line() && session_->Line()->IsOpen(); }
    void Go(bool start) override { Session().Go(start); }
    void Disconnect() override { Session().Disconnect(); }
    // Also called from the destructor. logger_.Session is cleared even when no session was open.
    void CloseSession() override {
        if (session_) {
            session_->CloseSession();
            session_ = nullptr;
        }
        logger_.Session = nullptr;
    }
    void Download(const QString& file, bool card, bool transferBuffer) override {
        Session().Download(file, card, transferBuffer);
    }
    void MemoryClear(bool card) override { Session().MemoryClear(card); }
    void SetPowerLossAction(int action) override { Session().SetPowerLossAction(action); }
    void Initialise(bool recovery, const QString& timeServer) override {
        // The target and window live only for this call; the window keeps the link's log function.
        SessionTarget target(Session(), profile_.Config);
        JobInitWindow window(log_);
        InitSettings s;
        s.Recovery = recovery;
        s.TimeAdjust = logger_.TimeAdjust;
        s.Latitude = site_.Latitude;
        s.Longitude = site_.Longitude;
        s.BandOffset = static_cast<float>(profile_.BandOffset);
        s.MotorAngle = profile_.MotorAngle;
        s.RawRealTimeData = profile_.Config.RawRealTimeData;
        s.Explorer = false;
        s.Halted = !recovery; // the restart halts the logger first
        TInitController init(window, &target, s, SystemZoneInfo());
        init.Activate();
        // Without this tick the OK step below would not be possible.
        init.Tick(); // the clock's first second makes OK possible
        // With a time server, the link waits in pauses of 18 ticks until the network time is done,
        // logs the result, then pauses another 36 ticks before OK.
        if (!timeServer.isEmpty()) {
            init.StartNetTime(timeServer);
            while (!init.NetTimeDone())
                Pause(18);
            log_(QString::fromStdString(init.StatusText()));
            Pause(36);
        }
        // Errors shown during the OK sequence are collected in the window and thrown here as one
        // LUMLOGError.
        init.Ok(false);
        if (!window.errors.isEmpty())
            throw LUMLOGError(window.errors);
    }
    void Pause(int ticks) override {
        if (session_)
            session_->Pause(ticks);
    }

  private:
    TLUMLOGCom& Session() {
        // Every forwarding operation throws instead of acting on a closed session.
        if (!session_)
            throw LUMLOGError(QStringLiteral("The session is closed."));
        return *session_;
    }

    KLUMLOG& logger_;
    KLUMLOGProfile& profile_;
    KSite& site_;
    const KCommProfile& comm_;
    std::function<void(const QString&)> log_;
    int tickMs_;
    SessionCreated created_;
    // Destroying the guard with the link disconnects the session's log signal, so the lambda that
    // captures this cannot run afterwards.
    QObject guard_; // context of the session's connections: they end with this link
    SerialSettings serial_;
    QString port_;
    QPointer<TLUMLOGCom> session_;
};

} // namespace

AttendantLinkFactory SessionLinkFactory(int tickMs, SessionCreated created) {
    // tickMs and created are captured by value, and each link gets its own copy of the log
    // function.
    return
        [tickMs, created](KLUMLOG& logger, KLUMLOGProfile& profile, KSite& site, const KCommProfile& comm,
                          const std::function<void(const QString&)>& log) -> std::unique_ptr<TAttendantLink> {
            return std::make_unique<SessionLink>(logger, profile, site, comm, log, tickMs, created);
        };
}

} // namespace lumlog
