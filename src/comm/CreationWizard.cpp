/*
 * Builds the objects that the creation wizard's answers describe and scans a configuration folder
 * for the files the wizard offers. Run creates, in order, the network, the site, the communication
 * profile, the logger (with its phone entry and base files) and its first channel profile, and
 * stops at the first step that returns null or false. Each step reports through the events: Fail
 * for a stop, Warn for a copy failure after which the run goes on. When no OpenNetwork callback is
 * given, ownNetwork_ holds the opened network so that the pointer handed back stays valid for the
 * life of the run object.
 */
#include "comm/CreationWizard.h"

#include "base/Text.h"
#include "comm/CommPort.h"
#include "model/Network.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumlog {

const char* const kFirstProfileName = "ChannelProfile1";

ProfileConfig WizardChannelRecord(ProfileConfig edited) {
    int32_t bandOffset = 0;
    // ApplyHeadTypeDefaults writes bandOffset into a local that is thrown away; CreateFirstProfile
    // sets BandOffset again from UVSHD.
    ApplyHeadTypeDefaults(edited, edited.UVSHD, bandOffset);
    edited.ShadowbandInstrument = edited.ShadowbandChannels > 0;
    return edited;
}

ConfigPathScan ScanConfigurationPath(const std::string& path) {
    ConfigPathScan scan;
    scan.Status.push_back("Searching for configuration files...");
    std::error_code ec;
    // The iterator is built before the checks, so an error from opening the folder also counts as
    // not ready.
    fs::directory_iterator it(path, ec);
    // An empty path, an open error, a path that is not a folder, or a missing read or search
    // permission all replace the status with the single not-ready line, and Ready stays false.
    if (path.empty() || ec || !fs::is_directory(path, ec) || ::access(path.c_str(), R_OK | X_OK) != 0) {
        scan.Status = {
            "Disk drive not ready.  Select a different Cal/Sol Path or choose Back followed by Next."};
        return scan;
    }
    scan.Ready = true;
    // The loop stops at the first increment error, keeping the files found so far; entries whose
    // type cannot be read are skipped.
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_regular_file(ec2))
            continue;
        const std::string name = it->path().filename().string();
        const std::string lower = Lower(name);
        // Matching uses the lowered name but stores the original, so "ROOF.CAL" lowers to
        // "roof.cal" (8 > 4) and is listed as "ROOF.CAL"; a bare ".cal" is too short to count.
        // "profile.ini" is matched with its case.
        if (lower.size() > 4 && EndsWith(lower, ".cal"))
            scan.CalFiles.push_back(name);
        else if (lower.size() > 4 && EndsWith(lower, ".sol"))
            scan.SolFiles.push_back(name);
        else if (name == "profile.ini")
            scan.ProfileIni = true;
    }
    std::sort(scan.CalFiles.begin(), scan.CalFiles.end(), LessNoCase);
    std::sort(scan.SolFiles.begin(), scan.SolFiles.end(), LessNoCase);
    if (!scan.CalFiles.empty())
        scan.Status.push_back("-> *.cal files found");
    if (!scan.SolFiles.empty())
        scan.Status.push_back("-> *.sol files found");
    if (scan.ProfileIni)
        scan.Status.push_back("-> profile.ini found (overrides above instrument selection)");
    // When only one kind is found, its status line stays but Next stays disabled; when neither is
    // found, the whole status becomes one line.
    scan.NextEnabled = !scan.CalFiles.empty() && !scan.SolFiles.empty();
    if (scan.CalFiles.empty() && scan.SolFiles.empty())
        scan.Status = {"No *.cal or *.sol configuration files found in specified path."};
    return scan;
}

CreationWizardRun::CreationWizardRun(WizardAnswers answers, WizardRunEvents events)
    : a_(std::move(answers)), events_(std::move(events)) {}
CreationWizardRun::~CreationWizardRun() = default;

void CreationWizardRun::Step(int n, const std::string& text) {
    if (events_.Step)
        events_.Step(n, text);
}
void CreationWizardRun::Fail(const std::string& text) {
    if (events_.Error)
        events_.Error(text);
}
void CreationWizardRun::Warn(const std::string& text) {
    // An empty text is dropped, so a copy result can be passed straight in.
    if (!text.empty() && events_.Warning)
        events_.Warning(text);
}

