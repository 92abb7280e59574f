// The network object model: a directory tree of sites, loggers and acquisition profiles, plus the
// phone book, the communication profiles of this computer and the web-server entries, all kept in
// INI files (see IniFile.h) and mirrored in memory by the classes below.
//
// Every object is a view of a directory or of an INI section: `Edit` loads it (missing keys keep
// the current values), `Update` stores every key. Collections are re-synchronised with the disk by
// `Requery`. Several programs may share one network directory; each INI access holds the lock of
// its directory, and two programs that edit the same object are last-writer-wins.
//
// Paths use '/'. A directory object's `Name` is its directory name followed by '/'. A backslash
// appears only in the attendant and web-publish list entries ("site\logger\job").
#pragma once
#include "model/IniFile.h"
#include "model/ProfileConfig.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumlog {

// --- tracing and shared texts ------------------------------------------------------------------

// Receives one line per model operation: class name + ": " + operation text.
using ApiTraceSink = std::function<void(const std::string& line)>;
void ApiTrace(const std::string& line);
void SetApiTraceSink(ApiTraceSink sink);
// The sink in use (a second KNetwork object passes it on so as not to replace it).
ApiTraceSink CurrentApiTraceSink();

// Appended by every caller to its own first line when a create or rename fails.
extern const char* const kInvalidObjectNameText;
// Names that cannot be a directory, an INI section or a list entry: empty, "." and "..", the
// characters \ / : * ? " < > [ ], and the faults ObjectNameFault names.
bool IsValidObjectName(const std::string& name);
// What is wrong with a name apart from its characters \ / : * ? " < > [ ] and duplicates, in the
// user's words ("The name begins or ends with a blank."); empty when nothing is: an empty name,
// "." or "..", more than kMaxObjectNameBytes bytes, a blank at either end, a control character, a
// character that changes the writing direction (it would make paths in messages read backwards),
// bytes that are not UTF-8 text.
constexpr size_t kMaxObjectNameBytes = 255;
std::string ObjectNameFault(const std::string& name);
// What a caller appends to its own first line when a create or rename of name failed: the fault
// of ObjectNameFault, or else kInvalidObjectNameText (characters and duplicates).
std::string ObjectNameRefusalText(const std::string& name);
// A name as quoted in a message: control and writing-direction characters spelled out ("<U+202E>").
std::string ShownObjectName(const std::string& name);
// Whether directory holds a directory whose name equals name without regard to letter case (other
// than except, the directory being renamed). The names of one parent must differ in more than
// letter case: attendant lists and the scheduler compare them so.
bool HasDirectoryNoCase(const std::string& directory, const std::string& name,
                        const std::string& except = {});

// Network-relative list files: one entry per line (CR LF), sorted without regard to case, no
// duplicates. The read-modify-write runs under the network directory's INI lock.
// Adds (add = true) or removes the entry; the file is written in any case.
void MaintainListFile(const std::string& path, const std::string& entry, bool add);
std::vector<std::string> ReadListFile(const std::string& path);
// The locked read-modify-write of MaintainListFile: change gets the entries sorted without regard to
// case and without duplicates; the file is written when it returns true.
void RewriteListFile(const std::string& path, const std::function<bool(std::vector<std::string>&)>& change);
// Adds or removes entry in a sorted list (compared without regard to case).
void SetListed(std::vector<std::string>& sorted, const std::string& entry, bool add);

// --- attendant lists ---------------------------------------------------------------------------
//
// An entry "site\logger\job" of attendant<HOST>.txt whose job does not exist (a writer killed
// between the list and jobs.ini, a logger renamed away, a line written by hand) is dropped by the
// next update of that list and by the scheduler. Every program that lists an enabled job holds the
// logger's jobs.ini lock from the list entry until the job's section is stored, so a job that is
// being written is never taken for a missing one.

enum class JobPresence { Present, Missing, Unknown };

// Where an entry's job would be: the logger's jobs.ini and the section name. False for an entry
// that cannot name a job inside networkDir (not three parts, an empty part, "." or "..", a '/').
bool AttendantJobLocation(const std::string& networkDir, const std::string& entry, std::string& jobsIni,
                          std::string& job);

