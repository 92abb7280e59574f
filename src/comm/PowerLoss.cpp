/*
 * Enforces the power-loss dialog's choice rules and runs the flow: the dialog, then storing the
 * action in the session, then the supervisor login and the initialisation.
 */
#include "comm/PowerLoss.h"

#include "comm/LUMLOGCom.h"

namespace lumlog {

// Action 1 needs a memory card, and only 0 or 1 are accepted; a refused choice keeps the earlier
// action.
bool TPowerLossChoice::Choose(int action) {
    if (action == 1 && !cardPresent_)
        return false;
    if (action != 0 && action != 1)
        return false;
    action_ = action;
    return true;
}

int RunPowerLossFlow(TLUMLOGCom& session, bool cardPresent, TPowerLossUi& ui) {
    TPowerLossChoice choice(cardPresent);
    if (!ui.ShowDialog(choice) || !choice.OkEnabled())
        return -1; // the session stays open with its clock lost
    session.SetPowerLossAction(-1);
    session.SetPowerLossAction(choice.Action());
    if (!ui.SupervisorLogin() || !session.Supervisor())
        return choice.Action();
    ui.Initialize(session.PowerLossAction() == 1);
    return choice.Action();
}

} // namespace lumlog
