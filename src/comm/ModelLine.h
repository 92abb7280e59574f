// The connection records of the communication layer, taken from the network model's objects.
#pragma once
#include "comm/Connect.h"
#include "model/Network.h"

namespace lumlog {

// The modem settings a dial-up line uses; values out of range give the defaults.
inline ModemSettings ModemSettingsOf(const KCommProfile& p) {
    ModemSettings m;
    m.Init = QString::fromStdString(p.ModemInit);
    m.DialPrefix = QString::fromStdString(p.ModemDialPrefix);
    m.Pulse = p.ModemPulseDial;
    if (p.ModemCarrierWait >= 5 && p.ModemCarrierWait <= 255)
        m.CarrierWait = p.ModemCarrierWait;
    return m;
}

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
    c.Modem = ModemSettingsOf(p);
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