// Whether the job of an entry exists. Site and logger directories are found without regard to
// case, as is the section. Missing only when that is certain: an entry that cannot name a job, or
// a readable network directory without the site or logger directory, or a logger whose jobs.ini
// (read under its lock) has no such section or does not exist. Unknown when anything cannot be
// read or jobs.ini is locked by someone else (a job being written). heldJobsIni / heldJobs: the
// jobs.ini whose lock the caller holds, as it has read it.
JobPresence AttendantJobPresence(const std::string& networkDir, const std::string& entry,
                                 const std::string& heldJobsIni = {}, const IniDocument* heldJobs = nullptr);

// MaintainListFile for the attendant list at path (in the network directory); also drops every
// other entry whose job is Missing. Returns the dropped entries.
std::vector<std::string> MaintainAttendantList(const std::string& path, const std::string& entry, bool add,
                                               const std::string& heldJobsIni = {},
                                               const IniDocument* heldJobs = nullptr);

// Drops entry from the attendant list at path when its job is Missing; true when it was dropped.
bool DropMissingAttendantEntry(const std::string& path, const std::string& entry);

// Fixed date and time formats of the network file and the logger logs.
std::string ShortDateText(std::time_t t);
std::string LongTimeText(std::time_t t);

class KNetwork;
class KSite;
class KLUMLOG;
class KLUMLOGProfile;

// --- common base ---------------------------------------------------------------------------------

class KObject {
  public:
    explicit KObject(const char* className) : className_(className) {}
    virtual ~KObject() = default;
    KObject(const KObject&) = delete;
    KObject& operator=(const KObject&) = delete;

    void Trace(const std::string& text) const;

    int IconIndex[2] = {0, 0}; // normal, selected
    // Links owned by the user interface; cleared by it when the window or node goes.
    void* PropertyWindow = nullptr;
    void* TreeNode = nullptr;

  private:
    const char* className_;
};

// A collection item: traces "Create" and "Destroy".
class KItem : public KObject {
  public:
    explicit KItem(const char* className) : KObject(className) { Trace("Create"); }
    ~KItem() override { Trace("Destroy"); }
};

// --- directory objects ---------------------------------------------------------------------------

class KDirObject : public KItem {
  public:
    KDirObject(const char* className, const std::string& fileName) : KItem(className), FileName(fileName) {}

    std::string Name;     // directory name + '/'
    std::string FileName; // the object's INI file in its directory

    virtual std::string ParentDirectory() const = 0; // with trailing '/'
    std::string Directory() const { return ParentDirectory() + Name; }
    std::string IniPath() const { return Directory() + FileName; }
    std::string DisplayName() const;

    virtual void Edit() = 0;
    virtual void Update() = 0;
    // Renames the directory (one rename, contents included). 0 or -1 (object unchanged, also for a
    // name the collection keeps for itself).
    int Rename(const std::string& newName);
    // True for a name this kind of object may not take (a site may not be called "webcache").
    virtual bool IsReservedName(const std::string&) const { return false; }
    // Deletes the directory with everything in it, then destroys the object (removing it from its
    // collection): the object must not be used afterwards. -1 when the directory could not be
    // removed; the object then stays. Nothing is removed while DeleteRefusal() refuses.
    virtual int Delete() = 0;
    // Why the object may not be deleted, as the explorer tells it, or "" when it may: a site that
    // still has loggers, a logger that still has profiles, a profile with data files or the one its
    // logger uses. Reads the disk as it is now; throws what reading a file throws.
    virtual std::string DeleteRefusal() const { return {}; }
};

// Subdirectory names of directory ("." and ".." excluded), file-system order; false when unreadable.
bool ListDirectories(const std::string& directory, std::vector<std::string>& names);
// Creates one directory; false when it exists (as anything) or cannot be created.
bool CreateOneDirectory(const std::string& path);
// Removes a directory with everything in it; true when it is gone afterwards.
bool RemoveTree(const std::string& dir);

// The requery of a collection: keeps the items whose name is among names (in their own order),
// appends an item made by make for every new name and destroys the others. Items are matched
// through an index by name and removed in one pass, so that thousands of items take linear time.
template <class T, class Make>
void SyncItems(std::vector<std::unique_ptr<T>>& items, const std::vector<std::string>& names, Make make) {
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < items.size(); ++i)
        index.emplace(items[i]->Name, i);
    std::vector<bool> found(items.size(), false);
    for (const auto& name : names) {
        auto at = index.find(name);
        if (at != index.end()) {
            found[at->second] = true;
            continue;
        }
        items.push_back(make());
        items.back()->Name = name;
        index.emplace(name, items.size() - 1);
        found.push_back(true);
    }
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (found[i])
            items[kept++] = std::move(items[i]);
    items.resize(kept);
}

