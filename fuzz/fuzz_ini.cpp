// Fuzz target: the INI reading path of the network model. Parses arbitrary bytes as an INI file,
// reads every key with every number reader, loads the model objects from it, and checks that
// writing the file and reading it back gives the same sections and values, and that a section or
// key name made of the input's bytes is either refused or stored so that it reads back.
#include "model/IniFile.h"
#include "model/Network.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace lumlog;

namespace {
void Check(bool ok) {
    if (!ok)
        std::abort();
}

template <class T>
void LoadQuietly(T& obj, const IniDocument& doc) {
    try {
        obj.LoadFrom(doc);
    } catch (const EConvertError&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    IniDocument doc;
    doc.LoadFromText(text);
    auto sections = doc.ReadSections();
    for (const auto& s : sections) {
        for (const auto& k : doc.ReadSection(s)) {
            Check(doc.ValueExists(s, k));
            (void)doc.ReadString(s, k, "");
            (void)doc.ReadInteger(s, k, 7);
            (void)doc.ReadBool(s, k, true);
            (void)doc.ReadFloat(s, k, 0.5);
            try {
                (void)doc.ReadTextFloat(s, k, 1.5f);
            } catch (const EConvertError&) {
            }
        }
    }

    // Writing and reading back must not change what a reader sees.
    IniDocument again;
    again.LoadFromText(doc.SaveToText());
    Check(again.ReadSections() == sections);
    for (const auto& s : sections) {
        auto keys = doc.ReadSection(s);
        Check(again.ReadSection(s) == keys);
        for (const auto& k : keys)
            Check(again.ReadString(s, k, "\x01") == doc.ReadString(s, k, "\x01"));
    }

    // The model objects load from anything without crashing.
    KNetwork net;
    LoadQuietly(net, doc);
    KSite site(nullptr);
    LoadQuietly(site, doc);
    KLUMLOG logger(nullptr);
    LoadQuietly(logger, doc);
    KLUMLOGProfile profile(nullptr);
    LoadQuietly(profile, doc);
    std::string first = sections.empty() ? "x" : sections.front();
    KLUMLOGJob job(nullptr);
    job.Name = first;
    LoadQuietly(job, doc);
    KCommProfile comm(nullptr);
    comm.Name = first;
    LoadQuietly(comm, doc);
    (void)comm.PortNumber();

    // Storing an object into the damaged document keeps the other sections.
    profile.SaveTo(doc);
    IniDocument stored;
    stored.LoadFromText(doc.SaveToText());
    for (const auto& s : sections)
        Check(stored.SectionExists(s));

    // A section and key name cut from the input are either refused or read back as stored.
    std::string section = text.substr(0, std::min<size_t>(text.size(), 24));
    std::string key = text.size() > 24 ? text.substr(24, 24) : "k";
    bool accepted = true;
    try {
        doc.WriteString(section, key, "stored");
    } catch (const EIniName&) {
        accepted = false;
    }
    if (accepted) {
        IniDocument named;
        named.LoadFromText(doc.SaveToText());
        Check(named.ReadString(section, key, "") == "stored");
        Check(section.empty() || named.SectionExists(section));
    }
    return 0;
}
