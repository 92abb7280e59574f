// The window of a communication profile, "Communication Profile " + its name: the line a session
// opens (a serial port of this computer, a modem, or a serial device server typed as
// tcp://host:port) with the serial settings of a direct port, and how the session's terminal
// looks (font, text colour, background), previewed on a real terminal.
//
// The port list holds the serial devices of this computer by their stable names, each as a direct
// line and as a modem, and the modems and device servers that the network's communication profiles
// already use; any other port is typed. "Probe for Modem" asks the chosen device for a modem's OK;
// "..." of a modem opens its settings (initialisation, dial prefix, tone or pulse, wait for
// carrier), which the dialer uses. A port text that names no line is refused at its field when the
// profile is stored.
#pragma once
#include "app/kit/PropertyWindow.h"
#include "comm/HayesDialer.h"
#include "model/Network.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace lumlog::app {

class TerminalView;

class CommProfileWindow : public PropertyWindow {
    Q_OBJECT
  public:
    CommProfileWindow(KCommProfile& profile, QWidget* parent = nullptr);

    // Opens the window of a profile, or brings its open window forward.
    static CommProfileWindow* Open(KCommProfile& profile, QWidget* parent = nullptr);

    // The port list: ports found on this computer, then the modems and device servers of the
    // network's communication profiles (each once, in that order).
    static QStringList PortChoices(const KCommProfile& profile);

    QComboBox* PortBox() const { return port_; }
    QGroupBox* DirectGroup() const { return direct_; }
    QComboBox* BaudBox() const { return baud_; }
    QComboBox* ParityBox() const { return parity_; }
    QComboBox* DataBitsBox() const { return dataBits_; }
    QComboBox* StopBitsBox() const { return stopBits_; }
    QCheckBox* DtrDsrBox() const { return dtrDsr_; }
    QCheckBox* RtsCtsBox() const { return rtsCts_; }
    QPushButton* DeviceButton() const { return device_; }
    QPushButton* ProbeButton() const { return probe_; }
    // The modem settings as chosen with "..." (stored on Apply).
    const ModemSettings& ChosenModem() const { return modem_; }
    // How long "Probe for Modem" waits for the modem's OK.
    void SetProbeTimeoutMs(int ms) { probeTimeoutMs_ = ms; }
    QPushButton* FontButton() const { return fontButton_; }
    QPushButton* TextColourButton() const { return textColourButton_; }
    QPushButton* BackgroundButton() const { return backgroundButton_; }
    TerminalView* Sample() const { return sample_; }
    // The font and background as chosen (stored on Apply).
    const TerminalFont& ChosenFont() const { return font_; }
    int ChosenBackground() const { return background_; }

    // TerminalFont <-> QFont (the colour is not part of a QFont); colorRef values are 0x00BBGGRR.
    static TerminalFont FontFromQFont(const QFont& font, int colorRef);
    static QFont QFontOf(const TerminalFont& font);
    static int ColorRefOf(const QColor& colour);

  protected:
    void Collect() override;
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;

  private:
    QWidget* BuildPortPage();
    QWidget* BuildTerminalPage();
    void Fill() override;
    void PortChanged();
    void ShowDevice();
    void ProbePort();
    void SelectFont();
    void SelectTextColour();
    void SelectBackground();
    void ShowSample();

    KCommProfile& profile_;
    TerminalFont font_;
    int background_ = 0;
    QComboBox* port_ = nullptr;
    QGroupBox* direct_ = nullptr;
    QComboBox *baud_ = nullptr, *parity_ = nullptr, *dataBits_ = nullptr, *stopBits_ = nullptr;
    QCheckBox *dtrDsr_ = nullptr, *rtsCts_ = nullptr;
    QPushButton* device_ = nullptr;
    QPushButton* probe_ = nullptr;
    ModemSettings modem_;
    int probeTimeoutMs_ = 2000;
    QPushButton *fontButton_ = nullptr, *textColourButton_ = nullptr, *backgroundButton_ = nullptr;
    QLabel* fontText_ = nullptr;
    QLabel* serverNote_ = nullptr;
    TerminalView* sample_ = nullptr;
};

} // namespace lumlog::app