// Items are subdirectories of the owner's directory.
template <class T, class Owner>
class KDirCollection : public KObject {
  public:
    KDirCollection(const char* className, Owner* owner) : KObject(className), owner_(owner) {}

    Owner* Parent() const { return owner_; }
    virtual std::string Directory() const = 0; // the scanned directory, with trailing '/'

    int Count() const { return static_cast<int>(items_.size()); }
    T* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Creates the directory and appends an item (defaults, nothing stored). Nothing when the name
    // is invalid or reserved (a folder of that name is never listed) or the directory cannot be
    // created (it exists, access denied).
    T* Add(const std::string& name) {
        Trace("New " + name);
        if (!IsValidObjectName(name) || IsReservedName(name) || HasDirectoryNoCase(Directory(), name) ||
            !CreateOneDirectory(Directory() + name))
            return nullptr;
        items_.push_back(std::make_unique<T>(static_cast<typename T::CollectionType*>(this)));
        T* item = items_.back().get();
        item->Name = name + "/";
        item->Trace("Open " + item->Name);
        return item;
    }

    // Exact comparison (letter case significant); name with trailing '/'.
    T* Find(const std::string& name) const {
        for (auto& item : items_)
            if (item->Name == name)
                return item.get();
        return nullptr;
    }

    // A folder name that belongs to something else and is never listed as an item.
    bool IsReservedName(const std::string& name) const { return SkipDirectory(name); }

    // The items a Requery would find now, without touching the items in memory.
    int CountOnDisk() const {
        std::vector<std::string> dirs;
        ListDirectories(Directory(), dirs);
        return static_cast<int>(std::count_if(dirs.begin(), dirs.end(),
                                              [this](const std::string& d) { return !SkipDirectory(d); }));
    }

    // Marks the items whose directory still exists, appends new directories, destroys the rest.
    void Requery() {
        Trace("Requery " + Directory());
        std::vector<std::string> dirs, names;
        ListDirectories(Directory(), dirs);
        for (const auto& d : dirs)
            if (!SkipDirectory(d))
                names.push_back(d + "/");
        SyncItems(items_, names,
                  [this] { return std::make_unique<T>(static_cast<typename T::CollectionType*>(this)); });
        for (auto& item : items_)
            Trace("Final List " + item->Name);
    }

    // Destroys the item (used by its Delete).
    void Remove(const T* item) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item) {
                items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

  protected:
    virtual bool SkipDirectory(const std::string&) const { return false; }

  private:
    Owner* owner_;
    std::vector<std::unique_ptr<T>> items_;
};

// --- section objects -----------------------------------------------------------------------------

class KSectionObject : public KItem {
  public:
    explicit KSectionObject(const char* className) : KItem(className) {}
    std::string Name; // the section name

    virtual std::string IniPath() const = 0;
    virtual void LoadFrom(const IniDocument& ini) = 0;
    virtual void SaveTo(IniDocument& ini) const = 0;
};

// Items are sections of one INI file.
template <class T, class Owner>
class KSectionCollection : public KObject {
  public:
    KSectionCollection(const char* className, Owner* owner, std::string fileName, std::string caption,
                       std::string requeryText, std::string finalText)
        : KObject(className), FileName(std::move(fileName)), Caption(std::move(caption)), owner_(owner),
          requeryText_(std::move(requeryText)), finalText_(std::move(finalText)) {}

    std::string FileName;
    std::string Caption; // text of the explorer node
    Owner* Parent() const { return owner_; }
    virtual std::string Directory() const = 0;
    std::string IniPath() const { return Directory() + FileName; }

    int Count() const { return static_cast<int>(items_.size()); }
    T* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    T* Find(const std::string& name) const {
        for (auto& item : items_)
            if (item->Name == name)
                return item.get();
        return nullptr;
    }