namespace {
std::string WithSlash(std::string dir) {
    // An empty directory stays empty, so CreateNetwork's emptiness check still catches a missing
    // path.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}
} // namespace

bool CreationWizardRun::CreateNetwork(KNetwork*& net) {
    // Without a new network, the run only needs the caller's network to exist.
    if (!a_.NewNetwork) {
        if (!net)
            Fail("No network is open.");
        return net != nullptr;
    }
    const std::string dir = WithSlash(a_.NetworkPath);
    Step(1, "Creating Network \"" + dir + "\"");
    {
        // The creator is scoped so that it is gone before the new file is opened.
        KNetwork creator(CurrentApiTraceSink()); // keeps the process's trace sink as it is
        if (dir.empty() || creator.New(dir) != 0) {
            Fail("Unable to create directory \"" + dir + "\"");
            return false;
        }
    }
    const std::string file = dir + "lumlog.net";
    if (events_.OpenNetwork) {
        net = events_.OpenNetwork(file);
    } else {
        ownNetwork_ = std::make_unique<KNetwork>(CurrentApiTraceSink());
        // A failed Open still leaves ownNetwork_ holding the object; only net is set to null.
        net = ownNetwork_->Open(file) == 0 ? ownNetwork_.get() : nullptr;
    }
    if (!net)
        Fail("Unable to open \"" + file + "\"");
    return net != nullptr;
}

KSite* CreationWizardRun::CreateSite(KNetwork& net) {
    // Requery refreshes the list before Find or Add sees it.
    net.Sites->Requery();
    if (!a_.NewSite) {
        // Sites are looked up by their name with a trailing '/'.
        KSite* site = net.Sites->Find(a_.SiteName + "/");
        if (!site)
            Fail("Unable to find site \"" + a_.SiteName + "\".");
        return site;
    }
    Step(2, "Creating Site \"" + a_.SiteName + "\"");
    KSite* site = net.Sites->Add(a_.SiteName);
    if (!site) {
        Fail("Unable to create site \"" + ShownObjectName(a_.SiteName) + "\"." +
             ObjectNameRefusalText(a_.SiteName));
        return nullptr;
    }
    // Edit and Update bracket the field writes, as in every step below.
    site->Edit();
    site->LatLonUnit = static_cast<int32_t>(a_.Unit);
    site->Latitude = a_.Position.StoredLatitude();
    site->Longitude = a_.Position.StoredLongitude();
    site->Update();
    return site;
}

bool CreationWizardRun::CreateCommProfile(KNetwork& net, std::string& name) {
    Step(3, "Communication Profile ...");
    name = CommProfileNameForPort(QString::fromStdString(a_.CommPort)).toStdString();
    net.CommProfiles->Requery();
    // Add fails when the name is already taken, among other reasons; the list is then requeried
    // and a profile of that name is used as it stands, with its port left unchanged.
    if (KCommProfile* profile = net.CommProfiles->Add(name)) {
        profile->Edit();
        profile->CommPort = a_.CommPort;
        profile->Update();
        return true;
    }
    net.CommProfiles->Requery();
    if (net.CommProfiles->Find(name))
        return true; // an existing profile of that name is used as it is
    Fail("Unable to create Communication Profile \"" + ShownObjectName(name) + "\"." +
         ObjectNameRefusalText(name));
    return false;
}

std::string CreationWizardRun::CreatePhoneEntry(KNetwork& net) {
    // The entry is named after the logger; an entry of that name with another number is left as
    // it is and the logger gets one of its own ("LUMLOG1 2", ...).
    net.PhoneBook->Requery();
    // For example, if "LUMLOG1" holds another number, "LUMLOG1 2" is tried next. A failed Add ends
    // the search, and after 99 names the entry is left unmade.
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? a_.LoggerName : a_.LoggerName + " " + std::to_string(n);
        if (KPhoneEntry* existing = net.PhoneBook->Find(name)) {
            existing->Edit();
            if (existing->Number == a_.PhoneNumber)
                return name;
            continue;
        }
        if (KPhoneEntry* entry = net.PhoneBook->Add(name)) {
            entry->Edit();
            entry->Number = a_.PhoneNumber;
            entry->Update();
            return name;
        }
        break;
    }
    Warn("Unable to create a Phone Book Entry for \"" + a_.LoggerName + "\": the number " + a_.PhoneNumber +
         " is not stored.");
    return {};
}

