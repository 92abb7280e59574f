// Storing only what the user of an editor changed.
//
// An editor (a property window, the job editor) shows an object's keys. What it would store if the
// user changed nothing is the object serialised after the editor's controls were copied into it:
// its shown form. That form can differ from the file although nobody edited anything (a value the
// model reads as its default, a control that rounds or limits what it shows), and other programs
// (the command line, the Attendant, the web server, other computers) write the same files while
// the editor is open. So an editor writes the keys whose value differs from its shown form and
// nothing else, into the file as it is at that moment, under the directory's INI lock. A key the
// user changed that was also changed in the file since the editor read it is a conflict: the
// caller's question decides which value stays.
#pragma once
#include "model/IniFile.h"

#include <functional>
#include <string>
#include <vector>

namespace lumlog {

// One stored key and its text; Present false for a key the file lacks.
struct StoredValue {
    std::string Section, Key, Value;
    bool Present = true;
};
using StoredValues = std::vector<StoredValue>;

// The keys and texts that save writes into an empty document, in the order it writes them.
StoredValues StoredForm(const std::function<void(IniDocument&)>& save);
// The document holding exactly values (the absent ones left out).
void LoadStoredValues(IniDocument& doc, const StoredValues& values);

// A key changed in the editor and, since the editor read it, in the file too.
struct KeyConflict {
    std::string Path, Section, Key;
    std::string Mine;   // the editor's value
    std::string Theirs; // the file's value now
    bool TheirsPresent = true;
};
enum class KeepValue { Mine, Theirs, Cancel };
using ConflictQuestion = std::function<KeepValue(const KeyConflict&)>;

class ChangedKeyStore {
  public:
    // Starts an edit of the keys of shown in the INI file at path: reads their values in the file
    // now (under the lock). Throws what KINIFile throws; the edit is started all the same, with the
    // shown values taken for the file's.
    void Begin(const std::string& path, StoredValues shown);
    bool Started() const { return !path_.empty(); }

    // The keys of now (the object serialised from the controls) whose value differs from the shown
    // form.
    std::vector<std::string> ChangedKeys(const StoredValues& now) const;

    // Writes the changed keys of now into the file as it is, under its INI lock; conflicts are
    // asked about with the lock released (the file is read again afterwards). False when a question
    // was answered with Cancel (nothing is written). Afterwards now is the shown form and the file's
    // values are the read ones. A file or section that holds none of the keys (a new object, or one
    // deleted meanwhile) gets every key of now, as a whole store would. Throws what KINIFile throws.
    bool Store(const StoredValues& now, const ConflictQuestion& ask);

    // The values of the keys in the file as last read (after Begin or Store).
    const StoredValues& OnDisk() const { return disk_; }

  private:
    std::string path_;
    StoredValues shown_, disk_;
};

} // namespace lumlog
