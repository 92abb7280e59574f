// lumlog net: build and inspect a network directory without the desktop.
#include "Commands.h"
#include "base/Notify.h"
#include "base/SharedFolder.h"
#include "base/Text.h"
#include "comm/CommPort.h"
#include "engine/Solvane.h"
#include "model/AcquisitionProfile.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

namespace lumlog::cli {
namespace {

namespace fs = std::filesystem;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty())
            out.push_back(part);
    return out;
}

// "kind:name" -> kind, name; a plain name gives an empty kind.
std::pair<std::string, std::string> SplitKind(const std::string& component) {
    auto colon = component.find(':');
    if (colon == std::string::npos)
        return {"", component};
    return {component.substr(0, colon), component.substr(colon + 1)};
}

void OpenNetwork(KNetwork& net, const std::string& file) {
    if (net.Open(file) != 0)
        throw Failure("no network file " + file);
    net.Edit();
    net.Webs->Requery();
}

KSite* RequireSite(KNetwork& net, const std::string& name) {
    net.Sites->Requery();
    KSite* s = net.Sites->Find(name + "/");
    if (!s)
        throw Failure("no site " + name);
    s->Edit();
    return s;
}

KLUMLOG* RequireLogger(KNetwork& net, const std::string& site, const std::string& name) {
    KSite* s = RequireSite(net, site);
    s->LUMLOGs->Requery();
    KLUMLOG* l = s->LUMLOGs->Find(name + "/");
    if (!l)
        throw Failure("no logger " + site + "/" + name);
    l->Edit();
    return l;
}

// Applies key=value pairs to an object through its INI image, so that every stored key can be set
// by its own name and is converted exactly as a load from the file would.
template <class Obj>
void ApplySettings(Obj& obj, const std::vector<std::string>& settings) {
    if (settings.empty())
        return;
    IniDocument doc;
    obj.SaveTo(doc);
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& s : settings) {
        auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0)
            throw Failure("expected key=value: " + s);
        std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        std::string section;
        for (const auto& sec : doc.ReadSections())
            if (doc.ValueExists(sec, key)) {
                section = sec;
                break;
            }
        if (section.empty())
            throw Failure("unknown key " + key);
        doc.WriteString(section, key, value);
        wanted.emplace_back(section + "\n" + key, value);
    }
    try {
        obj.LoadFrom(doc);
    } catch (const EConvertError& e) {
        throw Failure(e.what());
    }
    IniDocument check;
    obj.SaveTo(check);
    for (const auto& [where, value] : wanted) {
        auto nl = where.find('\n');
        std::string section = where.substr(0, nl), key = where.substr(nl + 1);
        std::string stored = check.ReadString(section, key, "");
        double a = 0, b = 0;
        bool same = stored == value || (ini::ParseFloat(stored, a) && ini::ParseFloat(value, b) && a == b);
        if (!same)
            throw Failure("invalid value for " + key + ": " + ini::Excerpt(value));
    }
    // Values outside their ranges are refused before anything is stored.
    for (const ValueFault& f : CheckValues(obj))
        for (const auto& [where, value] : wanted)
            if (EqualNoCase(where.substr(where.find('\n') + 1), f.Key))
                throw Failure("invalid value for " + f.Key + ": " + value + " (allowed: " + f.Range + ")");
}

// The attendant list entries without a job that the list updates of job dropped, on standard error.
void ReportDropped(const KLUMLOGJob& job) {
    for (const std::string& e : job.DroppedAttendantEntries)
        std::cerr << "lumlog: removed the attendant list entry " << e << ": its job does not exist\n";
}

// A site object (or the network) that can be stored with its changed settings.
template <class Obj>
void SetAndStore(Obj& obj, const std::vector<std::string>& settings) {
    ApplySettings(obj, settings);
    obj.Update();
}

// The items of a collection sorted by their display text, as the explorer shows them.
template <class C>
auto Sorted(const C& collection) {
    using Item = decltype(collection.Items(0));
    std::vector<Item> items;
    for (const auto& i : collection)
        items.push_back(i.get());
    std::sort(items.begin(), items.end(), [](Item a, Item b) { return a->Name < b->Name; });
    return items;
}

