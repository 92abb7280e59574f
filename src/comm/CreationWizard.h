// The creation wizard without its window: the answers of its pages, the scan of the configuration
// path for calibration and Solar Info files, and the run that creates the network, the site, the
// communication profile, the logger and its first profile "ChannelProfile1" from the answers.
// The wizard window fills WizardAnswers, shows ScanConfigurationPath's result on its logger page
// and drives CreationWizardRun after "Finish", showing its steps in the status window.
#pragma once
#include "model/EditorRules.h"
#include "model/ProfileConfig.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumlog {

class KNetwork;
class KSite;
class KLUMLOG;

extern const char* const kFirstProfileName; // "ChannelProfile1"

struct WizardAnswers {
    // Network page: a new network in NetworkPath (directory, trailing '/'), or the open network.
    bool NewNetwork = true;
    std::string NetworkPath;
    // Site page: a new site called SiteName, or the existing site of that name.
    bool NewSite = true;
    std::string SiteName = "Site1";
    AngleUnit Unit = AngleUnit::Degrees;
    SitePosition Position; // absolute degrees with the hemispheres
    // Logger page.
    std::string LoggerName = "LUMLOG1";
    std::string CommPort;    // a text of the port list, or one typed ("tcp://host:port")
    std::string PhoneNumber; // a modem's port: the number that reaches the logger (a phone entry)
    std::string ConfigPath;  // the folder of the *.cal and *.sol files, trailing '/'
    std::string CalFile, SolFile;
    int MemoryCard = 3;      // index of MemoryCardChoices(): "2 MB"
    bool ProfileIni = false; // the configuration path holds "profile.ini"
    ProfileConfig Profile;   // the channel page's record (the defaults: SHD-7)
    // Last page.
    bool ConnectAfter = true;
};

// What the channel page's "OK" makes of the record edited there: sampling 20 s x 3 with UVSHD,
// else 15 s x 4, and ShadowbandInstrument when there are shadowband channels.
ProfileConfig WizardChannelRecord(ProfileConfig edited);

// The scan of the configuration path on entering the logger page.
struct ConfigPathScan {
    bool Ready = false;                          // the folder exists and can be read
    std::vector<std::string> CalFiles, SolFiles; // file names, sorted; the first of each is chosen
    bool ProfileIni = false;                     // "profile.ini" found: the channel page is disabled
    std::vector<std::string> Status;             // the lines of the status panel
    bool NextEnabled = false;                    // both kinds found
};
// "Disk drive not ready.  Select a different Cal/Sol Path or choose Back followed by Next." stands
// for a path that is missing, not a folder or cannot be read. Names ending in ".cal" / ".sol" are
// matched without regard to letter case (files written on other systems often say ".CAL").
ConfigPathScan ScanConfigurationPath(const std::string& path);

// How the run reports. Steps are numbered 1..5 as the status window's progress bar counts them;
// Error ends the run (the window closes the status window and shows the text), Warning is a copy
// failure after which the run goes on.
struct WizardRunEvents {
    std::function<void(int step, const std::string& text)> Step;
    std::function<void(const std::string& text)> Error;
    std::function<void(const std::string& text)> Warning;
    // Opens the new network's file as the current network and returns it (the desktop's main
    // window does this); without it the run keeps a network of its own.
    std::function<KNetwork*(const std::string& networkFile)> OpenNetwork;
};

struct WizardOutcome {
    bool Completed = false;
    KNetwork* Network = nullptr; // the network the objects were created in
    KSite* Site = nullptr;
    KLUMLOG* Logger = nullptr;
    std::string CommProfileName;
    std::string ExplorerPath; // network\site\logger display names, for selecting the new logger
    bool Connect = false;     // connect to the new logger now
};

// Applies the answers in order: 1 the network, 2 the site (with its position), 3 the
// communication profile of the port (an existing one is left as it is), 4 the logger with its base
// files, 5 its first profile. Stops at the first object that cannot be created; what was created
// before stays. Nothing is created in an existing logger.
class CreationWizardRun {
  public:
    CreationWizardRun(WizardAnswers answers, WizardRunEvents events);
    ~CreationWizardRun();
    // current: the open network (used when the answers do not ask for a new one).
    WizardOutcome Run(KNetwork* current);

  private:
    bool CreateNetwork(KNetwork*& net);
    KSite* CreateSite(KNetwork& net);
    bool CreateCommProfile(KNetwork& net, std::string& name);
    KLUMLOG* CreateLogger(KSite& site, const std::string& commProfile);
    bool CreateFirstProfile(KLUMLOG& logger);
    void Step(int n, const std::string& text);
    void Fail(const std::string& text);
    void Warn(const std::string& text);
    // The phone-book entry of a modem's logger; its name ("" when it could not be made).
    std::string CreatePhoneEntry(KNetwork& net);

    WizardAnswers a_;
    WizardRunEvents events_;
    std::unique_ptr<KNetwork> ownNetwork_;
};

} // namespace lumlog