    // Appends a new item unless the name is invalid or its section already exists in the file.
    // Jobs, phone entries and communication profiles store their defaults at once.
    T* Add(const std::string& name) {
        return Add(name, [](T&) {});
    }
    // The same with prepare(item) run before the item is first stored, so that it is stored once,
    // with what prepare set. When prepare throws, nothing is stored and the item is dropped.
    template <class Prepare>
    T* Add(const std::string& name, Prepare prepare) {
        if (!IsValidObjectName(name))
            return nullptr;
        {
            KINIFile ini(IniPath());
            if (ini.SectionExists(name))
                return nullptr;
        }
        auto made = std::make_unique<T>(static_cast<typename T::CollectionType*>(this));
        made->Name = name;
        prepare(*made);
        items_.push_back(std::move(made));
        T* item = items_.back().get();
        item->StoreNew();
        return item;
    }

    void Requery() {
        Trace(requeryText_);
        std::vector<std::string> sections;
        {
            KINIFile ini(IniPath());
            sections = ini.ReadSections();
        }
        SyncItems(items_, sections,
                  [this] { return std::make_unique<T>(static_cast<typename T::CollectionType*>(this)); });
        for (auto& item : items_)
            Trace(finalText_ + item->Name);
    }

  private:
    Owner* owner_;
    std::string requeryText_, finalText_;
    std::vector<std::unique_ptr<T>> items_;
};

// A section object that can be stored, erased and renamed through its collection's file.
template <class Coll>
class KSectionItem : public KSectionObject {
  public:
    using CollectionType = Coll;
    KSectionItem(const char* className, Coll* collection)
        : KSectionObject(className), collection_(collection) {}
    Coll* Collection() const { return collection_; }
    std::string IniPath() const override { return collection_->IniPath(); }

    void Edit() {
        Trace("Edit " + IniPath());
        KINIFile ini(IniPath());
        LoadFrom(ini);
    }
    void Update() {
        Trace("Update " + IniPath());
        KINIFile ini(IniPath());
        SaveTo(ini);
        ini.UpdateFile();
    }
    // Erases the section; the object stays in its collection until the next Requery.
    void Delete() {
        Trace("Delete " + Name);
        KINIFile ini(IniPath());
        ini.EraseSection(Name);
        ini.UpdateFile();
    }
    // Moves the object to a new section: -1 when the name is invalid or already used (in the
    // collection or in the file); both sections are then left as they were.
    int Rename(const std::string& newName) {
        Trace("Rename to " + newName);
        if (!IsValidObjectName(newName) || collection_->Find(newName))
            return -1;
        KINIFile ini(IniPath());
        if (ini.SectionExists(newName))
            return -1;
        LoadFrom(ini);
        ini.EraseSection(Name);
        std::string old = Name;
        Name = newName;
        SaveTo(ini);
        try {
            ini.UpdateFile();
        } catch (...) {
            Name = old;
            throw;
        }
        return 0;
    }

    virtual void StoreNew() { Update(); }

  private:
    Coll* collection_;
};

// --- web-server entries --------------------------------------------------------------------------

class KWebs;
class KWeb : public KSectionItem<KWebs> {
  public:
    explicit KWeb(KWebs* collection);
    std::string HostName; // this computer's host name, or "<unknown>"
    int32_t Port{};
    std::string Address;
    bool Enabled{};
    std::string FooterEmail;
    std::string FooterText;
    int32_t MaxDataManagerObjects{};

    void LoadFrom(const IniDocument& ini) override;
    void SaveTo(IniDocument& ini) const override;
    void StoreNew() override {}              // a web entry is stored only by its editor
    int Rename(const std::string&) = delete; // web entries are not renamed
};

class KWebs : public KSectionCollection<KWeb, KNetwork> {
  public:
    explicit KWebs(KNetwork* network);
    std::string Directory() const override;
};

// --- phone book ----------------------------------------------------------------------------------

class KPhoneBook;
class KPhoneEntry : public KSectionItem<KPhoneBook> {
  public:
    explicit KPhoneEntry(KPhoneBook* collection);
    std::string Number;
    int32_t Retries{};
    int32_t RetryPause{}; // seconds

    void LoadFrom(const IniDocument& ini) override;
    void SaveTo(IniDocument& ini) const override;
};

class KPhoneBook : public KSectionCollection<KPhoneEntry, KNetwork> {
  public:
    explicit KPhoneBook(KNetwork* network);
    std::string Directory() const override;
};

// --- communication profiles ----------------------------------------------------------------------