// One object of the listing: an object whose file cannot be read (a malformed value, an
// unreadable file) is named with "(unreadable)", its fault goes to standard error, the listing
// goes on and the command fails at the end.
template <class F>
void ShowOne(const std::string& line, const std::string& file, F show) {
    std::string reason;
    try {
        show();
        return;
    } catch (const EConvertError& e) {
        // The message names the key, the section and the file itself.
        std::cout << line << "  (unreadable)\n";
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
        return;
    } catch (const ELockFailure& e) {
        reason = e.what();
    } catch (const std::system_error& e) {
        reason = e.what();
    }
    std::cout << line << "  (unreadable)\n";
    std::cerr << "lumlog: " << file << ": " << reason << "\n";
    ExitCode() = 1;
}

// The items of a section collection, each loaded from one reading of the collection's file
// (Edit per item would read the whole file once for every item).
template <class C, class F>
void ShowSections(C& collection, const std::string& indent, F show) {
    collection.Requery();
    std::unique_ptr<KINIFile> ini;
    ShowOne(indent + collection.FileName, collection.IniPath(),
            [&] { ini = std::make_unique<KINIFile>(collection.IniPath()); });
    if (!ini)
        return;
    ini->Close(); // read once; nothing is written
    for (const auto& item : Sorted(collection))
        ShowOne(indent + item->Name, collection.IniPath(), [&] {
            item->LoadFrom(*ini);
            show(*item);
        });
}

void PrintNetwork(KNetwork& net) {
    std::cout << "Network " << net.DisplayName() << " (" << net.FullPath() << ")\n";
    std::cout << "  Time server " << net.TSSelected << ": " << net.TimeServer() << "\n";
    net.Sites->Requery();
    std::cout << "  Sites\n";
    for (const auto& site : Sorted(*net.Sites)) {
        ShowOne("    " + site->DisplayName(), site->IniPath(), [&] {
            site->Edit();
            std::cout << "    " << site->DisplayName() << "  latitude "
                      << ini::FormatTextFloat(site->Latitude) << "  longitude "
                      << ini::FormatTextFloat(site->Longitude) << "  altitude "
                      << ini::FormatTextFloat(site->Altitude) << (site->AltitudeUnit == 1 ? " m" : " ft")
                      << "  time zone " << ini::FormatFloat(site->EffectiveTimeZoneOffset()) << " min\n";
        });
        site->LUMLOGs->Requery();
        for (const auto& logger : Sorted(*site->LUMLOGs)) {
            ShowOne("      Logger " + logger->DisplayName(), logger->IniPath(), [&] {
                logger->Edit();
                std::cout << "      Logger " << logger->DisplayName() << "  comm " << logger->CommProfile
                          << "  phone " << (logger->PhoneEntry.empty() ? "(direct)" : logger->PhoneEntry)
                          << "  card " << logger->PCMCIASize << " KB\n";
            });
            logger->Profiles->Requery();
            for (const auto& p : Sorted(*logger->Profiles)) {
                ShowOne("        Profile " + p->DisplayName(), p->IniPath(), [&] {
                    p->Edit();
                    DailyEstimate e = EstimateDailyBytes(p->Config, site->DaylightHours);
                    std::cout << "        Profile " << p->DisplayName()
                              << (p->IsCurrent() ? " [current]" : "") << "  " << p->Config.ShadowbandChannels
                              << " shadowband, " << p->Config.SampleEvery << " s x " << p->Config.AverageEvery
                              << ", " << WithThousands(static_cast<int64_t>(e.BytesPerDay)) << " bytes/day\n";
                });
            }
            logger->Jobs->Requery();
            std::unique_ptr<KINIFile> jobs;
            ShowOne("        Jobs", logger->Jobs->IniPath(),
                    [&] { jobs = std::make_unique<KINIFile>(logger->Jobs->IniPath()); });
            if (!jobs)
                continue;
            jobs->Close(); // read once; nothing is written
            for (const auto& j : Sorted(*logger->Jobs)) {
                ShowOne("        Job " + j->Name, logger->Jobs->IniPath(), [&] {
                    j->LoadFrom(*jobs);
                    std::cout << "        Job " << j->Name << (j->Enabled ? "  enabled" : "  disabled")
                              << "  on " << j->TargetHost << "\n";
                });
            }
        }
    }
    std::cout << "  " << net.PhoneBook->Caption << "\n";
    ShowSections(*net.PhoneBook, "    ", [](const KPhoneEntry& e) {
        std::cout << "    " << e.Name << "  " << e.Number << "  retries " << e.Retries << ", pause "
                  << e.RetryPause << " s\n";
    });
    std::cout << "  " << net.CommProfiles->Caption << " (" << net.CommProfiles->FileName << ")\n";
    ShowSections(*net.CommProfiles, "    ", [](const KCommProfile& c) {
        // "Direct to COM<n>" is shown with the device it stands for on this computer.
        std::cout << "    " << c.Name << "  "
                  << CommPortDisplayText(QString::fromStdString(c.CommPort)).toStdString() << "  "
                  << c.CommBaud << " " << c.CommDataBits << "-" << c.CommParity << "-" << c.CommStopBits
                  << "\n";
    });
    std::cout << "  " << net.Webs->Caption << "\n";
    ShowSections(*net.Webs, "    ", [](const KWeb& w) {
        std::cout << "    " << w.Name << "  " << w.HostName << ":" << w.Port
                  << (w.Enabled ? "" : "  disabled") << "\n";
    });
}

