/*
 * Edits one scheduled job of a logger in a tabbed dialog, then stores it and makes sure the
 * network's attendant program is running. The window copies the job into an editor state s_
 * through OpenJobEditor, and Fill puts that state into the controls. While the window is open,
 * only the date, time and day post-processing handlers write back into s_. CollectInto reads every
 * control into s_ and hands it to AcceptJobEditor, which writes the job. EditAttendantJob runs the
 * whole sequence: load the job from its ini file, warn about unreadable values, take a baseline,
 * run the window, store the changed keys, keep the attendant lists in step, then start or check
 * the attendant.
 */
#include "app/ui/job/JobEditorWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/ChangedKeyEdit.h"
#include "app/kit/UserDialogs.h"
#include "attendant/NetworkJobStore.h"
#include "base/Text.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace lumlog::app {

namespace {

// Day zero of the stored date-time values: a value's whole days are counted from this date, so a
// day count of 1 is 1899-12-31.
const QDate kDayZero(1899, 12, 30);

// Whole days and the second of the day of a date-time value (days before the zero day count down).
void SplitValue(double value, int64_t& days, int64_t& second) {
    const int64_t t = DateTimeSeconds(value);
    // Floor division, so the second of the day stays in 0..86399 even for negative values. For t =
    // -1: days = -((1 + 86399) / 86400) = -1 and second = -1 + 86400 = 86399. For t = 90000: days
    // = 1 and second = 3600.
    days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    second = t - days * 86400;
}

QSpinBox* Count(int low, int high) {
    auto* box = new QSpinBox;
    box->setRange(low, high);
    return box;
}

// A spin box showing a job key, within the key's range.
QSpinBox* KeyCount(const char* key) {
    auto* box = new QSpinBox;
    SetRangeOf(box, RangeOf(JobKeys(), key));
    return box;
}

// A spin box showing a stored number; a value beyond its range is shown at the nearest limit.
void SetCount(QSpinBox* box, double value) {
    // NaN and infinities show as 0. Clamping happens on the double before the cast, so a stored
    // 1e12 becomes the box maximum instead of overflowing the int conversion. A stored 2.7 in a
    // 1..10 box shows as 2.
    const double v = std::isfinite(value) ? std::trunc(value) : 0.0;
    box->setValue(static_cast<int>(std::clamp(v, double(box->minimum()), double(box->maximum()))));
}

QPushButton* Ellipsis(const QString& hint) {
    auto* b = new QPushButton("...");
    b->setToolTip(hint);
    // Just wide enough for the dots plus frame padding, so the button does not stretch in the grid
    // column it shares with nothing else.
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance("....") + 16);
    return b;
}

QLabel* Note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

JobEditorWindow::JobEditorWindow(KLUMLOGJob& job, const QString& logPath, bool hasMemoryCard, double now,
                                 QWidget* parent)
    : QDialog(parent), job_(job) {
    setObjectName("JobEditorWindow");
    // s_ is the editor's own state built from the job, its name, whether a memory card is fitted,
    // the last log file and the current time. The controls are filled from s_ and collected back
    // into it, and job_ is changed only through AcceptJobEditor.
    s_ = OpenJobEditor(job, job.Name, hasMemoryCard, S(logPath), now);
    setWindowTitle(Q(s_.Caption));
    auto* box = new QVBoxLayout(this);
    // The tabs are added in the order ShowPage relies on, because it casts a JobEditorPage
    // straight to a tab index. Reordering or inserting a tab shifts every page after it.
    pages_ = new QTabWidget;
    pages_->addTab(BuildSchedulePage(), "&Schedule");
    pages_->addTab(BuildOptionsPage(), "&Job Options");
    pages_->addTab(BuildMaintenancePage(), "Logging/&Maintenance");
    pages_->addTab(BuildPostProcessingPage(), "&Post Processing");
    pages_->addTab(BuildLastLogPage(), "Last &Log");
    box->addWidget(pages_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &JobEditorWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JobEditorWindow::reject);
    box->addWidget(buttons);
    // Fill must come after all the pages are built, because it touches every control. It runs with
    // filling_ set, so the change handlers do not write the filled values back into s_.
    Fill();
    ShowPage(JobEditorPage::Schedule);
}

JobEditorWindow::~JobEditorWindow() = default;

