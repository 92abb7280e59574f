// The integrated calibration profile: a head's Solar Info (.sol) and Calibration Info (.cal) files
// read together with the logger's acquisition profile, and written back.
//
// In the integrated form the channels of the .sol file are tied to the profile's channels, and
// the PEL program reads more easily: DATA names its column by channel and component
// (DATA(0, "Filter 1!Total")) and every output statement carries its own column heading and unit
// (OUT("Direct 415nm", "W/m2/nm", 2, 4) := ...) in place of the PRODUCES section. Opening converts
// a file pair into that form and checks the files against each other and against the profile;
// Apply converts back, with the column numbers the profile's channels give now.
#pragma once
#include "model/ProfileConfig.h"
#include "pel/Pel.h"

#include <string>
#include <vector>

namespace lumlog {

class KLUMLOGProfile;

// The profile channel a channel of the .sol file describes.
enum class PelChannelSource { None, Counter, Channel };

struct PelChannel {
    std::string Name;                          // blanks where the file has "_"
    int Total = -1, Diffuse = -1, Direct = -1; // 0-based output columns, negative for none
    std::string TypeText;                      // the type keyword, after "KEY" for the key channel
    PelChannelSource Source = PelChannelSource::None;
    int Index = -1;     // counter 0..5 or channel 0..31
    int FileNumber = 0; // 1-based place in the .sol file as read (its tables name it); 0 for a new one
};

// The head of either file: instrument label, shadowband channels, output columns, board (unit) ID,
// head ID and valid-from date.
struct PelHead {
    std::string Label; // MULTIFILTER32, MULTIFILTER, PHOTOMETER or RADIOMETER
    int ShadowbandChannels = 0;
    int OutputColumns = 0;
    int BoardId = 0;
    int HeadId = 0; // equal to BoardId unless the label is MULTIFILTER32
    double ValidFrom = 0;
};

// The .cal and .sol files of a directory, sorted by name (extensions in any letter case).
struct PelFileChoice {
    std::vector<std::string> CalFiles, SolFiles;
    // Exactly one of each: the pair is taken without asking.
    bool SinglePair() const { return CalFiles.size() == 1 && SolFiles.size() == 1; }
    // At least one of each: the chooser's OK may be pressed.
    bool CanChoose() const { return !CalFiles.empty() && !SolFiles.empty(); }
};
PelFileChoice FindCalSolFiles(const std::string& directory);

// A program in integrated form checked as it is typed: converted as Apply converts it and compiled.
struct PelProgramCheck {
    bool Ok = false;
    std::string Message;      // the first line of the compiler's report, or why it cannot be written
    std::string Report;       // the compiler's whole report (the same as Message for the others)
    int Line = 0, Column = 0; // 1-based place of the fault in the program (Column in bytes); 0: none
    ProducesList Produces;    // heading and unit of each output statement, in program order
};

class PelConversion {
  public:
    // Opening: the directory (with or without a trailing "/"), the file names in it and the
    // profile's acquisition record. False on a failure: Error() holds its text, the log ends with it.
    bool Open(const std::string& directory, const std::string& solName, const std::string& calName,
              const ProfileConfig& config);
    // The same on texts already read (Directory() and the names stay empty).
    bool OpenTexts(const std::string& solText, const std::string& calText, const ProfileConfig& config);

    // The texts of the two files Apply would write, built from the current state without writing
    // anything. False, with the reason in Error(), when the program or the channels cannot be
    // written so that reading them back gives the same again.
    bool BuildFiles(std::string& solText, std::string& calText);
    // Builds the files, copies both files as they are on disk to name + ".backup", writes them,
    // and when a profile is given carries the channel kinds and counter modes into it and stores
    // it. Nothing is written when building fails.
    bool Apply(KLUMLOGProfile* profile);

    const std::vector<std::string>& Log() const { return log_; }
    const std::string& Error() const { return error_; }
    // The message box text of an opening failure.
    std::string OpeningFailureText() const;

    const std::string& Directory() const { return directory_; }
    const std::string& SolName() const { return solName_; }
    const std::string& CalName() const { return calName_; }
    // The files as they were read (for showing them).
    const std::string& SolText() const { return solText_; }
    const std::string& CalText() const { return calText_; }
    const PelHead& SolHead() const { return solHead_; }
    double CalValidFrom() const { return calValidFrom_; }
    bool Standard() const { return standard_; }
    int ProducesCount() const { return producesCount_; }

    // Editable state: the channels in .sol file order, the acquisition record, and the program in
    // integrated form (lines ended by "\n").
    std::vector<PelChannel> Channels;
    ProfileConfig Config;
    std::string Program;

    // The channel that belongs to a counter (0..5) or channel (0..31) of the profile, or -1.
    int FindChannel(PelChannelSource source, int index) const;
    // Renames a channel, and every quoted data column name of it in the program with it.
    void RenameChannel(size_t channel, const std::string& name);
    // A new channel (type NOLANG) for a counter or channel of the profile that has none; it is
    // written after the channels of the file. Returns its position.
    size_t AddChannel(PelChannelSource source, int index, const std::string& name);
    void DeleteChannel(size_t channel);

    // "name!Total" / "!Diffuse" / "!Direct" of each output column (0-based) under the current
    // configuration; empty for a column no channel names, and for every column of a name that
    // two columns share (DATA keeps its number there).
    std::vector<std::string> DataColumnNames() const;
    // Variables of the first line that begins with DECLARE, up to its ";", without "[...]".
    static std::vector<std::string> DeclaredVariables(const std::string& program);
    static const std::vector<std::string>& FunctionNames();
    // Compiles a program in integrated form with the given data column names (DataColumnNames()):
    // the fault's place is given in the program as typed, not in the file Apply would write.
    static PelProgramCheck CheckProgram(const std::string& program,
                                        const std::vector<std::string>& columnNames);
    static const std::vector<std::string>& OperatorNames();

  private:
    bool Fail(std::string text);
    bool Convert(const std::string& solText, const std::string& calText);

    std::string directory_, solName_, calName_, solText_, calText_;
    std::vector<std::string> log_;
    std::string error_;
    PelHead solHead_;
    double calValidFrom_ = 0;
    bool standard_ = false;
    int producesCount_ = 0;
    int openedColumns_ = 0;    // the columns the profile's channels needed when the files were opened
    std::string tables_;       // everything after the END of the LAMBDAS section, byte for byte
    bool calCrlf_ = false;     // the .cal file's lines end with CR LF
    bool solCrlf_ = false;     // the .sol file's lines end with CR LF
    bool solReadable_ = false; // the .sol file as read is a valid Solar Info file
    int fileChannels_ = 0;     // channels of the .sol file as read
    bool opened_ = false;      // the last opening succeeded
};

} // namespace lumlog