// Runs the settings step of a just created object; a refused setting deletes the object again, so
// that a failed add leaves nothing behind.
template <class Obj, class F>
void Undone(Obj& obj, F&& step) {
    try {
        step();
    } catch (...) {
        obj.Delete();
        throw;
    }
}

void Add(const std::string& kind, const std::string& file, const std::string& path,
         const std::vector<std::string>& settings) {
    KNetwork net;
    OpenNetwork(net, file);
    auto parts = SplitPath(path);
    auto need = [&](size_t n) {
        if (parts.size() != n)
            throw Failure("a " + kind + " path has " + std::to_string(n) + " part(s): " + path);
    };
    auto unable = [&](const std::string& what) {
        std::string text = "Unable to create " + what + " \"" + ShownObjectName(parts.back()) + "\"." +
                           ObjectNameRefusalText(parts.back());
        for (char& c : text)
            if (c == '\r')
                c = ' ';
        throw Failure(text);
    };
    if (kind == "site") {
        need(1);
        if (net.Sites->IsReservedName(parts[0]))
            throw Failure("Unable to create site \"" + parts[0] +
                          "\": the name is reserved for the network's web cache.");
        net.Sites->Requery();
        KSite* s = net.Sites->Add(parts[0]);
        if (!s)
            unable("site");
        Undone(*s, [&] { SetAndStore(*s, settings); });
    } else if (kind == "logger") {
        need(2);
        KSite* s = RequireSite(net, parts[0]);
        s->LUMLOGs->Requery();
        KLUMLOG* l = s->LUMLOGs->Add(parts[1]);
        if (!l)
            unable("logger");
        Undone(*l, [&] { SetAndStore(*l, settings); });
    } else if (kind == "profile") {
        need(3);
        KLUMLOG* l = RequireLogger(net, parts[0], parts[1]);
        l->Profiles->Requery();
        KLUMLOGProfile* p = l->Profiles->Add(parts[2]);
        if (!p)
            unable("profile");
        // Seeded with the logger's base Calibration Info and Solar Info files when it has them.
        bool haveBase = fs::exists(l->Directory() + l->BaseCal) || fs::exists(l->Directory() + l->BaseSol);
        for (const auto& m : haveBase ? SeedProfile(*p, kBaseFilesTemplate) : std::vector<std::string>{}) {
            std::string text = m;
            for (char& c : text)
                if (c == '\r' || c == '\n')
                    c = ' ';
            std::cerr << "lumlog: warning: " << text << "\n";
        }
        Undone(*p, [&] { SetAndStore(*p, settings); });
    } else if (kind == "job") {
        need(3);
        KLUMLOG* l = RequireLogger(net, parts[0], parts[1]);
        l->Jobs->Requery();
        // The job is stored once, with its settings: a stop at any moment leaves no job or the job
        // as given. Refused settings store nothing.
        KLUMLOGJob* j = l->Jobs->Add(parts[2], [&](KLUMLOGJob& job) { ApplySettings(job, settings); });
        if (!j)
            unable("job");
        ReportDropped(*j);
    } else if (kind == "phone" || kind == "comm" || kind == "web") {
        need(1);
        if (kind == "phone") {
            KPhoneEntry* e = net.PhoneBook->Add(parts[0]);
            if (!e)
                unable("phone entry");
            Undone(*e, [&] { SetAndStore(*e, settings); });
        } else if (kind == "comm") {
            KCommProfile* c = net.CommProfiles->Add(parts[0]);
            if (!c)
                unable("communication profile");
            c->Edit();
            Undone(*c, [&] { ApplySettings(*c, settings); });
            c->Font = {c->TerminalFontColor, c->TerminalFontName, c->TerminalFontPitch, c->TerminalFontSize,
                       c->TerminalFontStyle};
            c->Update();
        } else {
            KWeb* w = net.Webs->Add(parts[0]);
            if (!w)
                unable("web entry");
            Undone(*w, [&] { SetAndStore(*w, settings); });
        }
    } else {
        throw Failure("unknown kind " + kind + " (site, logger, profile, job, phone, comm, web)");
    }
}

