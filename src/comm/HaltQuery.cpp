/*
 * Finds the logger's open session and reads the logger's status through it, unless another
 * operation is running. The halted flag of the status last known then decides the answer.
 */
#include "comm/HaltQuery.h"

#include "comm/LUMLOGCom.h"

#include <QPointer>

namespace lumlog {

LoggerHaltQuery::Answer SessionHaltQuery::IsHalted(KLUMLOG& logger, std::string& error) {
    error.clear();
    TLUMLOGCom* found = sessionOf_ ? sessionOf_(logger) : nullptr;
    if (!found || !found->SessionOpen() || found->LineLost())
        return NoConnection;
    QPointer<TLUMLOGCom> session(found);
    // Taken before the query so that a skipped or failed read still has flags to decide by.
    LUMLOGStatus status = session->Status();
    if (session->InOperation()) {
        error = "Communication Session is Active.";
    } else {
        try {
            session->GetStatus();
        } catch (const LUMLOGError& e) {
            error = e.what();
        }
        if (session) // the session may have closed itself on a dropped line
            status = session->Status();
    }
    return (status.SystemFlags & kFlagHalted) ? Halted : Running;
}

} // namespace lumlog