QWidget* JobEditorWindow::BuildSchedulePage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    auto* when = new QHBoxLayout;
    date_ = new QDateEdit;
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    date_->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    // Wide enough for the longest long date (weekday and month names vary with the locale).
    int widest = 0;
    // Days 24 to 30 are seven consecutive days, so every month name is measured with every weekday
    // name. The year only supplies real dates.
    for (int month = 1; month <= 12; ++month)
        for (int day = 24; day <= 30; ++day)
            widest = std::max(widest, date_->fontMetrics().horizontalAdvance(
                                          QLocale().toString(QDate(2028, month, day), QLocale::LongFormat)));
    date_->setMinimumWidth(widest + 48);
    time_ = new QTimeEdit;
    time_->setDisplayFormat("HH:mm:ss");
    when->addWidget(date_);
    when->addWidget(time_);
    when->addStretch();
    form->addRow("Next Run Date:", when);
    box->addLayout(form);
    connect(date_, &QDateEdit::dateChanged, this, &JobEditorWindow::DateChanged);
    connect(time_, &QTimeEdit::timeChanged, this, &JobEditorWindow::TimeChanged);

    auto* group = new QGroupBox("Job Frequency");
    auto* grid = new QGridLayout(group);
    auto* options = new QButtonGroup(this);
    // The three spin boxes have their own ranges. Hours has no upper limit beyond int, while
    // minutes and days use the k limits.
    count_[kFreqMinutes] = Count(kMinMinutes, kMaxMinutes);
    count_[kFreqHours] = Count(1, INT_MAX);
    count_[kFreqDays] = Count(kMinDays, kMaxDays);
    const char* units[] = {"Minute(s)", "Hour(s)", "Day(s)"};
    // Index i ties the radio button, its button-group id, count_[i] and units[i] together. Fill
    // selects freq_[s_.FreqOption] and CollectInto stores i back, so FreqOption must stay in 0..2.
    for (int i = 0; i < 3; ++i) {
        freq_[i] = new QRadioButton("Repeat every");
        options->addButton(freq_[i], i);
        count_[i]->setMinimumWidth(count_[i]->fontMetrics().horizontalAdvance("000000") + 30);
        grid->addWidget(freq_[i], i, 0);
        grid->addWidget(count_[i], i, 1);
        grid->addWidget(new QLabel(units[i]), i, 2);
        connect(freq_[i], &QRadioButton::toggled, this, &JobEditorWindow::FrequencyChosen);
    }
    grid->setColumnStretch(3, 1);
    box->addWidget(group);

    enable_ = new QCheckBox("Enable Job");
    box->addWidget(enable_);
    auto* computerRow = new QHBoxLayout;
    computerRow->addWidget(new QLabel("LUMLOG Attendant Computer Name:"));
    computer_ = new QLineEdit;
    computerRow->addWidget(computer_, 1);
    myComputer_ = new QPushButton("My Computer");
    myComputer_->setToolTip("Use this computer's name");
    connect(myComputer_, &QPushButton::clicked, this, &JobEditorWindow::FillMyComputer);
    computerRow->addWidget(myComputer_);
    box->addLayout(computerRow);
    box->addWidget(Note(kRemoteComputerNote));
    box->addStretch();
    return page;
}

QWidget* JobEditorWindow::BuildOptionsPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    connectRetry_ = KeyCount("ConnectRetry");
    form->addRow("Connection Retry Attempts:", connectRetry_);
    auto* waitRow = new QHBoxLayout;
    connectWait_ = KeyCount("ConnectRetryWait");
    waitRow->addWidget(connectWait_);
    waitRow->addWidget(new QLabel("seconds"));
    waitRow->addStretch();
    form->addRow("Pause between Connection Attempts:", waitRow);
    box->addLayout(form);

    auto* status = new QGroupBox("Check LUMLOG Status");
    auto* statusBox = new QVBoxLayout(status);
    powerloss_ = new QCheckBox("Auto Restart on Powerloss");
    halt_ = new QCheckBox("Auto Restart on LUMLOG Halt");
    cardNote_ = Note(kMemoryCardNote);
    statusBox->addWidget(powerloss_);
    statusBox->addWidget(halt_);
    statusBox->addWidget(cardNote_);
    box->addWidget(status);

    auto* download = new QGroupBox("Download Data");
    auto* downloadBox = new QVBoxLayout(download);
    auto* retryForm = new QFormLayout;
    retryForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    downloadRetry_ = KeyCount("AutoDownloadRetry");
    retryForm->addRow("Failed Download Retry Attempts:", downloadRetry_);
    downloadBox->addLayout(retryForm);
    // The erase box is built without text. Fill gives it s_.EraseCaption, whose wording comes from
    // the editor state.
    erase_ = new QCheckBox;
    merge_ = new QCheckBox("Merge downloaded data with Day Files");
    downloadBox->addWidget(erase_);
    downloadBox->addWidget(merge_);
    box->addWidget(download);

    timeServer_ =
        new QCheckBox("Initialize Time using Network Time Server (requires active Internet connection)");
    box->addWidget(timeServer_);
    box->addStretch();
    return page;
}