// The object a path names: "." the network; "site"; "site/logger"; "site/logger/profile";
// "site/logger/job:name"; "phone:name", "comm:name", "web:name". Without a kind the existing
// directory wins, then the job, phone entry, communication profile and web entry of that name.
struct Target {
    KNetwork* net = nullptr;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    KLUMLOGJob* job = nullptr;
    KPhoneEntry* phone = nullptr;
    KCommProfile* comm = nullptr;
    KWeb* web = nullptr;
};

Target Resolve(KNetwork& net, const std::string& path) {
    Target t;
    auto parts = SplitPath(path);
    if (parts.empty() || (parts.size() == 1 && parts[0] == ".")) {
        t.net = &net;
        return t;
    }
    auto [kind, name] = SplitKind(parts.back());
    if (parts.size() == 1) {
        if (kind.empty() || kind == "site") {
            net.Sites->Requery();
            if ((t.site = net.Sites->Find(name + "/")))
                return t;
        }
        net.PhoneBook->Requery();
        net.CommProfiles->Requery();
        if ((kind.empty() || kind == "phone") && (t.phone = net.PhoneBook->Find(name)))
            return t;
        if ((kind.empty() || kind == "comm") && (t.comm = net.CommProfiles->Find(name)))
            return t;
        if ((kind.empty() || kind == "web") && (t.web = net.Webs->Find(name)))
            return t;
        throw Failure("nothing named " + path);
    }
    if (parts.size() == 2) {
        t.logger = RequireLogger(net, parts[0], name);
        return t;
    }
    if (parts.size() == 3) {
        KLUMLOG* l = RequireLogger(net, parts[0], parts[1]);
        if (kind.empty() || kind == "profile") {
            l->Profiles->Requery();
            if ((t.profile = l->Profiles->Find(name + "/")))
                return t;
        }
        l->Jobs->Requery();
        if ((kind.empty() || kind == "job") && (t.job = l->Jobs->Find(name)))
            return t;
    }
    throw Failure("nothing named " + path);
}