// The terminal font that the editor changes; mirrors the five terminal-font fields.
struct TerminalFont {
    int32_t Color = 12632256;
    std::string Name = "FixedSys";
    int32_t Pitch = 0;
    int32_t Size = 10;
    int32_t Style = 0;
};

class KCommProfiles;
class KCommProfile : public KSectionItem<KCommProfiles> {
  public:
    explicit KCommProfile(KCommProfiles* collection);
    int32_t TerminalFontColor{}; // RGB 192, 192, 192
    std::string TerminalFontName;
    int32_t TerminalFontPitch{}; // 0 default, 1 variable, 2 fixed
    int32_t TerminalFontSize{};  // points
    int32_t TerminalFontStyle{}; // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t TerminalBackground{};
    std::string CommPort;
    int32_t CommBaud{};
    int32_t CommDataBits{};
    std::string CommParity;
    int32_t CommStopBits{};
    bool CommDTRDSR{};
    bool CommRTSCTS{};
    std::string ModemInit;       // dial-up: the modem's initialisation command ("ATZ")
    std::string ModemDialPrefix; // dial-up: dialled before every number ("9," for an outside line)
    bool ModemPulseDial{};       // dial-up: pulse dialling (ATDP) instead of tone (ATDT)
    int32_t ModemCarrierWait{};  // dial-up: seconds to wait for the carrier after dialling
    TerminalFont Font;

    // Loading applies the font fields to Font; storing takes them back from Font.
    void LoadFrom(const IniDocument& ini) override;
    void SaveTo(IniDocument& ini) const override;

    // The number formed by the (at most two) digits after the first "COM"; 0 without one.
    int PortNumber() const;
    // 0 "None", 1 "Odd", 2 "Even", 0 for anything else.
    int ParityCode() const;
};

class KCommProfiles : public KSectionCollection<KCommProfile, KNetwork> {
  public:
    explicit KCommProfiles(KNetwork* network);
    std::string Directory() const override;
};

// --- jobs ----------------------------------------------------------------------------------------

class KLUMLOGJobs;
class KLUMLOGJob : public KSectionItem<KLUMLOGJobs> {
  public:
    explicit KLUMLOGJob(KLUMLOGJobs* collection);
    bool Enabled{};
    double NextRun{}; // days since 30 December 1899, time of day as the fraction
    double LastRun{};
    int32_t JobFreq{};
    int32_t RepeatInterval{};
    std::string TargetHost; // this computer's name
    int32_t ConnectRetry{};
    int32_t ConnectRetryWait{};
    bool AutoRestartPowerloss{};
    bool AutoRestartHalt{};
    bool InitTimeServer{};
    bool AutoDownload{};
    int32_t AutoDownloadRetry{};
    bool AutoDayMerge{};
    bool AutoZap{};
    bool EmailNetwork{};
    bool EmailSite{};
    std::string EmailSubject;
    bool PostDownloadedLangley{};
    std::string PostDownloadedLangleyFile;
    bool PostDownloadedCalib{};
    std::string PostDownloadedCalibFile;
    bool PostDayLangley{};
    std::string PostDayLangleyFile;
    bool PostDayCalib{};
    std::string PostDayCalibFile;
    bool DeleteOldFiles{};
    int32_t OldFileAge{};

    void LoadFrom(const IniDocument& ini) override;
    void SaveTo(IniDocument& ini) const override;

    using KSectionItem<KLUMLOGJobs>::Update;
    // With maintainAttendantList also adds (Enabled) or removes the job in the attendant list of
    // its TargetHost. Before changing a job's name or TargetHost, callers store it once with
    // Enabled cleared and the flag set (removing the old entry), then make the change and store it
    // with the real Enabled and the flag.
    // An enabled job is listed before it is stored (holding jobs.ini's lock from one to the other),
    // a disabled one stored before it is unlisted: an interruption in between leaves at worst a
    // list entry without its job, which the next list update drops, never an enabled job that no
    // scheduler runs.
    void Update(bool maintainAttendantList);
    // A new job (enabled by default) is put on this computer's attendant list, then stored.
    void StoreNew() override;
    // The entries of other jobs that the list updates of this object have dropped because their
    // job does not exist (see MaintainAttendantList), for the caller to report.
    std::vector<std::string> DroppedAttendantEntries;
    KLUMLOG* Logger() const;
    // site\logger\job
    std::string AttendantEntry() const;
    std::string AttendantListPath() const;
};

