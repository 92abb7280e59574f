// Acquisition profiles: the profile directory's profile.ini, the web-publish lists, and seeding a
// new profile from a template.
#include "base/FdIO.h"
#include "base/Text.h"
#include "model/AcquisitionProfile.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumlog {

namespace {
// Comma text: elements separated by commas (blanks also separate unquoted elements); an element
// that contains a blank, a comma or a quote is enclosed in double quotes, inner quotes doubled.
std::string ToCommaText(const std::vector<std::string>& items) {
    // Example: a, b c and an empty text give a,"b c","". An element is quoted when it is empty or
    // holds a control character, blank, comma or quote, so FromCommaText reads it back as one
    // element.
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& s = items[i];
        bool quote = s.empty() || std::any_of(s.begin(), s.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                     });
        if (i)
            out += ',';
        if (quote) {
            out += '"';
            for (char c : s) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += s;
        }
    }
    return out;
}

// Reverses ToCommaText. Tracing a,"b ""c""", gives three elements. a is read unquoted up to the
// comma. The quoted element turns each doubled quote into one and ends at the single quote. The
// comma at the very end adds an empty element, so the result is a, b "c" and an empty text. Blanks
// alone also split unquoted text (a b gives a and b), two commas in a row give an empty element,
// and empty text gives no elements.
std::vector<std::string> FromCommaText(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    auto blank = [&](size_t k) { return static_cast<unsigned char>(text[k]) <= ' '; };
    while (i < n && blank(i))
        ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // A quote that is never closed takes the rest of the text as the element.
                item += text[i++];
            }
        } else {
            while (i < n && !blank(i) && text[i] != ',')
                item += text[i++];
        }
        out.push_back(item);
        while (i < n && blank(i))
            ++i;
        if (i < n && text[i] == ',') {
            // Only a comma that ends the text adds the empty last element here. A comma followed
            // by more text leaves that element to the next pass of the loop.
            if (i + 1 == n)
                out.emplace_back();
            do
                ++i;
            while (i < n && blank(i));
        }
    }
    return out;
}
} // namespace

const KeyTable<ProfileConfig>& ProfileConfigKeys() {
    using P = ProfileConfig;
    // Defaults come from a default-constructed ProfileConfig, so the table defaults and the
    // struct's own initial values agree.
    static const P defaults;
    static const KeyTable<ProfileConfig> table = [] {
        const char* C = "CONFIGURATION";
        KeyTable<ProfileConfig> t = {
            Int<P>(C, "ShadowbandChannels", &P::ShadowbandChannels, defaults.ShadowbandChannels,
                   Between(0, kMaxShadowbandChannels)),
            Bool<P>(C, "UVSHD", &P::UVSHD, defaults.UVSHD),
        };
        // Writes Counter0, Counter1 and so on, one per counter. The lambda captures i by value, so
        // each row binds its own array element.
        for (int i = 0; i < kCounterCount; ++i)
            t.push_back(Int<P>(
                C, "Counter" + std::to_string(i), [i](P& p) -> int32_t& { return p.Counter[i]; },
                defaults.Counter[i], Between(0, kCounterModeCount - 1)));
        for (auto row : {
                 Int<P>(C, "SampleEvery", &P::SampleEvery, defaults.SampleEvery,
                        Between(kMinInterval, kMaxInterval)),
                 Int<P>(C, "AverageEvery", &P::AverageEvery, defaults.AverageEvery,
                        Between(kMinInterval, kMaxInterval)),
                 Bool<P>(C, "DisplayAveragedData", &P::DisplayAveragedData, defaults.DisplayAveragedData),
                 Bool<P>(C, "VoltageWatchdog", &P::VoltageWatchdog, defaults.VoltageWatchdog),
                 Bool<P>(C, "CreateTestData", &P::CreateTestData, defaults.CreateTestData),
                 Bool<P>(C, "ShadowbandInstrument", &P::ShadowbandInstrument, defaults.ShadowbandInstrument),
                 Bool<P>(C, "LowPowerShadowbandMode", &P::LowPowerShadowbandMode,
                         defaults.LowPowerShadowbandMode),
                 Bool<P>(C, "RawRealTimeData", &P::RawRealTimeData, defaults.RawRealTimeData),
             })
            t.push_back(row);
        // The Logging rows go to the CHANNEL section, after all CONFIGURATION rows, one row per
        // channel.
        for (int i = 0; i < kChannelCount; ++i)
            t.push_back(Int<P>(
                "CHANNEL", "Logging" + std::to_string(i), [i](P& p) -> int32_t& { return p.Logging[i]; },
                defaults.Logging[i], Between(kNotLogged, kShadowband)));
        return t;
    }();
    return table;
}

