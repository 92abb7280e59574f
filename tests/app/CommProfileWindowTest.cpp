// The phone-entry and communication-profile windows: Apply stores what the fields hold (read back
// through a second view of the network), a port text that names no line is refused at its field,
// the port list, the font and colours reaching both the sample terminal and the stored profile,
// and "&Properties..." in the explorer opening one window per object.
#include "AppTestSupport.h"
#include "SessionTestSupport.h"
#include "app/ui/commprofile/ModemSettingsDialog.h"
#include "app/shell/Explorer.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/kit/TerminalView.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// This fixture is a fresh network in a temporary folder. It holds the phone entry "Office", a
// profile "Dialup" already stored with a modem port, and an untouched profile "Line". Dialogs are
// scripted while the fixture lives.
struct CommNet {
    // Members are built in declaration order, so appFirst exists before the network and the dialog
    // scope are made.
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    KPhoneEntry* entry = nullptr;
    KCommProfile* profile = nullptr;
    ScriptedDialogsScope scope;
    CommNet() {
        // The network is created and then opened from its lumlog.net file, so the Add calls below
        // are stored in that file.
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        entry = net.PhoneBook->Add("Office");
        KCommProfile* modem = net.CommProfiles->Add("Dialup");
        modem->CommPort = "Field modem (/dev/ttyUSB3)";
        // Update stores the port change. Without it, the profile a window reads back would not
        // hold the modem.
        modem->Update();
        profile = net.CommProfiles->Add("Line");
    }
    ScriptedDialogs& dialogs() { return scope.dialogs; }
};

// This opens a second, independent view of the same file. What it finds there can only come from
// what was stored, not from the objects the window edited. It returns null when the name is
// absent.
KCommProfile* ReadBack(KNetwork& other, const std::string& netFile, const std::string& name) {
    other.Open(netFile);
    other.CommProfiles->Requery();
    KCommProfile* p = other.CommProfiles->Find(name);
    if (p)
        p->Edit();
    return p;
}

} // namespace

TEST(PhoneEntryWindowTest, ApplyStoresTheFieldsWithinTheirRanges) {
    CommNet n;
    auto* w = PhoneEntryWindow::Open(*n.entry);
    EXPECT_EQ(w->windowTitle(), "Phone Entry Office");
    // Adding the entry stored retries 5 and pause 10, and the window shows those stored values.
    EXPECT_EQ(w->RetriesBox()->value(), 5); // the defaults stored when the entry was made
    EXPECT_EQ(w->RetryPauseBox()->value(), 10);
    w->NumberEdit()->setText(" 1 303 555 0100 ");
    w->RetriesBox()->setValue(99); // the boxes hold 0..30 and 0..60
    w->RetryPauseBox()->setValue(-4);
    EXPECT_EQ(w->RetriesBox()->value(), 30);
    EXPECT_EQ(w->RetryPauseBox()->value(), 0);
    ASSERT_TRUE(w->Changed());
    ASSERT_TRUE(w->Apply());
    // A successful Apply shows no message box at all.
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.dialogs().Texts().join('\n').toStdString();

    KNetwork other;
    other.Open(n.dir.file("lumlog.net"));
    other.PhoneBook->Requery();
    KPhoneEntry* stored = other.PhoneBook->Find("Office");
    ASSERT_NE(stored, nullptr);
    stored->Edit();
    // The number is stored trimmed of its outer spaces but keeps the spaces inside it.
    EXPECT_EQ(stored->Number, "1 303 555 0100");
    EXPECT_EQ(stored->Retries, 30);
    EXPECT_EQ(stored->RetryPause, 0);
    // The window is owned by the caller of Open and is deleted by hand.
    delete w;
}

