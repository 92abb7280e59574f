/*
 * A property window for a communication profile, with two pages. The port page offers this
 * computer's ports plus ports that other sections of the profiles' file name. Depending on the
 * chosen port, it shows the direct-line settings, enables the modem settings or shows the
 * device-server note, and it can probe a port for a modem. The terminal page picks the font and
 * colours and shows them in a sample terminal. Font, background and modem settings are kept in
 * members until Collect copies them, with the port text, into the profile. Faults checks the
 * profile's stored values, not the widgets, and Store writes the changed keys.
 */
#include "app/ui/commprofile/CommProfileWindow.h"

#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/commprofile/ModemSettingsDialog.h"
#include "app/kit/TerminalView.h"
#include "comm/CommPort.h"
#include "comm/ModelLine.h"
#include "comm/ModemProbe.h"
#include "model/IniFile.h"
#include "model/ObjectKeys.h"
#include "model/ValueRanges.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {

// Bound ByText, so the stored value is matched against these item texts.
const char* const kBauds[] = {"300", "1200", "2400", "9600", "19200"};
const char* const kDataBits[] = {"5", "6", "7", "8"};
const char* const kStopBits[] = {"1", "2"};

// The few lines the sample terminal shows: what a session with a logger looks like.
const char* const kSampleText = "LUMLOG Terminal\r\n"
                                "> STATUS\r\n"
                                "Logger time 2026-06-21 12:00:00  Battery 12.6 V\r\n"
                                "Channel 1   812.4 W/m2\r\n"
                                "> ";

// Whether two port texts name the same line ("Direct to COM1" and "Direct to COM1 (/dev/ttyS0)";
// "/dev/ttyUSB0" and the /dev/serial/by-id link that the list shows for it), as the same kind.
bool SamePort(const QString& a, const QString& b) {
    // Identical texts after trimming match at once.
    if (a.trimmed() == b.trimmed())
        return true;
    const CommPortSpec pa = ParseCommPort(a), pb = ParseCommPort(b);
    // Ports of different kinds never match. TCP ports match only by identical text.
    if (!pa.Valid || !pb.Valid || pa.kind != pb.kind || pa.kind == CommPortSpec::Tcp)
        return false;
    if (pa.Device == pb.Device)
        return true;
    // canonicalFilePath resolves links but is empty for a path that does not exist. So a by-id
    // link and /dev/ttyUSB0 both resolve to the same device and match, while two missing devices
    // never match here.
    const QString ra = QFileInfo(pa.Device).canonicalFilePath(),
                  rb = QFileInfo(pb.Device).canonicalFilePath();
    return !ra.isEmpty() && ra == rb;
}

QComboBox* ChoiceBox(QWidget* parent, const char* name, const char* const* texts, int count) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (int i = 0; i < count; ++i)
        box->addItem(texts[i]);
    return box;
}
} // namespace

CommProfileWindow* CommProfileWindow::Open(KCommProfile& profile, QWidget* parent) {
    return OpenOnce<CommProfileWindow>(profile, parent);
}

QStringList CommProfileWindow::PortChoices(const KCommProfile& profile) {
    QStringList ports = CommPortChoices();
    std::vector<std::string> sections;
    try {
        // Reads every section of the profiles' file, to collect the ports other profiles name.
        KINIFile ini(profile.IniPath());
        for (const std::string& section : ini.ReadSections()) {
            const QString port = Q(ini.ReadString(section, "CommPort", "")).trimmed();
            // Direct serial ports come from this computer alone: a port it lacks is not offered.
            if (port.isEmpty() || port.contains("Direct to COM") || !ParseCommPort(port).Valid)
                continue;
            // This computer's ports come first, and repeats are not added again.
            if (!ports.contains(port))
                ports << port;
        }
    } catch (const std::exception&) {
        // The profiles' file cannot be read now: the ports of this computer are offered alone.
    }
    return ports;
}

CommProfileWindow::CommProfileWindow(KCommProfile& profile, QWidget* parent)
    : PropertyWindow(profile, "Communication Profile " + Q(profile.Name), false, parent), profile_(profile) {
    setObjectName("CommProfileWindow");
    LoadingScope loading(*this);
    EditOrShowFailure(this, profile_);
    Pages()->addTab(BuildPortPage(), "&Port Settings");
    Pages()->addTab(BuildTerminalPage(), "&Terminal");
    for (int i = 0; i < Pages()->count(); ++i)
        WatchEdits(Pages()->widget(i));
    // All four font keys are tied to the one font button.
    SetFieldOfKey("CommPort", port_);
    SetFieldOfKey("TerminalFontName", fontButton_);
    SetFieldOfKey("TerminalFontSize", fontButton_);
    SetFieldOfKey("TerminalFontPitch", fontButton_);
    SetFieldOfKey("TerminalFontStyle", fontButton_);
    FillFields();
    SetStoredKeysOf(profile_, profile_.IniPath());
    TakeBaseline();
    // At least 560 x 460, or larger when the content asks for more.
    resize(std::max(560, sizeHint().width()), std::max(460, sizeHint().height()));
}