class KLUMLOGJobs : public KSectionCollection<KLUMLOGJob, KLUMLOG> {
  public:
    explicit KLUMLOGJobs(KLUMLOG* logger);
    std::string Directory() const override;
};

// --- profiles ------------------------------------------------------------------------------------

class KLUMLOGProfiles;
class KLUMLOGProfile : public KDirObject {
  public:
    using CollectionType = KLUMLOGProfiles;
    explicit KLUMLOGProfile(KLUMLOGProfiles* collection);
    KLUMLOGProfiles* Collection() const { return collection_; }
    KLUMLOG* Logger() const;

    int32_t BandOffset{};
    std::string FilePrefix;
    ProfileConfig Config;
    int32_t MemoryUnpackFactor{};
    std::vector<std::string> WebServers; // names of KWeb entries publishing this profile
    float MotorAngle{};                  // -999: use the site latitude

    std::string ParentDirectory() const override;
    void Edit() override;
    // Stores the keys, then rewrites every web entry's publish list.
    void Update() override;
    // Puts the profile on the publish list of every web entry of WebServers and off the others.
    void UpdateWebPublishLists();
    // -1 also, with nothing removed, when DeleteRefusal() refuses.
    int Delete() override;
    // Why the profile may not be deleted, or "" when it may: its data files (.xmd, .mtm) stay, and
    // so does the logger's current profile (as its lumlog.ini says now), since the logger would
    // otherwise point at nothing. Throws what reading the logger's file throws.
    std::string DeleteRefusal() const override;
    void LoadFrom(const IniDocument& ini);
    void SaveTo(IniDocument& ini) const;
    // site\logger\profile
    std::string WebPublishEntry() const;
    // The logger's current profile (display name equals the logger's LUMLOGProfile as loaded).
    bool IsCurrent() const;

  private:
    KLUMLOGProfiles* collection_;
};

class KLUMLOGProfiles : public KDirCollection<KLUMLOGProfile, KLUMLOG> {
  public:
    explicit KLUMLOGProfiles(KLUMLOG* logger) : KDirCollection("KLUMLOGProfiles", logger) {}
    std::string Directory() const override;
};

// The template that seeds a new profile with the logger's base calibration and solar files.
extern const char* const kBaseFilesTemplate; // "<KVS Cal/Sol>"
// Fills profile's directory from a template: kBaseFilesTemplate or the display name of another
// profile of the same logger. Returns one message per failed copy (the other copies still run).
std::vector<std::string> SeedProfile(KLUMLOGProfile& profile, const std::string& templateName);
// Copies source into the directory targetDir (with trailing '/') under the same file name. "" or
// the failure message: firstLine, the source, "to", the target and the system's reason.
std::string CopyFileInto(const std::string& firstLine, const std::string& source,
                         const std::string& targetDir);
// "<KVS Cal/Sol>", then the display names of the logger's profiles (after a Requery).
std::vector<std::string> ProfileTemplates(KLUMLOG& logger);

// --- loggers -------------------------------------------------------------------------------------

class KLUMLOGs;
class KLUMLOG : public KDirObject {
  public:
    using CollectionType = KLUMLOGs;
    explicit KLUMLOG(KLUMLOGs* collection);
    ~KLUMLOG() override;
    KLUMLOGs* Collection() const { return collection_; }
    KSite* Site() const;

    std::string CommProfile;
    std::string PhoneEntry; // KPhoneEntry name, a literal number, or empty for a direct line
    bool Log{};             // keep the text log
    int32_t LogSize{};      // kilobytes: rotation threshold
    std::string BaseCal;
    std::string BaseSol;
    std::string UserPassword;
    std::string SupervisorPassword;
    std::string LUMLOGProfile; // display name of the profile loaded in the logger
    int32_t PCMCIASize{};      // KB of the memory card: 0 (internal 32 KB), 512, 1024, 2048
    bool TransferBuffer{};
    int32_t TimeAdjust{}; // -200..200

    std::unique_ptr<KLUMLOGProfiles> Profiles;
    std::unique_ptr<KLUMLOGJobs> Jobs;
    // Session links, owned by the communication layer.
    void* Session = nullptr;
    void* StatusWindow = nullptr;