KLUMLOG* CreationWizardRun::CreateLogger(KSite& site, const std::string& commProfile) {
    Step(4, "Creating LUMLOG \"" + a_.LoggerName + "\"");
    site.LUMLOGs->Requery();
    KLUMLOG* logger = site.LUMLOGs->Add(a_.LoggerName);
    if (!logger) {
        Fail("Unable to create LUMLOG \"" + ShownObjectName(a_.LoggerName) + "\"." +
             ObjectNameRefusalText(a_.LoggerName));
        return nullptr;
    }
    logger->Edit();
    logger->CommProfile = commProfile;
    // Only a logger with a phone number gets a phone entry; an empty returned name leaves
    // PhoneEntry empty.
    if (!a_.PhoneNumber.empty())
        logger->PhoneEntry = CreatePhoneEntry(*site.Network());
    logger->PCMCIASize = MemoryCardSize(a_.MemoryCard);
    logger->BaseCal = a_.CalFile;
    logger->BaseSol = a_.SolFile;
    logger->Update();
    // The base files are copied after Update, into the logger's directory; a failed copy only
    // warns.
    const std::string from = WithSlash(a_.ConfigPath);
    if (!a_.CalFile.empty())
        Warn(CopyFileInto("Unable to copy Base Cal File: ", from + a_.CalFile, logger->Directory()));
    if (!a_.SolFile.empty())
        Warn(CopyFileInto("Unable to copy Base Sol File: ", from + a_.SolFile, logger->Directory()));
    return logger;
}

bool CreationWizardRun::CreateFirstProfile(KLUMLOG& logger) {
    Step(5, std::string("Creating LUMLOG Channel Profile \"") + kFirstProfileName + "\"");
    logger.Profiles->Requery();
    KLUMLOGProfile* profile = logger.Profiles->Add(kFirstProfileName);
    if (!profile) {
        Fail(std::string("Unable to create LUMLOG Profile \"") + kFirstProfileName + "\"." +
             kInvalidObjectNameText);
        return false;
    }
    logger.Edit();
    // The new profile becomes the logger's active profile before its files are written.
    logger.LUMLOGProfile = profile->DisplayName();
    logger.Update();
    const std::string from = WithSlash(a_.ConfigPath);
    // With profile.ini, the file's copy takes the place of the channel page's record and band
    // offset.
    if (a_.ProfileIni) {
        Warn(CopyFileInto("Unable to copy Profile File: ", from + "profile.ini", profile->Directory()));
    } else {
        profile->Edit();
        profile->Config = a_.Profile;
        profile->BandOffset = a_.Profile.UVSHD ? -110 : 0;
        profile->Update();
    }
    if (!a_.CalFile.empty())
        Warn(CopyFileInto("Unable to copy Cal File: ", from + a_.CalFile, profile->Directory()));
    if (!a_.SolFile.empty())
        Warn(CopyFileInto("Unable to copy Sol File: ", from + a_.SolFile, profile->Directory()));
    return true;
}

// Every early return leaves Completed false while keeping the pointers already set, so the caller
// can see what was created.
WizardOutcome CreationWizardRun::Run(KNetwork* current) {
    WizardOutcome out;
    KNetwork* net = current;
    try {
        if (!CreateNetwork(net))
            return out;
        out.Network = net;
        out.Site = CreateSite(*net);
        if (!out.Site)
            return out;
        if (!CreateCommProfile(*net, out.CommProfileName))
            return out;
        out.Logger = CreateLogger(*out.Site, out.CommProfileName);
        if (!out.Logger || !CreateFirstProfile(*out.Logger))
            return out;
    } catch (const std::exception& e) {
        // A held lock, a malformed value or a failed write of the files being changed.
        Fail(e.what());
        return out;
    }
    out.Completed = true;
    // The explorer path joins the display names with backslashes.
    out.ExplorerPath = net->DisplayName() + "\\" + out.Site->DisplayName() + "\\" + out.Logger->DisplayName();
    out.Connect = a_.ConnectAfter;
    return out;
}

} // namespace lumlog
