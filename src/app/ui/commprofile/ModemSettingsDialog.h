// The "..." of a modem port in the communication profile window: the modem's initialisation
// command, the dial prefix, tone or pulse dialling and how long to wait for the carrier, with the
// commands a call sends shown as they are typed.
#pragma once
#include "comm/HayesDialer.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace lumlog::app {

class ModemSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    ModemSettingsDialog(const QString& device, const ModemSettings& settings, QWidget* parent = nullptr);
    ModemSettings Settings() const;

    QLineEdit* InitEdit() const { return init_; }
    QLineEdit* PrefixEdit() const { return prefix_; }
    QRadioButton* ToneButton() const { return tone_; }
    QRadioButton* PulseButton() const { return pulse_; }
    QSpinBox* CarrierWaitBox() const { return wait_; }
    QLabel* CommandsLabel() const { return commands_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    void ShowCommands();

    QLineEdit* init_;
    QLineEdit* prefix_;
    QRadioButton* tone_;
    QRadioButton* pulse_;
    QSpinBox* wait_;
    QLabel* commands_;
    QPushButton* ok_;
};

} // namespace lumlog::app
