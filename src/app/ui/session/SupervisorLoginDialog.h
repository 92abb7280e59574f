// The supervisor login dialog: "Login as Supervisor", a password box and "&Remember Password?"
// (which stores the password with the logger).
#pragma once
#include "app/ui/session/SessionManager.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace lumlog::app {

class SupervisorLoginDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SupervisorLoginDialog(QWidget* parent = nullptr);
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RememberBox() const { return remember_; }
    SupervisorAnswer Answer() const;

    // The production prompt: shows the dialog modally.
    static SupervisorAnswer Ask(QWidget* parent);

  private:
    QLineEdit* password_;
    QCheckBox* remember_;
};

} // namespace lumlog::app