namespace {
// [Web] Servers: the names of the publishing web entries as comma text in braces; a missing key
// leaves the list as it is.
KeyRow<KLUMLOGProfile> WebServersRow() {
    // A row built by hand: its Load, Save and Reset handlers are assigned below.
    KeyRow<KLUMLOGProfile> row{"Web", "Servers", {}, {}, {}, {}, {}, {}};
    row.Load = [](KLUMLOGProfile& p, const IniDocument& ini, const std::string& s) {
        if (!ini.ValueExists(s, "Servers"))
            return;
        std::string text = ini.ReadString(s, "Servers", "");
        // Every brace is removed before parsing, so {Main,"Web 2"} reads as Main and Web 2.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '}'; }),
                   text.end());
        p.WebServers = FromCommaText(text);
    };
    row.Save = [](const KLUMLOGProfile& p, IniDocument& ini, const std::string& s) {
        // Always written, with an empty list written as {}, so a saved file always has the key.
        ini.WriteString(s, "Servers", "{" + ToCommaText(p.WebServers) + "}");
    };
    row.Reset = [](KLUMLOGProfile& p) { p.WebServers.clear(); };
    return row;
}
} // namespace

const KeyTable<KLUMLOGProfile>& ProfileKeys() {
    using P = KLUMLOGProfile;
    static const KeyTable<KLUMLOGProfile> table = [] {
        const char* C = "CONFIGURATION";
        KeyTable<KLUMLOGProfile> t = {
            Int<P>(C, "BandOffset", &P::BandOffset, 0, Between(kMinBandOffset, kMaxBandOffset)),
            Str<P>(C, "FilePrefix", &P::FilePrefix),
        };
        // The ProfileConfig rows are inserted here, bound to the Config member, so they load and
        // save together with the profile's own keys.
        AppendNested(t, ProfileConfigKeys(), &P::Config);
        t.push_back(Int<P>("SolvaneOptions", "MemoryUnpackFactor", &P::MemoryUnpackFactor, 5,
                           Between(kMinUnpackFactor, kMaxUnpackFactor)));
        t.push_back(WebServersRow());
        t.push_back(TextFloat<P>(C, "MotorAngle", &P::MotorAngle, -999)); // -999: use the site latitude
        return t;
    }();
    return table;
}

KLUMLOGProfile::KLUMLOGProfile(KLUMLOGProfiles* collection)
    : KDirObject("KLUMLOGProfile", "profile.ini"), collection_(collection) {
    // Every key starts at its table default before any file is read.
    ResetKeys(ProfileKeys(), *this);
    IconIndex[0] = IconIndex[1] = 3;
}

// Logger and ParentDirectory both go through collection_, so it must be set for either lookup to
// work.
KLUMLOG* KLUMLOGProfile::Logger() const { return collection_->Parent(); }
std::string KLUMLOGProfile::ParentDirectory() const { return collection_->Directory(); }

void KLUMLOGProfile::LoadFrom(const IniDocument& ini) { LoadKeys(ProfileKeys(), *this, ini); }
void KLUMLOGProfile::SaveTo(IniDocument& ini) const { SaveKeys(ProfileKeys(), *this, ini); }

void KLUMLOGProfile::Edit() {
    Trace("Edit " + IniPath());
    // Values read from profile.ini replace the ones held in memory, including unsaved changes.
    KINIFile ini(IniPath());
    LoadFrom(ini);
}

void KLUMLOGProfile::Update() {
    Trace("Update " + IniPath());
    {
        // This block ends the file object after UpdateFile has written it, before the web lists
        // are touched.
        KINIFile ini(IniPath());
        SaveTo(ini);
        ini.UpdateFile();
    }
    UpdateWebPublishLists();
}

void KLUMLOGProfile::UpdateWebPublishLists() {
    // Every web entry publishes the profiles listed in its web-publish list.
    KNetwork* network = Logger()->Site()->Network();
    // The web entries are queried again first, so the loop sees the entries now in web.ini rather
    // than an older list.
    network->Webs->Requery();
    std::string entry = WebPublishEntry();
    for (const auto& web : *network->Webs) {
        // Names match without regard to case. Example: if WebServers holds main and the web
        // entries are Main and Backup, webMain.txt is told to list this profile and webBackup.txt
        // is told not to.
        bool listed = std::any_of(WebServers.begin(), WebServers.end(),
                                  [&](const std::string& w) { return EqualNoCase(w, web->Name); });
        MaintainListFile(network->Directory + "web" + web->Name + ".txt", entry, listed);
    }
}

int KLUMLOGProfile::Delete() {
    Trace("Delete object " + Directory());
    // Nothing is removed when deletion is refused. The object leaves the collection only after its
    // directory tree is gone, and either failure returns -1.
    if (!DeleteRefusal().empty() || !RemoveTree(Directory()))
        return -1;
    collection_->Remove(this);
    return 0;
}

std::string KLUMLOGProfile::DeleteRefusal() const {
    // An empty result means the profile may be deleted. Data files are checked before the
    // current-profile test.
    if (HasDataFiles(Directory()))
        return "Unable to delete this LUMLOG Profile due to existing data files.";
    const KLUMLOG* logger = Logger();
    // The file, not the object in memory: another program may have chosen this profile meanwhile.
    // A key missing from the file keeps the value in memory, as Edit does.
    const std::string current =
        KINIFile(logger->IniPath()).ReadString("LUMLOG", "LUMLOGProfile", logger->LUMLOGProfile);
    // The comparison is exact, case included.
    if (current != DisplayName())
        return {};
    return "Unable to delete LUMLOG Profile \"" + DisplayName() +
           "\": it is the current profile of LUMLOG \"" + logger->DisplayName() + "\".";
}