QWidget* JobEditorWindow::BuildMaintenancePage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* ageRow = new QHBoxLayout;
    deleteOld_ = new QCheckBox("Delete 'Merged Files' older than:");
    oldAge_ = KeyCount("OldFileAge");
    oldAge_->setMinimum(kMinOldFileAge); // the editor keeps merged files a week at least
    ageRow->addWidget(deleteOld_);
    ageRow->addWidget(oldAge_);
    ageRow->addWidget(new QLabel("days."));
    ageRow->addStretch();
    box->addLayout(ageRow);

    auto* mail = new QGroupBox("Email Log Options:");
    auto* mailBox = new QVBoxLayout(mail);
    auto* subjectRow = new QHBoxLayout;
    subjectRow->addWidget(new QLabel("Subject:"));
    subject_ = new QLineEdit;
    subject_->setToolTip("The subject of the mail; the codes below are replaced when it is sent");
    subjectRow->addWidget(subject_, 1);
    mailBox->addLayout(subjectRow);
    auto* legend = new QGridLayout;
    const char* codes[] = {"%N Network",       "%S Site",          "%Y LUMLOG",
                           "%P Profile",       "%J Job",           "%C Success/Failure",
                           "%E Error Message", "%H Station Health"};
    // Eight codes in four rows of two columns: code i goes to row i % 4 and column i / 4. The
    // stretch in column 2 keeps both columns packed to the left.
    for (int i = 0; i < 8; ++i)
        legend->addWidget(new QLabel(codes[i]), i % 4, i / 4);
    legend->setColumnStretch(2, 1);
    mailBox->addLayout(legend);
    emailNetwork_ = new QCheckBox("Email Log to Network Contact");
    emailSite_ = new QCheckBox("Email Log to Site Contact");
    mailBox->addWidget(emailNetwork_);
    mailBox->addWidget(emailSite_);
    box->addWidget(mail);
    box->addStretch();
    return page;
}

QWidget* JobEditorWindow::BuildPostProcessingPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto row = [](QGridLayout* grid, int r, QCheckBox* check, QLineEdit* edit, QPushButton* button) {
        grid->addWidget(check, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(button, r, 2);
    };

    auto* downloaded = new QGroupBox(" Post Process Downloaded File: ");
    auto* dlBox = new QVBoxLayout(downloaded);
    auto* dlGrid = new QGridLayout;
    dlLangley_ = new QCheckBox("Output Langley Report:");
    dlLangleyFile_ = new QLineEdit;
    auto* dlLangleyButton = Ellipsis("Choose the Langley report file");
    dlCalib_ = new QCheckBox("Output Calibrated ASCII:");
    dlCalibFile_ = new QLineEdit;
    auto* dlCalibButton = Ellipsis("Choose the calibrated ASCII file");
    row(dlGrid, 0, dlLangley_, dlLangleyFile_, dlLangleyButton);
    row(dlGrid, 1, dlCalib_, dlCalibFile_, dlCalibButton);
    dlGrid->setColumnStretch(1, 1);
    dlBox->addLayout(dlGrid);
    dlBox->addWidget(Note("Note: Leave filenames blank to use default path and filename."));
    box->addWidget(downloaded);
    connect(dlLangleyButton, &QPushButton::clicked, this, &JobEditorWindow::ChooseDownloadedLangleyFile);
    connect(dlCalibButton, &QPushButton::clicked, this, &JobEditorWindow::ChooseDownloadedCalibFile);

    auto* days = new QGroupBox(" Post Process Modified Day File(s): ");
    auto* dayBox = new QVBoxLayout(days);
    auto* dayGrid = new QGridLayout;
    dayLangley_ = new QCheckBox("Output Langley Report:");
    dayLangleyDir_ = new QLineEdit;
    auto* dayLangleyButton = Ellipsis("Choose the folder of the Langley reports");
    dayCalib_ = new QCheckBox("Output Calibrated ASCII:");
    dayCalibDir_ = new QLineEdit;
    auto* dayCalibButton = Ellipsis("Choose the folder of the calibrated ASCII files");
    row(dayGrid, 0, dayLangley_, dayLangleyDir_, dayLangleyButton);
    row(dayGrid, 1, dayCalib_, dayCalibDir_, dayCalibButton);
    dayGrid->setColumnStretch(1, 1);
    dayBox->addLayout(dayGrid);
    dayBox->addWidget(Note("Note: Leave pathnames blank to use default path."));
    box->addWidget(days);
    connect(dayLangleyButton, &QPushButton::clicked, this, &JobEditorWindow::ChooseDayLangleyFolder);
    connect(dayCalibButton, &QPushButton::clicked, this, &JobEditorWindow::ChooseDayCalibFolder);
    // Only the two day-file options are tied to DayOptionChecked, because they can change the
    // merge box. The downloaded-file options are read only when collecting.
    connect(dayLangley_, &QCheckBox::toggled, this, &JobEditorWindow::DayOptionChecked);
    connect(dayCalib_, &QCheckBox::toggled, this, &JobEditorWindow::DayOptionChecked);
    box->addStretch();
    return page;
}

