// The objects kept as sections of a network-wide file: web-server entries (web.ini), phone entries
// (phonebook.ini) and this computer's communication profiles (comm<COMPUTER>.ini).
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

namespace lumlog {

// --- web entries ---------------------------------------------------------------------------------

const KeyTable<KWeb>& WebKeys() {
    // Built once on first use; the row order is the order the keys are written. HostName has no
    // default here, so the constructor fills it in after the reset.
    static const KeyTable<KWeb> table = {
        Str<KWeb>(nullptr, "HostName", &KWeb::HostName), // the constructor sets this computer's name
        Int<KWeb>(nullptr, "Port", &KWeb::Port, 80, Between(1, 65535)),
        Str<KWeb>(nullptr, "Address", &KWeb::Address),
        Bool<KWeb>(nullptr, "Enabled", &KWeb::Enabled, true),
        Str<KWeb>(nullptr, "FooterEmail", &KWeb::FooterEmail),
        Str<KWeb>(nullptr, "FooterText", &KWeb::FooterText, "LUMLOG Web Server"),
        Int<KWeb>(nullptr, "MaxDataManagerObjects", &KWeb::MaxDataManagerObjects, 5, Between(3, 50)),
    };
    return table;
}

KWeb::KWeb(KWebs* collection) : KSectionItem("KWeb", collection) {
    // HostName is a row of this table, so it is set only after ResetKeys; in the other order the
    // reset would replace the host name.
    ResetKeys(WebKeys(), *this);
    HostName = CurrentHost().HostName();
    // A host that reports no name still gets a non-empty HostName, the text <unknown>.
    if (HostName.empty())
        HostName = "<unknown>";
}

// Each entry is one section of the shared web.ini, and the entry's Name is the section name.
void KWeb::LoadFrom(const IniDocument& ini) { LoadKeys(WebKeys(), *this, ini, Name); }
void KWeb::SaveTo(IniDocument& ini) const { SaveKeys(WebKeys(), *this, ini, Name); }

KWebs::KWebs(KNetwork* network)
    : KSectionCollection("KWebs", network, "web.ini", "Webs", "Requery Web", "Final List ") {}
// The web file lies in the directory of the owning network.
std::string KWebs::Directory() const { return Parent()->Directory; }

// --- phone book ----------------------------------------------------------------------------------

const KeyTable<KPhoneEntry>& PhoneEntryKeys() {
    static const KeyTable<KPhoneEntry> table = {
        Str<KPhoneEntry>(nullptr, "Number", &KPhoneEntry::Number),
        Int<KPhoneEntry>(nullptr, "Retries", &KPhoneEntry::Retries, 5, Between(0, 30)),
        Int<KPhoneEntry>(nullptr, "RetryPause", &KPhoneEntry::RetryPause, 10, Between(0, 60)),
    };
    return table;
}

KPhoneEntry::KPhoneEntry(KPhoneBook* collection) : KSectionItem("KPhoneEntry", collection) {
    ResetKeys(PhoneEntryKeys(), *this);
    Name = "New";
    IconIndex[0] = IconIndex[1] = 6;
}

void KPhoneEntry::LoadFrom(const IniDocument& ini) { LoadKeys(PhoneEntryKeys(), *this, ini, Name); }
void KPhoneEntry::SaveTo(IniDocument& ini) const { SaveKeys(PhoneEntryKeys(), *this, ini, Name); }

// Phone entries share phonebook.ini in the same way, one section per entry, named by the entry's
// Name.
KPhoneBook::KPhoneBook(KNetwork* network)
    : KSectionCollection("KPhoneBook", network, "phonebook.ini", "Phonebook", "Requery Phonebook",
                         "Final List ") {
    IconIndex[0] = IconIndex[1] = 5;
}
std::string KPhoneBook::Directory() const { return Parent()->Directory; }

// --- communication profiles ----------------------------------------------------------------------

const KeyTable<KCommProfile>& CommProfileKeys() {
    using C = KCommProfile;
    // Row order is the write order. The five TerminalFont rows are also mirrored in Font, which
    // FontOf builds from them.
    static const KeyTable<KCommProfile> table = {
        Int<C>(nullptr, "TerminalFontColor", &C::TerminalFontColor, 12632256), // RGB 192, 192, 192
        Str<C>(nullptr, "TerminalFontName", &C::TerminalFontName, "FixedSys"),
        Int<C>(nullptr, "TerminalFontPitch", &C::TerminalFontPitch, 0, Between(0, 2)),
        Int<C>(nullptr, "TerminalFontSize", &C::TerminalFontSize, 10, AtLeast(1)),
        Int<C>(nullptr, "TerminalFontStyle", &C::TerminalFontStyle, 0, Between(0, 15)),
        Int<C>(nullptr, "TerminalBackground", &C::TerminalBackground, 0),
        Str<C>(nullptr, "CommPort", &C::CommPort, "Direct to COM1"),
        Int<C>(nullptr, "CommBaud", &C::CommBaud, 19200, AtLeast(1)),
        Int<C>(nullptr, "CommDataBits", &C::CommDataBits, 8, Between(5, 8)),
        Str<C>(nullptr, "CommParity", &C::CommParity, "None",
               OneOf(std::vector<std::string>{"None", "Odd", "Even"})),
        Int<C>(nullptr, "CommStopBits", &C::CommStopBits, 1, Between(1, 2)),
        Bool<C>(nullptr, "CommDTRDSR", &C::CommDTRDSR, false),
        Bool<C>(nullptr, "CommRTSCTS", &C::CommRTSCTS, true),
        // The modem of a dial-up line: its initialisation command, what is dialled before the
        // number, pulse instead of tone dialling, and how long to wait for the carrier.
        Str<C>(nullptr, "ModemInit", &C::ModemInit, "ATZ"),
        Str<C>(nullptr, "ModemDialPrefix", &C::ModemDialPrefix, ""),
        Bool<C>(nullptr, "ModemPulseDial", &C::ModemPulseDial, false),
        Int<C>(nullptr, "ModemCarrierWait", &C::ModemCarrierWait, 60, Between(5, 255)),
    };
    return table;
}

namespace {
// Packs the five font keys into a TerminalFont in the order color, name, pitch, size, style, which
// this brace initialisation takes to be the order of TerminalFont's members.
TerminalFont FontOf(const KCommProfile& p) {
    return {p.TerminalFontColor, p.TerminalFontName, p.TerminalFontPitch, p.TerminalFontSize,
            p.TerminalFontStyle};
}
} // namespace

KCommProfile::KCommProfile(KCommProfiles* collection) : KSectionItem("KCommProfile", collection) {
    ResetKeys(CommProfileKeys(), *this);
    // Font is derived after the reset, so a new profile's Font already shows the table defaults
    // (FixedSys, size 10).
    Font = FontOf(*this);
    Name = "New";
    IconIndex[0] = IconIndex[1] = 8;
}

void KCommProfile::LoadFrom(const IniDocument& ini) {
    LoadKeys(CommProfileKeys(), *this, ini, Name);
    // Refreshed after every load. Without this, Font would keep its values from before the load,
    // and SaveTo would write them back over the font read from the file.
    Font = FontOf(*this);
}

void KCommProfile::SaveTo(IniDocument& ini) const {
    // The editor changes the font; its values are the ones stored.
    auto& self = const_cast<KCommProfile&>(*this);
    // Font, not the five fields, holds the current font. The fields are overwritten from it before
    // the rows, which read the fields, are written.
    self.TerminalFontColor = Font.Color;
    self.TerminalFontName = Font.Name;
    self.TerminalFontPitch = Font.Pitch;
    self.TerminalFontSize = Font.Size;
    self.TerminalFontStyle = Font.Style;
    // The modem's keys belong to a dial-up line: a direct line's section keeps the keys it has
    // always had (and a modem's settings stay in the file while the line is direct for a time).
    const bool dialUp =
        CommPort.find("Direct to COM") == std::string::npos && CommPort.rfind("tcp://", 0) != 0;
    for (const auto& row : CommProfileKeys())
        if (dialUp || row.Key.rfind("Modem", 0) != 0)
            row.Save(*this, ini, row.Section ? std::string(row.Section) : Name);
}

// Reads at most two digits after the first COM in the port text. Direct to COM1 gives 1, COM12
// gives 12 and COM123 also gives 12. A text with no COM, or with no digit after it, gives 0, and
// the match is case-sensitive.
int KCommProfile::PortNumber() const {
    auto com = CommPort.find("COM");
    if (com == std::string::npos)
        return 0;
    int n = 0;
    for (size_t i = com + 3; i < CommPort.size() && i < com + 5; ++i) {
        if (CommPort[i] < '0' || CommPort[i] > '9')
            break;
        n = n * 10 + (CommPort[i] - '0');
    }
    return n;
}

// Odd gives 1 and Even gives 2; None or any other text gives 0.
int KCommProfile::ParityCode() const {
    if (CommParity == "Odd")
        return 1;
    if (CommParity == "Even")
        return 2;
    return 0;
}

// The file name carries this computer's name, so each computer reads and writes its own comm file.
KCommProfiles::KCommProfiles(KNetwork* network)
    : KSectionCollection("KCommProfiles", network, "comm" + CurrentHost().ComputerName() + ".ini",
                         "Communication Profiles", "Requery Comm Profiles", "Final Comm Profile List ") {
    IconIndex[0] = IconIndex[1] = 7;
}
std::string KCommProfiles::Directory() const { return Parent()->Directory; }

} // namespace lumlog