QWidget* CommProfileWindow::BuildPortPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Communication Port:", page);
    port_ = new QComboBox(page);
    port_->setObjectName("commPort");
    port_->setEditable(true);
    // Typed text stays the current text without being added to the list.
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setMinimumContentsLength(28);
    port_->lineEdit()->setPlaceholderText("a serial port, a modem, or tcp://host:port");
    port_->setToolTip("A serial port of this computer, a modem's device, or a serial device server "
                      "typed as tcp://host:port");
    label->setBuddy(port_);
    device_ = new QPushButton("...", page);
    device_->setObjectName("deviceSetup");
    device_->setToolTip("Modem settings: initialisation, dial prefix, tone or pulse, wait for carrier");
    device_->setAutoDefault(false);
    probe_ = new QPushButton("Probe for &Modem", page);
    probe_->setObjectName("probeModem");
    probe_->setToolTip("Send AT to the port and see whether a modem answers OK");
    probe_->setAutoDefault(false);
    row->addWidget(label);
    row->addWidget(port_, 1);
    row->addWidget(device_);
    v->addLayout(row);
    auto* probeRow = new QHBoxLayout;
    probeRow->addStretch(1);
    probeRow->addWidget(probe_);
    v->addLayout(probeRow);

    direct_ = new QGroupBox(" Direct Port ", page);
    direct_->setObjectName("directPort");
    auto* form = new QFormLayout(direct_);
    baud_ = Bind(ChoiceBox(direct_, "baud", kBauds, 5), CommProfileKeys(), "CommBaud", ChoiceForm::ByText);
    // The parities are the key's own list.
    parity_ = Bind(ChoiceBox(direct_, "parity", nullptr, 0), CommProfileKeys(), "CommParity");
    dataBits_ = Bind(ChoiceBox(direct_, "dataBits", kDataBits, 4), CommProfileKeys(), "CommDataBits",
                     ChoiceForm::ByText);
    stopBits_ = Bind(ChoiceBox(direct_, "stopBits", kStopBits, 2), CommProfileKeys(), "CommStopBits",
                     ChoiceForm::ByText);
    form->addRow("Baud Rate:", baud_);
    form->addRow("Parity:", parity_);
    form->addRow("Data Bits:", dataBits_);
    form->addRow("Stop Bits:", stopBits_);
    auto* flow = new QWidget(direct_);
    auto* fl = new QHBoxLayout(flow);
    fl->setContentsMargins(0, 0, 0, 0);
    dtrDsr_ = Bind(new QCheckBox("DTR/DSR", flow), CommProfileKeys(), "CommDTRDSR");
    dtrDsr_->setObjectName("dtrDsr");
    dtrDsr_->setEnabled(false); // the logger's line does not use it
    rtsCts_ = Bind(new QCheckBox("RTS/CTS", flow), CommProfileKeys(), "CommRTSCTS");
    rtsCts_->setObjectName("rtsCts");
    fl->addWidget(dtrDsr_);
    fl->addWidget(rtsCts_);
    fl->addStretch(1);
    form->addRow("Flow Control:", flow);
    v->addWidget(direct_);
    serverNote_ = new QLabel("A serial device server keeps the serial settings of its line itself.", page);
    serverNote_->setObjectName("serverNote");
    serverNote_->setWordWrap(true);
    v->addWidget(serverNote_);
    v->addStretch(1);

    // Any change to the port text, typed or chosen, updates which controls are shown and enabled.
    connect(port_, &QComboBox::currentTextChanged, this, [this] { PortChanged(); });
    connect(device_, &QPushButton::clicked, this, [this] { ShowDevice(); });
    connect(probe_, &QPushButton::clicked, this, [this] { ProbePort(); });
    return page;
}