QWidget* JobEditorWindow::BuildLastLogPage() {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    lastLogWarning_ = new QLabel;
    lastLogWarning_->setWordWrap(true);
    // The label stays hidden when s_ carries no warning (see Fill). When a warning exists it shows
    // above the read-only log text.
    lastLogWarning_->setStyleSheet("color: #b00000;");
    box->addWidget(lastLogWarning_);
    lastLog_ = new QPlainTextEdit;
    lastLog_->setReadOnly(true);
    lastLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    lastLog_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->addWidget(lastLog_);
    return page;
}

void JobEditorWindow::Fill() {
    // Setting the date and time below emits dateChanged and timeChanged. With filling_ set, those
    // handlers return at once instead of rewriting s_.TimePicker from a half-filled pair.
    filling_ = true;
    int64_t days = 0, second = 0;
    SplitValue(s_.TimePicker, days, second);
    date_->setDate(kDayZero.addDays(days));
    // second is at most 86399, so the int cast cannot overflow.
    time_->setTime(QTime(0, 0).addSecs(static_cast<int>(second)));
    // Checking one button of the exclusive group unchecks the others. Its toggled signal also
    // calls FrequencyChosen, which is not guarded by filling_.
    freq_[s_.FreqOption]->setChecked(true);
    SetCount(count_[kFreqMinutes], s_.MinuteCount);
    SetCount(count_[kFreqHours], s_.HourCount);
    SetCount(count_[kFreqDays], s_.DayCount);
    enable_->setChecked(s_.EnableJob);
    computer_->setText(Q(s_.ComputerName));
    SetCount(connectRetry_, s_.ConnectRetry);
    SetCount(connectWait_, s_.ConnectRetryWait);
    powerloss_->setChecked(s_.AutoRestartPowerloss);
    halt_->setChecked(s_.AutoRestartHalt);
    cardNote_->setVisible(s_.ShowMemoryCardNote);
    SetCount(downloadRetry_, s_.AutoDownloadRetry);
    erase_->setText(Q(s_.EraseCaption));
    erase_->setChecked(s_.AutoZap);
    merge_->setChecked(s_.AutoDayMerge);
    timeServer_->setChecked(s_.InitTimeServer);
    deleteOld_->setChecked(s_.DeleteOldFiles);
    SetCount(oldAge_, s_.OldFileAge);
    subject_->setText(Q(s_.EmailSubject));
    emailNetwork_->setChecked(s_.EmailNetwork);
    emailSite_->setChecked(s_.EmailSite);
    dlLangley_->setChecked(s_.PostDownloadedLangley);
    dlLangleyFile_->setText(Q(s_.PostDownloadedLangleyFile));
    dlCalib_->setChecked(s_.PostDownloadedCalib);
    dlCalibFile_->setText(Q(s_.PostDownloadedCalibFile));
    dayLangley_->setChecked(s_.PostDayLangley);
    dayLangleyDir_->setText(Q(s_.PostDayLangleyFile));
    dayCalib_->setChecked(s_.PostDayCalib);
    dayCalibDir_->setText(Q(s_.PostDayCalibFile));
    lastLog_->setPlainText(Q(s_.LastLog));
    lastLogWarning_->setText(Q(s_.LastLogWarning));
    lastLogWarning_->setVisible(!s_.LastLogWarning.empty());
    filling_ = false;
    // Run once more after filling, so exactly the spin box of the chosen frequency is enabled even
    // when the checked button did not change.
    FrequencyChosen();
}

