// The PEL Program Editor: a head's Solar Info and Calibration Info files edited together with the
// logger's profile as one integrated program (PelConversion), in three tabs: Log, Channel
// Configuration and PEL Program.
//
// The program tab colours the language, offers pick lists, function hints, the output statement
// wizard and Find Text, and compiles the program as it is typed: a short pause after the last
// keystroke the program is compiled on a worker thread, the first fault is underlined at its place
// with the compiler's message in the status bar and as a tooltip, and the PRODUCES list the
// program would write is shown beside it.
#pragma once
#include "pel/PelConversion.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QThreadPool>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QComboBox;

namespace lumlog {
class KLUMLOGProfile;
}

namespace lumlog::app {

class PelHighlighter;

// The program text: shows the hint of a function after its "(" and closes it at ")" or when the
// caret leaves the call; shows the compile fault's tooltip.
class PelCodeEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit PelCodeEdit(QWidget* parent = nullptr);
    QLabel* Hint() const { return hint_; }
    void SetFaultToolTip(int position, int length, const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void CaretMoved();
    QLabel* hint_;
    int hintLine_ = -1, hintStart_ = -1; // block and position of the "(" the hint belongs to
    int faultPos_ = -1, faultLength_ = 0;
    QString faultText_;
};

class PelEditorWindow : public QDialog {
    Q_OBJECT
  public:
    // directory: the folder of the profile's Cal/Sol files; profile (may be null) is updated by
    // Apply with the channel kinds and counter modes.
    PelEditorWindow(const QString& directory, const ProfileConfig& config, KLUMLOGProfile* profile,
                    QWidget* parent = nullptr);
    ~PelEditorWindow() override;

    // Chooses the pair (asking with "Multiple Cal/Sol Files?" when the folder holds several) and
    // opens it. False when the chooser was cancelled; an opening failure leaves the window
    // read-only and returns true.
    bool ChooseAndOpen();
    // Opens a pair of the folder. False on an opening failure: the window is read-only then.
    bool OpenPair(const QString& solName, const QString& calName);
    // Writes both files and the profile; false (after telling the user) when it cannot.
    bool Apply();
    bool IsReadOnly() const { return readOnly_; }

    // Find Text: lists the lines holding text and logs how many were found.
    void FindText(const QString& text);
    // Inserts at the caret: the wizard's statement, a pick list's item.
    void InsertText(const QString& text);
    // Opens the pick list at the caret: 0 variables, 1 functions, 2 data columns (as DATA(0,...)).
    void ShowPickList(int kind);
    // Compiles the program now on this thread (the live check, without waiting for the pause).
    void CheckNow();
    const PelProgramCheck& LastCheck() const { return check_; }
    // The channel grid's row of a profile counter (0..5) or channel (0..31).
    static int GridRow(PelChannelSource source, int index);
    // Renames the channel of a grid row, or names a row without one (a new NOLANG channel; a row
    // the profile does not log becomes logged); false when refused.
    bool RenameRow(int row, const QString& name);
    // Changes the sampling type of a grid row: the counter mode (0..14) of a counter row, or the
    // ChannelKind (not logged, all the time, daytime only) of a channel row that is not a shadowband
    // channel. A named row that stops being logged loses its channel after the delete question.
    // False when refused or unchanged. Apply stores the types in the profile.
    bool SetRowType(int row, int type);
    // Deletes the channel of a grid row after asking; false when not deleted.
    bool DeleteRow(int row);

    PelConversion& Conversion() { return conv_; }
    QTabWidget* Tabs() const { return tabs_; }
    PelCodeEdit* Editor() const { return editor_; }
    QListWidget* LogList() const { return log_; }
    QPlainTextEdit* SolView() const { return solView_; }
    QPlainTextEdit* CalView() const { return calView_; }
    QTableWidget* ChannelTable() const { return grid_; }
    QListWidget* ProducesList() const { return produces_; }
    QListWidget* FindList() const { return found_; }
    QListWidget* PickList() const { return pick_; }
    QLabel* CheckLabel() const { return checkLabel_; }
    QLabel* LineLabel() const { return lineLabel_; }
    QLabel* ColumnLabel() const { return columnLabel_; }
    QLabel* SelectionLabel() const { return selectionLabel_; }
    QToolBar* ToolBar() const { return toolbar_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* CloseButton() const { return close_; }
    QPushButton* DeleteButton() const { return delete_; }

  signals:
    // A live check's result was shown.
    void Checked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildLogTab();
    void BuildGridTab();
    void BuildProgramTab();
    void Log(const QString& line);
    void ShowOpened();
    void MakeReadOnly();
    void FillGrid();
    void FillLists();
    void OnGridChanged(int row, int column);
    void UpdateStatus();
    void ScheduleCheck();
    void StartCheck();
    void ShowCheck(const PelProgramCheck& check, quint64 generation);
    void OpenWizard();
    void AskFind();
    void PickCurrent();
    void SyncProgram();

    QString directory_;
    KLUMLOGProfile* profile_;
    PelConversion conv_;
    bool readOnly_ = false;
    bool filling_ = false;
    int pickKind_ = 0;

    QTabWidget* tabs_ = nullptr;
    QListWidget* log_ = nullptr;
    QPlainTextEdit* solView_ = nullptr;
    QPlainTextEdit* calView_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPushButton* delete_ = nullptr;
    PelCodeEdit* editor_ = nullptr;
    PelHighlighter* highlighter_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* lists_ = nullptr;
    QComboBox* columnsBox_ = nullptr;
    QComboBox* variablesBox_ = nullptr;
    QComboBox* functionsBox_ = nullptr;
    QComboBox* operatorsBox_ = nullptr;
    QListWidget* produces_ = nullptr;
    QListWidget* found_ = nullptr;
    QListWidget* pick_ = nullptr;
    QLabel* checkLabel_ = nullptr;
    QLabel* lineLabel_ = nullptr;
    QLabel* columnLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* close_ = nullptr;

    QTimer* checkTimer_ = nullptr;
    QThreadPool pool_; // the live compile, one at a time
    quint64 generation_ = 0;
    PelProgramCheck check_;
};

// Opens the PEL Program Editor on a profile's Cal/Sol files (the window deletes itself when
// closed). nullptr when the user cancelled the choice of files.
PelEditorWindow* OpenPelEditor(KLUMLOGProfile& profile, QWidget* parent);

} // namespace lumlog::app