QWidget* CommProfileWindow::BuildTerminalPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    fontButton_ = new QPushButton("Select...", page);
    fontButton_->setObjectName("selectFont");
    textColourButton_ = new QPushButton("Select...", page);
    textColourButton_->setObjectName("selectTextColour");
    backgroundButton_ = new QPushButton("Select...", page);
    backgroundButton_->setObjectName("selectBackground");
    fontText_ = new QLabel(page);
    fontText_->setObjectName("fontText");
    for (QPushButton* b : {fontButton_, textColourButton_, backgroundButton_})
        b->setAutoDefault(false);
    grid->addWidget(new QLabel("Font:", page), 0, 0);
    grid->addWidget(fontButton_, 0, 1);
    grid->addWidget(fontText_, 0, 2);
    grid->addWidget(new QLabel("Text Colour:", page), 1, 0);
    grid->addWidget(textColourButton_, 1, 1);
    grid->addWidget(new QLabel("Background:", page), 2, 0);
    grid->addWidget(backgroundButton_, 2, 1);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);

    auto* sampleBox = new QGroupBox("Sample Terminal Window", page);
    auto* sv = new QVBoxLayout(sampleBox);
    sample_ = new TerminalView(sampleBox);
    sample_->setObjectName("sampleTerminal");
    sample_->SetActive(false); // a preview: it takes no keys
    // Without scroll bars, the preview shows only its few sample lines.
    sample_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sample_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sample_->Write(kSampleText);
    sv->addWidget(sample_);
    v->addWidget(sampleBox, 1);

    connect(fontButton_, &QPushButton::clicked, this, [this] { SelectFont(); });
    connect(textColourButton_, &QPushButton::clicked, this, [this] { SelectTextColour(); });
    connect(backgroundButton_, &QPushButton::clicked, this, [this] { SelectBackground(); });
    return page;
}

void CommProfileWindow::Fill() {
    port_->clear();
    port_->addItems(PortChoices(profile_));
    const QString stored = Q(profile_.CommPort);
    // The stored text itself first, then the listed port of the same line.
    int chosen = port_->findText(stored.trimmed());
    for (int i = 0; i < port_->count() && chosen < 0; ++i)
        if (SamePort(port_->itemText(i), stored))
            chosen = i;
    // A port this computer does not have leaves the choice empty.
    port_->setCurrentIndex(chosen);
    if (chosen < 0)
        port_->setEditText(QString());
    font_ = profile_.Font;
    background_ = profile_.TerminalBackground;
    modem_ = ModemSettingsOf(profile_);
    // Run after the members are loaded, so the shown controls and the sample match the stored
    // profile.
    PortChanged();
    ShowSample();
}

void CommProfileWindow::PortChanged() {
    // A direct line is recognised by its text: only names containing "Direct to COM" show the
    // direct settings and disable the modem settings button.
    const bool direct = port_->currentText().contains("Direct to COM");
    const CommPortSpec port = ParseCommPort(port_->currentText());
    direct_->setVisible(direct);
    device_->setEnabled(!direct);
    serverNote_->setVisible(port.kind == CommPortSpec::Tcp);
    // Probing needs a valid port that is not TCP and that names a device.
    probe_->setEnabled(port.kind != CommPortSpec::Tcp && port.Valid && !port.Device.isEmpty());
}

void CommProfileWindow::ProbePort() {
    const QString text = port_->currentText().trimmed();
    const CommPortSpec port = ParseCommPort(text);
    if (port.kind == CommPortSpec::Tcp || !port.Valid || port.Device.isEmpty())
        return;
    // The probe waits for the modem with the events running: the window may close meanwhile.
    QPointer<CommProfileWindow> self(this);
    // The button stays disabled during the probe, so a second probe cannot be started meanwhile.
    probe_->setEnabled(false);
    // The baud rate is taken from the direct page's box even when that box is hidden.
    const ModemProbeResult r = ProbeModem(port.Device, baud_->currentText().toInt(), probeTimeoutMs_);
    if (!self)
        return;
    probe_->setEnabled(true);
    // No answer is reported as information, and any other failure as an error.
    if (r.Result != ModemProbeResult::Answered) {
        Dialogs().Message(this,
                          r.Result == ModemProbeResult::NoAnswer ? BoxKind::Information : BoxKind::Error,
                          windowTitle(), r.Text);
        return;
    }
    // A modem answered on a port chosen as a direct line: offer it as the modem it is.
    if (port.kind == CommPortSpec::Direct) {
        const QString modem = QString("Modem (%1)").arg(port.Device);
        // The modem entry is added only if it is missing. Selecting it changes the text, which
        // runs PortChanged.
        if (Dialogs().YesNo(this, windowTitle(), r.Text + "\r\n\r\nUse it as a modem (" + modem + ")?")) {
            if (port_->findText(modem) < 0)
                port_->addItem(modem);
            port_->setCurrentIndex(port_->findText(modem));
        }
        return;
    }
    // A modem answered on a port that is not a direct line, so the answer is only reported.
    Dialogs().Info(this, windowTitle(), r.Text);
}

