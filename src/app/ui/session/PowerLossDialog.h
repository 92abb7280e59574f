// The "Power Loss on LUMLOG" dialog, shown after a sign-on that reported a lost clock: the user
// chooses between re-initialising the logger and recovering its memory card (offered only when
// the logger has one); OK stays disabled until an option is chosen. DesktopPowerLoss is the
// session manager's power-loss handler that shows it and runs the recovery flow: supervisor
// login, then the initialisation window in normal or recovery mode.
#pragma once
#include "app/ui/session/SessionManager.h"
#include "comm/PowerLoss.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace lumlog::app {

class PowerLossDialog : public QDialog {
    Q_OBJECT
  public:
    // choice: the option rules (the recovery option only with a card); its choice is made here.
    explicit PowerLossDialog(lumlog::TPowerLossChoice& choice, QWidget* parent = nullptr);

    QRadioButton* ReinitializeOption() const { return reinit_; }
    QRadioButton* RecoverOption() const { return recover_; }
    QLabel* RecoverNote() const { return recoverNote_; }
    QPushButton* OkButton() const { return ok_; }

    // Shows the dialog modally through UserDialogs; true when closed with OK and a choice.
    static bool Ask(lumlog::TPowerLossChoice& choice, QWidget* parent);

  private:
    void Chosen(int action);

    lumlog::TPowerLossChoice& choice_;
    QRadioButton* reinit_ = nullptr;
    QRadioButton* recover_ = nullptr;
    QLabel* recoverNote_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The desktop's answer to a lost clock. login: the explorer's supervisor login for the logger
// (true when the session is logged in as supervisor afterwards); initialize: the explorer's
// Initialize for the logger, which opens the initialisation window in the mode that the
// session's PowerLossAction asks for.
class DesktopPowerLoss : public PowerLossHandler {
  public:
    using Login = std::function<bool(const QString& loggerDir)>;
    using Initialize = std::function<void(const QString& loggerDir)>;
    DesktopPowerLoss(Login login, Initialize initialize)
        : login_(std::move(login)), initialize_(std::move(initialize)) {}
    void PowerLost(lumlog::TLUMLOGCom& session, lumlog::KLUMLOG& logger, SessionWindow& window) override;

  private:
    Login login_;
    Initialize initialize_;
};

} // namespace lumlog::app
