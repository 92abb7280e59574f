// The connection records of the communication layer, taken from the network model's objects.
#pragma once
#include "comm/Connect.h"
#include "model/Network.h"

namespace lumlog {

inline CommProfileInfo CommProfileInfoOf(const KCommProfile& p) {
    CommProfileInfo c;
    c.Name = QString::fromStdString(p.Name);
    c.CommPort = QString::fromStdString(p.CommPort);
    c.Baud = p.CommBaud;
    c.Parity = p.ParityCode();
    c.DataBits = p.CommDataBits;
    c.StopBits = p.CommStopBits;
    c.RtsCts = p.CommRTSCTS;
    c.DtrDsr = p.CommDTRDSR;
    return c;
}

inline PhoneEntryInfo PhoneEntryInfoOf(const KPhoneEntry& e) {
    PhoneEntryInfo pe;
    pe.Name = QString::fromStdString(e.Name);
    pe.Number = QString::fromStdString(e.Number);
    pe.Retries = e.Retries;
    pe.RetryPause = e.RetryPause;
    return pe;
}

} // namespace lumlog