// "..." of a modem opens the modem settings; Apply stores them in the profile, where the dialer
// takes them from.
TEST(CommProfileWindowTest, ModemSettingsAreKeptInTheProfile) {
    CommNet n;
    KCommProfile* dialup = n.net.CommProfiles->Find("Dialup");
    ASSERT_NE(dialup, nullptr);
    auto* w = CommProfileWindow::Open(*dialup);
    ASSERT_EQ(w->PortBox()->currentText(), "Field modem (/dev/ttyUSB3)");
    ASSERT_TRUE(w->DeviceButton()->isEnabled());
    QString shown;
    n.dialogs().AnswerDialog([&](QDialog& d) {
        auto* m = qobject_cast<ModemSettingsDialog*>(&d);
        // Only the modem settings dialog is answered here. Any other dialog is rejected, so its
        // settings stay unchanged.
        if (!m)
            return int(QDialog::Rejected);
        EXPECT_EQ(m->InitEdit()->text(), "ATZ");
        EXPECT_TRUE(m->ToneButton()->isChecked());
        EXPECT_TRUE(m->OkButton()->isDefault());
        m->InitEdit()->setText("AT&F E1 V1");
        m->PrefixEdit()->setText("9,");
        m->PulseButton()->setChecked(true);
        m->CarrierWaitBox()->setValue(90);
        shown = m->CommandsLabel()->text();
        return int(QDialog::Accepted);
    });
    w->DeviceButton()->click();
    // The label is taken while the dialog is still open. The pulse choice turns ATD into ATDP, and
    // the prefix "9," goes before the number.
    EXPECT_EQ(shown, "A call sends AT&F E1 V1, then ATDP9, with the phone entry's number.");
    // Accepting the modem dialog marks the profile window changed, so Apply has something to
    // store.
    EXPECT_TRUE(w->Changed());
    ASSERT_TRUE(w->Apply());
    delete w;

    KNetwork other;
    KCommProfile* stored = ReadBack(other, n.dir.file("lumlog.net"), "Dialup");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ModemInit, "AT&F E1 V1");
    EXPECT_EQ(stored->ModemDialPrefix, "9,");
    EXPECT_TRUE(stored->ModemPulseDial);
    EXPECT_EQ(stored->ModemCarrierWait, 90);
}

// "Probe for Modem": a modem on the port answers; found on a port chosen as a direct line, it is
// offered as the modem it is.
TEST(CommProfileWindowTest, ProbeFindsTheModemOnAPort) {
    SimProcess sim({"--modem"});
    ASSERT_FALSE(sim.Where().isEmpty());
    CommNet n;
    auto* w = CommProfileWindow::Open(*n.profile);
    // A direct-line port text that names the simulator's device.
    w->PortBox()->setEditText("Direct to COM9 (" + sim.Where() + ")");
    ASSERT_TRUE(w->ProbeButton()->isEnabled());
    // The Yes answer is queued before the click, because the probe asks its question from inside
    // click().
    n.dialogs().AnswerButton(BoxButton::Yes);
    w->ProbeButton()->click();
    ASSERT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_EQ(n.dialogs().Texts()[0], "A modem answered OK on " + sim.Where() +
                                          ".\r\n\r\nUse it as a modem (Modem (" + sim.Where() + "))?");
    // Saying Yes rewrites the port as a modem on the same device, and the direct-line group is
    // hidden.
    EXPECT_EQ(w->PortBox()->currentText(), "Modem (" + sim.Where() + ")");
    EXPECT_TRUE(w->DirectGroup()->isHidden());
    w->PortBox()->setEditText("tcp://loggers.example:4001");
    EXPECT_FALSE(w->ProbeButton()->isEnabled());
    delete w;
}

TEST(CommProfileWindowTest, ApplyStoresATypedDeviceServerAndTheSerialSettings) {
    CommNet n;
    auto* w = CommProfileWindow::Open(*n.profile);
    EXPECT_EQ(w->windowTitle(), "Communication Profile Line");
    // The modem another profile uses is offered beside the serial ports of this computer.
    EXPECT_NE(w->PortBox()->findText("Field modem (/dev/ttyUSB3)"), -1);
    // While no port is chosen, the DTR/DSR box is disabled.
    EXPECT_TRUE(w->DtrDsrBox()->isEnabled() == false);

    w->PortBox()->setEditText("Direct to COM7 (/dev/ttyUSB0)");
    EXPECT_FALSE(w->DirectGroup()->isHidden());
    // The device button is disabled for a direct line.
    EXPECT_FALSE(w->DeviceButton()->isEnabled());
    w->BaudBox()->setCurrentText("9600");
    w->ParityBox()->setCurrentText("Even");
    w->DataBitsBox()->setCurrentText("7");
    w->StopBitsBox()->setCurrentText("2");
    w->RtsCtsBox()->setChecked(false);
    w->PortBox()->setEditText("tcp://loggers.example:4001");
    EXPECT_TRUE(w->DirectGroup()->isHidden()); // a device server keeps its serial settings itself
    EXPECT_TRUE(w->DeviceButton()->isEnabled());
    ASSERT_TRUE(w->Apply());
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.dialogs().Texts().join('\n').toStdString();

    KNetwork other;
    KCommProfile* stored = ReadBack(other, n.dir.file("lumlog.net"), "Line");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->CommPort, "tcp://loggers.example:4001");
    EXPECT_EQ(stored->CommBaud, 9600);
    EXPECT_EQ(stored->CommParity, "Even");
    EXPECT_EQ(stored->CommDataBits, 7);
    EXPECT_EQ(stored->CommStopBits, 2);
    EXPECT_FALSE(stored->CommRTSCTS);
    delete w;

    // Opened again, the stored device server is the port chosen.
    auto* again = CommProfileWindow::Open(*n.profile);
    EXPECT_EQ(again->PortBox()->currentText(), "tcp://loggers.example:4001");
    EXPECT_GE(again->PortBox()->currentIndex(), 0);
    delete again;
}