void JobEditorWindow::ShowPage(JobEditorPage page) { pages_->setCurrentIndex(static_cast<int>(page)); }

void JobEditorWindow::FrequencyChosen() {
    for (int i = 0; i < 3; ++i)
        count_[i]->setEnabled(freq_[i]->isChecked());
}

void JobEditorWindow::DateChanged() {
    if (filling_)
        return;
    // Only the day count is passed. DatePickerChanged decides how the new date combines with the
    // time already held in s_.TimePicker.
    DatePickerChanged(s_, static_cast<double>(kDayZero.daysTo(date_->date())));
}

void JobEditorWindow::TimeChanged() {
    if (filling_)
        return;
    int64_t days = 0, second = 0;
    SplitValue(s_.TimePicker, days, second);
    // Keeps the day of the stored value and replaces its second of the day. Milliseconds are
    // dropped by the integer division. Setting 12:30:15 on day d gives d * 86400 + 45015 seconds.
    s_.TimePicker = DateTimeFromSeconds(days * 86400 + time_->time().msecsSinceStartOfDay() / 1000);
}

double JobEditorWindow::NextRunValue() const { return s_.TimePicker; }

void JobEditorWindow::DayOptionChecked() {
    if (filling_)
        return;
    // The merge box is read too because PostDayOptionChanged may change AutoDayMerge in response
    // to the day options. Its result is shown back in the box.
    s_.PostDayLangley = dayLangley_->isChecked();
    s_.PostDayCalib = dayCalib_->isChecked();
    s_.AutoDayMerge = merge_->isChecked();
    PostDayOptionChanged(s_);
    merge_->setChecked(s_.AutoDayMerge);
}

// The host name is cut to its first 15 characters.
void JobEditorWindow::FillMyComputer() { computer_->setText(Q(CurrentHost().ComputerName()).left(15)); }

void JobEditorWindow::ChooseFile(QLineEdit* edit, const QString& caption, const QString& filter) {
    const QString path = Dialogs().SaveFile(this, caption, edit->text(), filter);
    // An empty path means the dialog was cancelled, and the field keeps its text.
    if (!path.isEmpty())
        edit->setText(path);
}

