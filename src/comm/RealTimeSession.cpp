// Raw real-time data in the session: "S -1" switches the logger's scan printing on, "S -4" off;
// meanwhile every received line goes through the packet assembly of TRealTimeData.
#include "comm/LUMLOGCom.h"

namespace lumlog {

namespace {
RealTimeLayoutSource LayoutSource(const LUMLOGStatus& s) {
    RealTimeLayoutSource r;
    r.CounterModes = s.CounterModes;
    r.AllTimeMask = s.AllTimeMask;
    r.DaytimeMask = s.DaytimeMask;
    r.ShadowbandChannels = s.ShadowbandChannels; // already 0 without the shadowband flag
    r.Clock = LeadingReal(s.SpreadsheetTime);    // the day number of the status' clock
    return r;
}
} // namespace

void TLUMLOGCom::RawRealTime(bool on) {
    DepthGuard guard(this);
    if (on) {
        Command(QStringLiteral("RawRealTime"), "S -1\r", true);
        BeginOperation(QStringLiteral("RawRealTimeBuffer"));
        lastCommand_.clear();
        const bool allocated = realTime_.Start(LayoutSource(status_), kRealTimeRecords);
        LogMessage(QStringLiteral("Data points per record %1").arg(realTime_.Layout().Points));
        LogMessage(QStringLiteral("Circular Records %1").arg(kRealTimeRecords));
        if (!allocated) {
            realTime_.Stop();
            Fail(kErrNoMemory);
        }
        EndOperation();
        realTimeLineArmed_ = true;
        emit RealTimeChanged(true);
        emit SessionActivated(this);
        return;
    }
    emit RealTimeChanged(false);
    if (!realTimeLineArmed_)
        LogMessage(QStringLiteral(
            "Function Raw Real Time Data was unable to remove a trigger because it was already removed."));
    realTimeLineArmed_ = false;
    realTime_.Stop();
    Command(QStringLiteral("RawRealTime"), "S -4\r", true);
}

void TLUMLOGCom::PauseRealTime(bool pause) {
    if (!realTime_.Active())
        return;
    realTimeLineArmed_ = !pause;
}

void TLUMLOGCom::RealTimeChunk(const QByteArray& chunk) {
    if (!realTimeLineArmed_ || !realTime_.Active())
        return;
    const int64_t before = realTime_.Stored();
    realTime_.Feed(std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())));
    if (realTime_.Stored() != before)
        emit RealTimeStored(this);
}

} // namespace lumlog
