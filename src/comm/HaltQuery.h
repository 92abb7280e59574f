// Whether a logger with an open session is halted, asked through that session: the profile lock
// of the acquisition profiles needs it (a logger's current profile may change only while the
// logger does not collect data).
#pragma once
#include "model/AcquisitionProfile.h"

#include <functional>

namespace lumlog {

class TLUMLOGCom;

class SessionHaltQuery : public LoggerHaltQuery {
  public:
    // The open session of a logger, or nullptr when it has none.
    using SessionOf = std::function<TLUMLOGCom*(KLUMLOG& logger)>;
    explicit SessionHaltQuery(SessionOf sessionOf) : sessionOf_(std::move(sessionOf)) {}

    // NoConnection without an open session (none, signed off, or its line dropped). Otherwise the
    // logger's status is read through the session and bit 0 of its system flags decides. A failed
    // read sets error to the session's message and the flags last known decide; so they do, with
    // "Communication Session is Active." as the error, while another operation of the session
    // runs (a status query in the middle of a download would break it).
    Answer IsHalted(KLUMLOG& logger, std::string& error) override;

  private:
    SessionOf sessionOf_;
};

} // namespace lumlog