void CommProfileWindow::ShowDevice() {
    const CommPortSpec port = ParseCommPort(port_->currentText());
    // A TCP port keeps its serial settings on the device server, so no modem dialog opens.
    if (port.kind == CommPortSpec::Tcp && port.Valid) {
        Dialogs().Info(this, windowTitle(),
                       QString("The serial settings of the device server %1 are made on the device server "
                               "itself.")
                           .arg(port.Host));
        return;
    }
    if (!port.Valid) {
        Dialogs().Error(this, windowTitle(), port.ErrorText);
        return;
    }
    ModemSettingsDialog dialog(port.Device, modem_, this);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return;
    const ModemSettings chosen = dialog.Settings();
    // An unchanged result returns without marking the window changed, so accepting the dialog
    // without edits leaves it unchanged.
    if (chosen.Init == modem_.Init && chosen.DialPrefix == modem_.DialPrefix &&
        chosen.Pulse == modem_.Pulse && chosen.CarrierWait == modem_.CarrierWait)
        return;
    modem_ = chosen;
    MarkChanged();
}

TerminalFont CommProfileWindow::FontFromQFont(const QFont& font, int colorRef) {
    TerminalFont f;
    f.Color = colorRef;
    f.Name = font.family().toStdString();
    f.Pitch = 2; // the dialog offers fixed-pitch fonts only
    // pointSize is -1 for a font sized in pixels, so it falls back to 10.
    f.Size = font.pointSize() > 0 ? font.pointSize() : 10;
    // Style bits: bold 1, italic 2, underline 4, strike-out 8. Bold italic gives 3. QFontOf reads
    // the same bits back.
    f.Style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
              (font.strikeOut() ? 8 : 0);
    return f;
}

QFont CommProfileWindow::QFontOf(const TerminalFont& f) {
    QFont font(Q(f.Name));
    font.setPointSize(f.Size > 0 ? f.Size : 10);
    font.setBold(f.Style & 1);
    font.setItalic(f.Style & 2);
    font.setUnderline(f.Style & 4);
    font.setStrikeOut(f.Style & 8);
    return font;
}

// Red goes in the low byte, green in the next and blue in the third. For example, (0x12, 0x34,
// 0x56) gives 0x563412.
int CommProfileWindow::ColorRefOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void CommProfileWindow::SelectFont() {
    QFontDialog dialog(QFontOf(font_), this);
    dialog.setWindowTitle("Font");
    dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return;
    // The chosen font keeps the current text colour.
    font_ = FontFromQFont(dialog.currentFont(), font_.Color);
    ShowSample();
    MarkChanged();
}

void CommProfileWindow::SelectTextColour() {
    QColorDialog dialog(TerminalView::ColorOfRef(font_.Color), this);
    dialog.setWindowTitle("Text Colour");
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return;
    font_.Color = ColorRefOf(dialog.currentColor());
    ShowSample();
    MarkChanged();
}

void CommProfileWindow::SelectBackground() {
    QColorDialog dialog(TerminalView::ColorOfRef(background_), this);
    dialog.setWindowTitle("Background");
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return;
    background_ = ColorRefOf(dialog.currentColor());
    ShowSample();
    MarkChanged();
}

void CommProfileWindow::ShowSample() {
    sample_->SetTerminalFont(font_, background_);
    sample_->FlushRepaint();
    // A stored font this computer lacks is drawn in a fixed-pitch font that it has: say which.
    QString text = QString("%1, %2 pt").arg(Q(font_.Name)).arg(font_.Size);
    const QString shown = QFontInfo(sample_->TerminalQFont()).family();
    // Family names are compared ignoring case, so a difference in case alone is not reported.
    if (shown.compare(Q(font_.Name), Qt::CaseInsensitive) != 0)
        text += QString(" (shown in %1)").arg(shown);
    fontText_->setText(text);
}

void CommProfileWindow::Collect() {
    // The text is stored as typed, trimmed, so it may name a port that is not in the list. Faults
    // checks it.
    profile_.CommPort = port_->currentText().trimmed().toStdString();
    profile_.Font = font_;
    profile_.TerminalBackground = background_;
    profile_.ModemInit = modem_.Init.toStdString();
    profile_.ModemDialPrefix = modem_.DialPrefix.toStdString();
    profile_.ModemPulseDial = modem_.Pulse;
    profile_.ModemCarrierWait = modem_.CarrierWait;
}

std::vector<ValueFault> CommProfileWindow::Faults() const {
    std::vector<ValueFault> faults;
    // Reads the profile rather than the widgets, so it sees only what Collect has copied into it.
    const CommPortSpec port = ParseCommPort(Q(profile_.CommPort));
    if (!port.Valid)
        faults.push_back({"CommPort", profile_.CommPort, {}, port.ErrorText.toStdString()});
    // The font's own fields come from the font dialog and stay in range.
    for (ValueFault& f : CheckValues(profile_))
        faults.push_back(std::move(f));
    return faults;
}

void CommProfileWindow::Store() { StoreChangedKeys(); }

void CommProfileWindow::Revert() { profile_.Edit(); }

} // namespace lumlog::app