    std::string ParentDirectory() const override;
    void Edit() override;
    void Update() override;
    int Delete() override;
    std::string DeleteRefusal() const override; // its profiles
    void LoadFrom(const IniDocument& ini);
    void SaveTo(IniDocument& ini) const;

    // The text log "lumlog.log" (previous generation "lumlog.lo~").
    void OpenLog();
    void WriteLog(const std::string& text); // throws std::system_error when the write fails
    void CloseLog();
    bool LogIsOpen() const { return logFd_ >= 0; }
    std::string LogPath() const { return Directory() + "lumlog.log"; }

  private:
    KLUMLOGs* collection_;
    int logFd_ = -1;
};

class KLUMLOGs : public KDirCollection<KLUMLOG, KSite> {
  public:
    explicit KLUMLOGs(KSite* site) : KDirCollection("KLUMLOGs", site) {}
    std::string Directory() const override;
};

// --- sites ---------------------------------------------------------------------------------------

class KSites;
class KSite : public KDirObject {
  public:
    using CollectionType = KSites;
    explicit KSite(KSites* collection);
    KSites* Collection() const { return collection_; }
    KNetwork* Network() const;

    int32_t LatLonUnit{};    // display only: 0 degrees, 1 deg+min, 2 deg+min+sec
    float Latitude{};        // decimal degrees, north positive
    float Longitude{};       // decimal degrees, west positive
    float TimeZoneOffset{};  // minutes east of UTC
    int32_t TimeZoneIndex{}; // -1: the host computer's zone
    float Altitude{};        // in AltitudeUnit
    int32_t DaylightHours{}; // 0..24, for the memory estimate
    int32_t AltitudeUnit{};  // 0 feet, 1 meters
    std::string TechContact, Phone, Fax, MAPIProfile, Email, SMTPSender, SMTPRecipients, SMTPServer;

    std::unique_ptr<KLUMLOGs> LUMLOGs;

    std::string ParentDirectory() const override;
    void Edit() override;
    void Update() override;
    int Delete() override;
    std::string DeleteRefusal() const override; // its loggers
    bool IsReservedName(const std::string& name) const override;
    void LoadFrom(const IniDocument& ini);
    void SaveTo(IniDocument& ini) const;

    // Converts Altitude when the unit changes (1 foot = 0.3048 m).
    void SetAltitudeUnit(int32_t unit);
    // Minutes east of UTC: the host's current offset when TimeZoneIndex is -1, else TimeZoneOffset.
    float EffectiveTimeZoneOffset() const;

  private:
    KSites* collection_;
};

class KSites : public KDirCollection<KSite, KNetwork> {
  public:
    explicit KSites(KNetwork* network) : KDirCollection("KSites", network) {}
    std::string Directory() const override;

  protected:
    bool SkipDirectory(const std::string& name) const override; // "webcache", any case
};

// --- the network ---------------------------------------------------------------------------------

class KNetwork : public KObject {
  public:
    // Records the trace sink for the whole process (nullptr disables tracing).
    explicit KNetwork(ApiTraceSink trace = nullptr);
    ~KNetwork() override;

    std::string Directory; // with trailing '/'
    std::string FileName = "lumlog.net";
    std::string TechContact, Phone, Fax, MAPIProfile, Email, SMTPSender, SMTPRecipients, SMTPServer;
    int32_t TSSelected{};
    std::string TS1;
    std::string TS2;
    std::string TS3;
    std::string TS4;
    std::string TS5;

    std::unique_ptr<KWebs> Webs;
    std::unique_ptr<KSites> Sites;
    std::unique_ptr<KPhoneBook> PhoneBook;
    std::unique_ptr<KCommProfiles> CommProfiles;

    // Binds to an existing network file; requeries the phone book and communication profiles.
    int Open(const std::string& path);
    // Creates the directory (and its missing parents) and the network file with its creation
    // date and time. Does not change Directory.
    int New(const std::string& directory);
    // Renames the network directory within its parent.
    int Rename(const std::string& newName);
    std::string DisplayName() const;
    std::string FullPath() const { return Directory + FileName; }
    // Reloads the keys and returns TS1..TS5 by TSSelected ("" for any other value).
    std::string TimeServer();

    void Edit();
    void Update();
    void LoadFrom(const IniDocument& ini);
    void SaveTo(IniDocument& ini) const;
};

} // namespace lumlog