std::string KLUMLOGProfile::WebPublishEntry() const {
    KLUMLOG* logger = Logger();
    // Site, logger and profile names are joined by backslashes, for example North\L1\Daily.
    return logger->Site()->DisplayName() + "\\" + logger->DisplayName() + "\\" + DisplayName();
}

// Unlike DeleteRefusal, this uses the logger's value in memory, not the file.
bool KLUMLOGProfile::IsCurrent() const { return DisplayName() == Logger()->LUMLOGProfile; }

std::string KLUMLOGProfiles::Directory() const { return Parent()->Directory(); }

// ProfileTemplates lists this name first. When it is chosen, SeedProfile copies the logger's
// BaseCal and BaseSol files instead of a template directory's files.
const char* const kBaseFilesTemplate = "<KVS Cal/Sol>";

std::string CopyFileInto(const std::string& firstLine, const std::string& source,
                         const std::string& targetDir) {
    // The file name is appended to targetDir directly, so targetDir must end with a separator; the
    // target keeps the source's file name.
    std::string target = targetDir + fs::path(source).filename().string();
    auto fail = [&](int err) {
        // The message joins firstLine, source, to, target and the system's error text, separated
        // by blank CRLF lines.
        return firstLine + "\r\n\r\n" + source + "\r\n\r\nto \r\n\r\n" + target + "\r\n\r\n (" +
               std::strerror(err) + ")";
    };
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    std::string data;
    // A nonzero result from ReadAll is used as an errno value for the message. The whole file is
    // held in memory before the target is opened.
    if (int err = ReadAll(in, data)) {
        ::close(in);
        return fail(err);
    }
    ::close(in);
    // The target is created or truncated; 0666 is reduced by the process umask.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(errno);
    int err = WriteAll(out, data.data(), data.size());
    // A failed close is reported only if the write itself succeeded, so the first error is the one
    // returned.
    if (::close(out) != 0 && !err)
        err = errno;
    // Empty text means the copy succeeded.
    return err ? fail(err) : std::string();
}

namespace {
// The first file of dir whose lower-cased name ends in ext (name order), or fallback.
std::string FirstWithExtension(const std::string& dir, const std::string& ext, const std::string& fallback) {
    std::vector<std::string> names;
    std::error_code ec;
    // A directory that cannot be read, or an error partway through, ends the scan with the names
    // found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        std::string name = it->path().filename().string();
        std::string lower = Lower(name);
        // The extension match ignores case and needs a name longer than ext, so a file named only
        // .cal is skipped. Only regular files count.
        if (it->is_regular_file(ec2) && lower.size() > ext.size() &&
            lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(name);
    }
    if (names.empty())
        return fallback;
    // Picks the smallest name in byte order, so B.CAL comes before a.cal.
    return *std::min_element(names.begin(), names.end());
}
} // namespace

std::vector<std::string> SeedProfile(KLUMLOGProfile& profile, const std::string& templateName) {
    // A failure does not stop the seeding: each failed copy adds its message and the remaining
    // copies are still tried. An empty result means every copy succeeded.
    std::vector<std::string> messages;
    KLUMLOG* logger = profile.Logger();
    std::string target = profile.Directory();
    auto copy = [&](const std::string& first, const std::string& source) {
        std::string m = CopyFileInto(first, source, target);
        if (!m.empty())
            messages.push_back(m);
    };
    if (templateName == kBaseFilesTemplate) {
        // The logger directory is joined directly with the file names, so it must end with a
        // separator.
        std::string source = logger->Directory();
        copy("Unable to copy Base Cal File: ", source + logger->BaseCal);
        copy("Unable to copy Base Sol File: ", source + logger->BaseSol);
    } else {
        // Otherwise templateName is a directory under the logger's directory, as listed by
        // ProfileTemplates. Its first .cal and .sol files (or default.cal and default.sol) and its
        // profile.ini are copied.
        std::string source = logger->Directory() + templateName + "/";
        copy("Unable to copy Base Cal File: ", source + FirstWithExtension(source, ".cal", "default.cal"));
        copy("Unable to copy Base Sol File: ", source + FirstWithExtension(source, ".sol", "default.sol"));
        copy("Unable to copy Profile: ", source + "profile.ini");
    }
    return messages;
}

std::vector<std::string> ProfileTemplates(KLUMLOG& logger) {
    // The base-files choice always comes first. The profiles are queried again so that the list
    // reflects the profiles found now.
    std::vector<std::string> out{kBaseFilesTemplate};
    logger.Profiles->Requery();
    for (const auto& p : *logger.Profiles)
        out.push_back(p->DisplayName());
    return out;
}

} // namespace lumlog