void Set(const std::string& file, const std::string& path, const std::vector<std::string>& settings) {
    KNetwork net;
    OpenNetwork(net, file);
    Target t = Resolve(net, path);
    if (t.net)
        SetAndStore(*t.net, settings);
    else if (t.site)
        SetAndStore(*t.site, settings);
    else if (t.logger)
        SetAndStore(*t.logger, settings);
    else if (t.profile) {
        t.profile->Edit();
        SetAndStore(*t.profile, settings);
    } else if (t.job) {
        // The job is stored in one write, so that a stop at any moment leaves the old job or the
        // new one. The attendant lists follow: an enabled job is listed under the jobs.ini lock
        // before its section is stored; the list of a computer the job no longer runs on loses its
        // entry afterwards (until then that computer's attendant finds the job meant for another).
        KLUMLOGJob& j = *t.job;
        j.Edit();
        const std::string oldList = j.AttendantListPath();
        ApplySettings(j, settings);
        j.Update(true);
        if (j.AttendantListPath() != oldList)
            for (const std::string& e : MaintainAttendantList(oldList, j.AttendantEntry(), false))
                j.DroppedAttendantEntries.push_back(e);
        ReportDropped(j);
    } else if (t.phone) {
        t.phone->Edit();
        SetAndStore(*t.phone, settings);
    } else if (t.comm) {
        t.comm->Edit();
        ApplySettings(*t.comm, settings);
        t.comm->Font = {t.comm->TerminalFontColor, t.comm->TerminalFontName, t.comm->TerminalFontPitch,
                        t.comm->TerminalFontSize, t.comm->TerminalFontStyle};
        t.comm->Update();
    } else if (t.web) {
        t.web->Edit();
        SetAndStore(*t.web, settings);
    }
}

void Remove(const std::string& file, const std::string& path) {
    KNetwork net;
    OpenNetwork(net, file);
    Target t = Resolve(net, path);
    if (t.net)
        throw Failure("the network itself is not removed; delete its directory");
    // The model's deletion rules; a site or logger has one reason to stay, said briefly here.
    if (t.site) {
        if (!t.site->DeleteRefusal().empty())
            throw Failure("the site still has loggers");
        if (t.site->Delete() != 0)
            throw Failure("unable to delete " + path);
    } else if (t.logger) {
        if (!t.logger->DeleteRefusal().empty())
            throw Failure("the logger still has profiles");
        if (t.logger->Delete() != 0)
            throw Failure("unable to delete " + path);
    } else if (t.profile) {
        if (const std::string refusal = t.profile->DeleteRefusal(); !refusal.empty())
            throw Failure(refusal);
        if (t.profile->Delete() != 0)
            throw Failure("unable to delete " + path);
    } else if (t.job) {
        // The section goes in one write, then the list entry: stopped in between, the list holds
        // an entry without its job, which the next list update and the scheduler drop.
        KLUMLOGJob& j = *t.job;
        j.Edit();
        j.Delete();
        for (const std::string& e : MaintainAttendantList(j.AttendantListPath(), j.AttendantEntry(), false))
            j.DroppedAttendantEntries.push_back(e);
        ReportDropped(j);
    } else if (t.phone) {
        t.phone->Delete();
    } else if (t.comm) {
        t.comm->Delete();
    } else if (t.web) {
        t.web->Delete();
    }
}

std::string TimeText(std::time_t t) { return ShortDateText(t) + " " + LongTimeText(t); }

void Files(const std::string& dir) {
    if (!fs::is_directory(dir))
        throw Failure("no profile directory " + dir);
    auto files = ListProfileFiles(dir);
    std::string base = dir;
    if (base.back() != '/')
        base += '/';
    for (int tab = 0; tab < 4; ++tab) {
        auto shown = FilterProfileFiles(files, static_cast<DataFileTab>(tab));
        std::string title = kDataFileTabTexts[tab];
        title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
        std::cout << title << " (" << shown.size() << ")\n";
        for (const auto& f : shown) {
            std::printf("  %-32s %14s  %s\n", f.Name.c_str(), WithThousands(f.Size).c_str(),
                        TimeText(f.Modified).c_str());
            if (!f.IsDataFile())
                continue;
            TSolvane engine;
            std::string text;
            if (engine.FileHeaderSummary(base + f.Name, text) < 0) {
                std::cout << "    " << engine.LastError() << "\n";
                continue;
            }
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (!line.empty())
                    std::cout << "    " << line << "\n";
            }
        }
    }
}

