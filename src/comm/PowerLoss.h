// Power-loss recovery after a sign-on with a lost clock: the user chooses between
// re-initialising the logger and recovering its memory card; either way the supervisor logs in
// and the initialisation runs (in recovery mode it only sets the clock and sends "M 3").
#pragma once

namespace lumlog {

class TLUMLOGCom;

// The power-loss dialog's logic: OK stays disabled until an option is chosen, and the recovery
// option exists only for a logger with a memory card.
class TPowerLossChoice {
  public:
    explicit TPowerLossChoice(bool cardPresent) : cardPresent_(cardPresent) {}
    bool RecoverEnabled() const { return cardPresent_; }
    // 0 "Reinitialize LUMLOG", 1 "Recover PCMCIA Memory Card Contents"; false when not offered.
    bool Choose(int action);
    bool OkEnabled() const { return action_ >= 0; }
    int Action() const { return action_; }

  private:
    bool cardPresent_;
    int action_ = -1;
};

// What the flow needs from the windows around it.
class TPowerLossUi {
  public:
    virtual ~TPowerLossUi() = default;
    // The modal dialog; false for Cancel. On OK, choice.Action() is 0 or 1.
    virtual bool ShowDialog(TPowerLossChoice& choice) = 0;
    // The explorer's supervisor login (stored password or the password dialog); true when the
    // session is logged in as supervisor afterwards.
    virtual bool SupervisorLogin() = 0;
    // The explorer's initialize command; the window opens in recovery mode when asked.
    virtual void Initialize(bool recovery) = 0;
};

// Runs the interactive flow; returns the chosen action (-1 when cancelled). The session's
// PowerLossAction keeps the choice for the rest of the session.
int RunPowerLossFlow(TLUMLOGCom& session, bool cardPresent, TPowerLossUi& ui);

} // namespace lumlog