TEST(CommProfileWindowTest, APortThatNamesNoLineIsRefusedAtItsField) {
    struct Case {
        const char* port;
        const char* message;
    };
    // Each case is refused for a different reason: a tcp port with no number, a port number of
    // 70000 (above the 16-bit range), a "Direct to COM" with no digits, and an empty port.
    const Case cases[] = {
        {"tcp://loggers.example",
         "The communication port \"tcp://loggers.example\" needs the form tcp://host:port."},
        {"tcp://loggers.example:70000",
         "The communication port \"tcp://loggers.example:70000\" needs the form tcp://host:port."},
        {"Direct to COM", "The communication port \"Direct to COM\" names no port number."},
        {"", "No communication port is configured."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // Each case gets a fresh network, so a refusal in one case cannot leave a stored port for
        // the next.
        CommNet n;
        auto* w = CommProfileWindow::Open(*n.profile);
        w->Pages()->setCurrentIndex(1); // the port's page comes forward with the refusal
        w->PortBox()->setEditText(c.port);
        // Setting the edit text alone is not relied on to mark the window changed, so Apply is
        // made to attempt a store.
        w->MarkChanged();
        EXPECT_FALSE(w->Apply());
        // Exactly one message, with the case's text, explains each refusal.
        ASSERT_EQ(n.dialogs().AskedList().size(), 1u);
        EXPECT_EQ(n.dialogs().AskedList()[0].text, c.message);
        // After the refusal the window is back on page 0, where the port field is, and it still
        // counts as changed.
        EXPECT_EQ(w->Pages()->currentIndex(), 0);
        EXPECT_TRUE(w->Changed());
        KNetwork other;
        KCommProfile* stored = ReadBack(other, n.dir.file("lumlog.net"), "Line");
        ASSERT_NE(stored, nullptr);
        // "Direct to COM1" is what the profile held when it was added. Finding it unchanged shows
        // that the refused Apply wrote nothing.
        EXPECT_EQ(stored->CommPort, "Direct to COM1"); // nothing was stored
        delete w;
    }
}

TEST(CommProfileWindowTest, ASerialPortThisComputerLacksOpensWithNoPortChosen) {
    CommNet n;
    // The profile is stored with a COM port number that this test expects the computer not to
    // have.
    n.profile->CommPort = "Direct to COM99";
    n.profile->Update();
    auto* w = CommProfileWindow::Open(*n.profile);
    // The window shows no choice rather than inventing one, and opening it does not count as a
    // change.
    EXPECT_EQ(w->PortBox()->currentIndex(), -1);
    EXPECT_EQ(w->PortBox()->currentText(), "");
    EXPECT_FALSE(w->Changed());
    delete w;
}

TEST(CommProfileWindowTest, FontAndColoursReachTheSampleTerminalAndTheStoredProfile) {
    CommNet n;
    auto* w = CommProfileWindow::Open(*n.profile);
    // A device-server port is chosen so the window can be applied; the font and colours are what
    // this test checks.
    w->PortBox()->setEditText("tcp://127.0.0.1:4001");
    // A real family of this computer (the dialog lists families, not the generic "Monospace").
    QFont chosen(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    chosen.setPointSize(14);
    chosen.setBold(true);
    chosen.setUnderline(true);
    const QString family = chosen.family();
    // Queued answers are consumed in order: this font dialog first, then the text colour, then the
    // background.
    n.dialogs().AnswerDialog([&](QDialog& d) {
        auto* fd = qobject_cast<QFontDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (fd) {
            EXPECT_TRUE(fd->testOption(QFontDialog::MonospacedFonts));
            fd->setCurrentFont(chosen);
        }
        return int(QDialog::Accepted);
    });
    n.dialogs().AnswerDialog([](QDialog& d) {
        qobject_cast<QColorDialog*>(&d)->setCurrentColor(QColor(255, 200, 0));
        return int(QDialog::Accepted);
    });
    // The third answer, for the background colour dialog.
    n.dialogs().AnswerDialog([](QDialog& d) {
        qobject_cast<QColorDialog*>(&d)->setCurrentColor(QColor(0, 0, 128));
        return int(QDialog::Accepted);
    });
    w->FontButton()->click();
    w->TextColourButton()->click();
    w->BackgroundButton()->click();
    // A cancelled dialog changes nothing.
    n.dialogs().AnswerCancel();
    w->BackgroundButton()->click();

    TerminalView* sample = w->Sample();
    // The sample terminal takes the chosen size, bold and underline, and italic stays off.
    EXPECT_EQ(sample->TerminalQFont().pointSize(), 14);
    EXPECT_TRUE(sample->TerminalQFont().bold());
    EXPECT_TRUE(sample->TerminalQFont().underline());
    EXPECT_FALSE(sample->TerminalQFont().italic());
    EXPECT_EQ(sample->Foreground(), QColor(255, 200, 0));
    EXPECT_EQ(sample->Background(), QColor(0, 0, 128));
    EXPECT_TRUE(sample->ScreenText().startsWith("LUMLOG Terminal"));
    ASSERT_TRUE(w->Changed());
    ASSERT_TRUE(w->Apply());

    KNetwork other;
    KCommProfile* stored = ReadBack(other, n.dir.file("lumlog.net"), "Line");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(QString::fromStdString(stored->TerminalFontName), family);
    EXPECT_EQ(stored->TerminalFontSize, 14);
    // The chosen bold and underline give 1 | 4, with no other flag set.
    EXPECT_EQ(stored->TerminalFontStyle, 1 | 4);
    EXPECT_EQ(stored->TerminalFontPitch, 2);
    // Text colour QColor(255, 200, 0) gives red ff, green c8 and blue 00, stored as 0x00c8ff.
    EXPECT_EQ(stored->TerminalFontColor, 0x00c8ff); // 0x00BBGGRR
    // Background QColor(0, 0, 128) has blue 80, so it is stored as 0x800000.
    EXPECT_EQ(stored->TerminalBackground, 0x800000);
    delete w;
}

TEST(CommProfileWindowTest, PropertiesInTheExplorerOpensOneWindowPerObject) {
    App();
    test::TempDir tmp;
    const std::string dir = tmp.path().string() + "/Net";
    {
        KNetwork net;
        ASSERT_EQ(net.New(dir), 0);
        ASSERT_EQ(net.Open(dir + "/lumlog.net"), 0);
        net.PhoneBook->Add("Office");
        net.CommProfiles->Add("Direct");
    }
    ScriptedDialogsScope scope;
    QMdiArea area;
    SessionManager sessions{&area};
    TfrmExplorer explorer(&sessions);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(dir + "/lumlog.net")));
    // Expanding the parent first loads its children, so Child can find the named node.
    auto node = [&](const QString& parent, const QString& child) {
        QTreeWidgetItem* p = explorer.Child(explorer.Root(), parent);
        explorer.ExpandNode(p);
        return explorer.Child(p, child);
    };
    struct Case {
        QString parent, child, caption;
    };
    for (const Case& c : {Case{"Phonebook", "Office", "Phone Entry Office"},
                          Case{"Communication Profiles", "Direct", "Communication Profile Direct"}}) {
        SCOPED_TRACE(c.caption.toStdString());
        explorer.Select(node(c.parent, c.child));
        // Properties is called twice. The second call must reuse the window the first opened, not
        // add another.
        explorer.Properties();
        explorer.Properties();
        int open = 0;
        PropertyWindow* found = nullptr;
        // The test counts top-level property windows whose title matches. There must be exactly
        // one, and it must be visible.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* pw = qobject_cast<PropertyWindow*>(top); pw && pw->windowTitle() == c.caption) {
                ++open;
                found = pw;
            }
        EXPECT_EQ(open, 1);
        EXPECT_TRUE(found && found->isVisible());
    }
    EXPECT_TRUE(scope.dialogs.Texts().isEmpty()) << scope.dialogs.Texts().join('\n').toStdString();
    // The property windows are top-level, so they are discarded here and do not stay open for
    // later tests.
    PropertyWindow::DiscardAll();
}
