/*
 * Implements ChangedKeyStore. Begin records the path and the shown form, and takes a snapshot of
 * those keys in the file. Store finds the keys that differ from the shown form, then loops: under
 * the file's lock it compares each key's current file value with the snapshot to find conflicts.
 * The caller is asked about conflicts with the lock released, and the file is read again until no
 * conflict is left without an answer. Only then are the keys written and the snapshot and shown
 * form replaced. StoredForm and LoadStoredValues convert between a save function and a list of
 * values.
 */
#include "model/ChangedKeys.h"

#include <algorithm>
#include <map>
#include <utility>

namespace lumlog {

namespace {

std::string Id(const StoredValue& v) { return v.Section + '\n' + v.Key; }

StoredValue Read(const IniDocument& ini, const StoredValue& key) {
    // For a key the file lacks, Value stays empty and Present is false.
    StoredValue v{key.Section, key.Key, {}, ini.ValueExists(key.Section, key.Key)};
    if (v.Present)
        v.Value = ini.ReadString(key.Section, key.Key, "");
    return v;
}

StoredValues ReadAll(const IniDocument& ini, const StoredValues& keys) {
    StoredValues values;
    values.reserve(keys.size());
    for (const StoredValue& k : keys)
        values.push_back(Read(ini, k));
    return values;
}

// A linear search that returns the first entry with the same section and key, or null.
const StoredValue* Find(const StoredValues& values, const StoredValue& key) {
    for (const StoredValue& v : values)
        if (v.Section == key.Section && v.Key == key.Key)
            return &v;
    return nullptr;
}

bool Differs(const StoredValue* a, const StoredValue& b) {
    // A missing entry always counts as different. Two absent values are equal whatever their Value
    // text.
    return !a || a->Present != b.Present || (b.Present && a->Value != b.Value);
}

} // namespace

StoredValues StoredForm(const std::function<void(IniDocument&)>& save) {
    IniDocument doc;
    save(doc);
    StoredValues values;
    for (const std::string& section : doc.ReadSections())
        for (const std::string& key : doc.ReadSection(section))
            values.push_back({section, key, doc.ReadString(section, key, ""), true});
    return values;
}

void LoadStoredValues(IniDocument& doc, const StoredValues& values) {
    for (const StoredValue& v : values)
        if (v.Present)
            doc.WriteString(v.Section, v.Key, v.Value);
}

void ChangedKeyStore::Begin(const std::string& path, StoredValues shown) {
    path_ = path;
    shown_ = std::move(shown);
    // This assignment comes first so that if KINIFile throws, the snapshot holds the shown values.
    disk_ = shown_; // until the file is read
    KINIFile ini(path);
    disk_ = ReadAll(ini, shown_);
}

std::vector<std::string> ChangedKeyStore::ChangedKeys(const StoredValues& now) const {
    // A key missing from the shown form counts as changed. Only the key name is returned, without
    // its section.
    std::vector<std::string> keys;
    for (const StoredValue& v : now)
        if (Differs(Find(shown_, v), v))
            keys.push_back(v.Key);
    return keys;
}

bool ChangedKeyStore::Store(const StoredValues& now, const ConflictQuestion& ask) {
    std::vector<const StoredValue*> changed;
    for (const StoredValue& v : now)
        if (Differs(Find(shown_, v), v))
            changed.push_back(&v);
    // If nothing changed but the snapshot holds none of the keys (a new object), the loop below
    // still runs and stores every key.
    const bool wasStored =
        std::any_of(disk_.begin(), disk_.end(), [](const StoredValue& v) { return v.Present; });
    if (changed.empty() && wasStored) {
        shown_ = now;
        return true;
    }
    // The answers given so far, with the file's value they were given for.
    struct Answer {
        bool keepMine;
        StoredValue theirs;
    };
    std::map<std::string, Answer> answers;
    for (;;) {
        std::vector<KeyConflict> conflicts;
        {
            KINIFile ini(path_);
            bool anyPresent = false;
            // Presence is tested over every key of now, not only the changed ones.
            for (const StoredValue& v : now)
                anyPresent = anyPresent || ini.ValueExists(v.Section, v.Key);
            if (anyPresent)
                for (const StoredValue* v : changed) {
                    const StoredValue current = Read(ini, *v);
                    const bool fileChanged = Differs(Find(disk_, *v), current);
                    // A file that already holds the editor's value is no conflict.
                    const bool same = current.Present && current.Value == v->Value;
                    auto answered = answers.find(Id(*v));
                    // An answer applies only while the file still holds the value it was given
                    // for. If the file changes again, the key is asked about again.
                    const bool asked =
                        answered != answers.end() && !Differs(&answered->second.theirs, current);
                    if (fileChanged && !same && !asked)
                        conflicts.push_back(
                            {path_, v->Section, v->Key, v->Value, current.Value, current.Present});
                }
            if (conflicts.empty()) {
                if (!anyPresent) {
                    // The object's keys are gone from the file (deleted meanwhile): stored whole.
                    for (const StoredValue& v : now)
                        ini.WriteString(v.Section, v.Key, v.Value);
                }
                for (const StoredValue* v : changed) {
                    auto answered = answers.find(Id(*v));
                    // Keys answered with Theirs are skipped, so the file's value stays.
                    if (answered == answers.end() || answered->second.keepMine)
                        ini.WriteString(v->Section, v->Key, v->Value);
                }
                ini.UpdateFile();
                // The snapshot is read again after writing, so the next Store compares against
                // what was stored.
                disk_ = ReadAll(ini, now);
                shown_ = now;
                return true;
            }
        }
        // The questions are asked without holding the lock; the file is read again afterwards.
        for (const KeyConflict& c : conflicts) {
            const KeepValue keep = ask(c);
            // Cancel returns before any write, since writes happen only in a pass without
            // conflicts.
            if (keep == KeepValue::Cancel)
                return false;
            answers[c.Section + '\n' + c.Key] = {keep == KeepValue::Mine,
                                                 {c.Section, c.Key, c.Theirs, c.TheirsPresent}};
        }
    }
}

} // namespace lumlog