template <class F>
void Guarded(F f) {
    try {
        f();
    } catch (const Failure& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
    } catch (const ELockFailure& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
    } catch (const EConvertError& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
    } catch (const std::system_error& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
    }
}

struct NetArgs {
    std::string dir, file, kind, path;
    std::vector<std::string> settings;
};

// lumlog net new DIR: creates the directory and its network file, prints the file's path.
void NewNetwork(const std::string& dir) {
    KNetwork n;
    std::string d = dir;
    if (d.empty() || d.back() != '/')
        d += '/';
    if (n.New(d) != 0)
        throw Failure("Unable to create directory \"" + dir + "\"");
    std::cout << d << n.FileName << "\n";
}

// The sub-commands that change the objects of a network file: add, set, rm.
void AddObjectCommands(CLI::App* net, const std::shared_ptr<NetArgs>& a) {
    auto* add = net->add_subcommand(
        "add", "Add an object: site SITE | logger SITE/LOGGER | profile SITE/LOGGER/PROFILE "
               "| job SITE/LOGGER/JOB | phone NAME | comm NAME | web NAME, "
               "then set its keys (INI key names)");
    add->add_option("KIND", a->kind, "site, logger, profile, job, phone, comm or web")->required();
    add->add_option("NETFILE", a->file, "The network's lumlog.net")->required();
    add->add_option("PATH", a->path, "Object path")->required();
    add->add_option("SETTINGS", a->settings, "key=value ...");
    add->callback([a] { Guarded([&] { Add(a->kind, a->file, a->path, a->settings); }); });

    auto* set = net->add_subcommand(
        "set", "Change keys of an object: PATH is \".\" (the network), SITE, SITE/LOGGER, "
               "SITE/LOGGER/PROFILE, SITE/LOGGER/job:JOB, phone:NAME, comm:NAME, web:NAME");
    set->add_option("NETFILE", a->file, "The network's lumlog.net")->required();
    set->add_option("PATH", a->path, "Object path")->required();
    set->add_option("SETTINGS", a->settings, "key=value ...")->required();
    set->callback([a] { Guarded([&] { Set(a->file, a->path, a->settings); }); });

    auto* rm =
        net->add_subcommand("rm", "Remove an object (a site without loggers, a logger without profiles, a "
                                  "profile without data files that is not its logger's current one, a job, "
                                  "phone entry, communication profile or web entry)");
    rm->add_option("NETFILE", a->file, "The network's lumlog.net")->required();
    rm->add_option("PATH", a->path, "Object path (as for set)")->required();
    rm->callback([a] { Guarded([&] { Remove(a->file, a->path); }); });
}

void AddNetCommand(CLI::App& app) {
    auto* net =
        app.add_subcommand("net", "Build and inspect a network directory (sites, loggers, profiles, jobs, "
                                  "phone book, communication profiles, web entries)");
    net->require_subcommand(1);
    auto a = std::make_shared<NetArgs>();

    auto* mk = net->add_subcommand("new", "Create a network directory and its lumlog.net");
    mk->add_option("DIR", a->dir, "Network directory (missing parents are created)")->required();
    mk->callback([a] { Guarded([&] { NewNetwork(a->dir); }); });

    auto* show = net->add_subcommand("show", "Print the network tree");
    show->add_option("NETFILE", a->file, "The network's lumlog.net")->required();
    show->callback([a] {
        Guarded([&] {
            KNetwork n;
            OpenNetwork(n, a->file);
            PrintNetwork(n);
            // Locks that other computers cannot see, after the tree (standard error).
            const std::string warning = SharedLocksWarning(n.Directory.substr(0, n.Directory.size() - 1));
            if (!warning.empty())
                std::cerr << "Warning: " << warning << "\n";
        });
    });

    AddObjectCommands(net, a);

    auto* files =
        net->add_subcommand("files", "List a profile directory's files by tab, with the header summary "
                                     "of each data file");
    files->add_option("PROFILEDIR", a->dir, "Profile directory")->required();
    files->callback([a] { Guarded([&] { Files(a->dir); }); });
}

Registration reg(40, AddNetCommand);

} // namespace
} // namespace lumlog::cli