void JobEditorWindow::ChooseFolder(QLineEdit* edit) {
    QFileDialog dialog(this, "Select Output Directory:", edit->text());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Only the first selected folder is taken. A cancelled dialog or an empty selection leaves the
    // field unchanged.
    if (Dialogs().Exec(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(dialog.selectedFiles().first());
}

void JobEditorWindow::ChooseDownloadedLangleyFile() {
    ChooseFile(dlLangleyFile_, "Output Langley Report", "Langley Report Files (*.lan)");
}
void JobEditorWindow::ChooseDownloadedCalibFile() {
    ChooseFile(dlCalibFile_, "Output ASCII Data", "ASCII Data Files (*.txt)");
}
void JobEditorWindow::ChooseDayLangleyFolder() { ChooseFolder(dayLangleyDir_); }
void JobEditorWindow::ChooseDayCalibFolder() { ChooseFolder(dayCalibDir_); }

void JobEditorWindow::accept() {
    CollectInto();
    QDialog::accept();
}

void JobEditorWindow::CollectInto() {
    // If no button is checked, FreqOption keeps the value it had.
    for (int i = 0; i < 3; ++i)
        if (freq_[i]->isChecked())
            s_.FreqOption = i;
    s_.MinuteCount = count_[kFreqMinutes]->value();
    s_.HourCount = count_[kFreqHours]->value();
    s_.DayCount = count_[kFreqDays]->value();
    s_.EnableJob = enable_->isChecked();
    // Names and paths are trimmed before they are stored, but the mail subject is stored as typed.
    s_.ComputerName = S(computer_->text().trimmed());
    s_.ConnectRetry = connectRetry_->value();
    s_.ConnectRetryWait = connectWait_->value();
    s_.AutoRestartPowerloss = powerloss_->isChecked();
    s_.AutoRestartHalt = halt_->isChecked();
    s_.AutoDownloadRetry = downloadRetry_->value();
    s_.AutoZap = erase_->isChecked();
    s_.AutoDayMerge = merge_->isChecked();
    s_.InitTimeServer = timeServer_->isChecked();
    s_.DeleteOldFiles = deleteOld_->isChecked();
    s_.OldFileAge = oldAge_->value();
    s_.EmailSubject = S(subject_->text());
    s_.EmailNetwork = emailNetwork_->isChecked();
    s_.EmailSite = emailSite_->isChecked();
    s_.PostDownloadedLangley = dlLangley_->isChecked();
    s_.PostDownloadedLangleyFile = S(dlLangleyFile_->text().trimmed());
    s_.PostDownloadedCalib = dlCalib_->isChecked();
    s_.PostDownloadedCalibFile = S(dlCalibFile_->text().trimmed());
    s_.PostDayLangley = dayLangley_->isChecked();
    s_.PostDayLangleyFile = S(dayLangleyDir_->text().trimmed());
    s_.PostDayCalib = dayCalib_->isChecked();
    s_.PostDayCalibFile = S(dayCalibDir_->text().trimmed());
    // This is the only place the window writes the job. It is also called through TakeBaseline
    // before the window is shown.
    AcceptJobEditor(s_, job_);
}

// --- after the editor ------------------------------------------------------------------------------

EnsureAttendantOptions& AttendantStartOptions() {
    // Function-local static: it is created on first use and is the same object for every attendant
    // start from this program.
    static EnsureAttendantOptions options;
    return options;
}

std::string AttendantProgramPath() {
    const std::string beside = S(QCoreApplication::applicationDirPath()) + "/lumloga";
    // The program beside this executable is used only if it exists and may be executed. Otherwise
    // the bare name is passed on.
    return ::access(beside.c_str(), X_OK) == 0 ? beside : "lumloga";
}

std::string JobLogPath(const KLUMLOGJob& job) {
    // Plain concatenation, so Directory() must end with a separator. A job "A" gives
    // "<directory>jobA.log".
    return job.Logger()->Directory() + "job" + job.Name + ".log";
}

namespace {

// The values of the job's section that do not read, with what the editor shows in their place.
QString UnreadableValuesText(const KLUMLOGJob& job, const std::vector<UnreadableValue>& values) {
    // What the editor shows for each key, obtained by saving the job as it now stands into a
    // scratch ini document.
    const StoredValues shown = StoredForm([&job](IniDocument& ini) { job.SaveTo(ini); });
    QString text =
        "Values of the job \"" + Q(job.Name) + "\" in \"" + Q(job.IniPath()) + "\" cannot be read:";
    for (const UnreadableValue& v : values) {
        QString instead;
        // If a key appears more than once, the last match wins. With no match, the shown value
        // stays empty.
        for (const StoredValue& s : shown)
            if (s.Key == v.Key)
                instead = Q(s.Value);
        // The unreadable text is cut to an excerpt and made printable before it goes into the
        // message.
        text +=
            "\r\n" + Q(v.Key) + "=\"" + Q(PrintableText(ini::Excerpt(v.Text))) + "\" is shown as " + instead;
    }
    // CRLF line breaks throughout, matching the form of the attendant messages that
    // EditAttendantJob converts.
    return text + "\r\n\r\nThe file keeps them as they are unless you change them in this window.";
}

// Stores the keys the editor changed. The attendant lists follow Enabled and TargetHost as they
// are stored then: the entry goes on the new list before the job is stored, and off a list it left
// afterwards, so an interruption leaves at worst an entry without an enabled job, never an enabled
// job that no scheduler runs. False when a question about another program's value was cancelled
// (the job then holds what is stored).
bool StoreEditedJob(KLUMLOGJob& job, ChangedKeyEdit& keys, bool wasEnabled, const std::string& oldList,
                    QWidget* parent, const QString& caption) {
    const std::string entry = job.AttendantEntry();
    // Entries that MaintainAttendantList gives back are kept on the job in DroppedAttendantEntries
    // instead of being lost.
    auto maintain = [&](const std::string& list, bool add) {
        for (std::string& e : MaintainAttendantList(list, entry, add))
            job.DroppedAttendantEntries.push_back(std::move(e));
    };
    // The old list is included only when the job was enabled, because a disabled job's entry is
    // not expected on any list. When the old and new lists are the same path, it appears twice,
    // which does no harm.
    std::vector<std::string> mayHold; // the lists that may hold the entry
    if (wasEnabled)
        mayHold.push_back(oldList);
    if (job.Enabled) {
        const std::string list = job.AttendantListPath();
        maintain(list, true);
        mayHold.push_back(list);
    }
    bool stored = false;
    // If storing throws, the job is reset the same way as for a cancel and the exception goes on.
    // The lists are not tidied, so the new list may keep an extra entry.
    try {
        stored = keys.Store(parent, caption);
    } catch (const std::exception&) {
        job.Edit();
        throw;
    }
    if (!stored)
        job.Edit();
    // Taken after the store, because a cancel's Edit() may have changed Enabled and TargetHost
    // back. For example, enabled on list A and moved to B: B gets the entry first, the store
    // succeeds, final is B, and A loses the entry. If the question is cancelled, final is A again
    // and B loses it.
    const std::string final = job.Enabled ? job.AttendantListPath() : std::string();
    // A list reached only after the reset, and not touched before, gets the entry now.
    if (!final.empty() && std::find(mayHold.begin(), mayHold.end(), final) == mayHold.end())
        maintain(final, true);
    // Every other list that may hold the entry loses it. The final list is never removed from,
    // even when it appears twice in mayHold.
    for (const std::string& list : mayHold)
        if (list != final)
            maintain(list, false);
    return stored;
}

} // namespace

bool EditAttendantJob(KLUMLOGJob& job, QWidget* parent) {
    KLUMLOG* logger = job.Logger();
    const QString caption = Q(JobEditorCaption(job.Name));
    bool accepted = false;
    {
        // The job as stored; values that do not read are named, and kept unless they are edited.
        std::vector<UnreadableValue> unreadable;
        {
            // The ini object lives only in this block, so the file is released before the editor
            // opens.
            KINIFile ini(job.IniPath());
            job.LoadFrom(ini);
            unreadable = UnreadableValues(JobKeys(), ini, job.Name);
        }
        if (!unreadable.empty())
            Dialogs().Message(parent, BoxKind::Warning, caption, UnreadableValuesText(job, unreadable));
        const bool wasEnabled = job.Enabled;
        const std::string oldList = job.AttendantListPath();
        // Any nonzero memory card size counts as a card being fitted. The current time goes in as
        // a date-time value.
        JobEditorWindow editor(job, Q(JobLogPath(job)), logger->PCMCIASize != 0,
                               DateTimeFromTime(std::time(nullptr)), parent);
        ChangedKeyEdit keys;
        keys.BindTo(job, job.IniPath());
        // The baseline is collected from the untouched controls through the same CollectInto that
        // OK uses, so the stored state and the edited state differ only by what was changed in the
        // window.
        keys.TakeBaseline([&editor] { editor.CollectInto(); });
        accepted = Dialogs().Exec(editor) == QDialog::Accepted;
        if (accepted) {
            editor.CollectInto(); // the controls as OK left them
            accepted = StoreEditedJob(job, keys, wasEnabled, oldList, parent, caption);
        }
    }
    // The attendant is checked whether or not the edit was accepted. A logger without a site or
    // network skips this step and returns the editor's result.
    KNetwork* net = logger->Site() ? logger->Site()->Network() : nullptr;
    if (!net)
        return accepted;
    const std::string file = net->FullPath();
    // Each message is shown on its own, in order. Line breaks are turned into plain newlines, and
    // a message starting with "Unable" is shown as an error.
    for (const std::string& m :
         EnsureAttendantRunning(NetworkNameOf(file), file, AttendantProgramPath(), AttendantStartOptions())) {
        const QString text = Q(m).replace("\r\n", "\n");
        if (text.startsWith("Unable"))
            Dialogs().Error(parent, "LUMLOG Attendant", text);
        else
            Dialogs().Info(parent, "LUMLOG Attendant", text);
    }
    return accepted;
}

} // namespace lumlog::app
