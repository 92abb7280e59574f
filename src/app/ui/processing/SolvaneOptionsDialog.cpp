/*
 * Builds the two-tab Output/Processing Options dialog and moves an OutputOptions record into and
 * out of its widgets. The constructor makes the widgets, then Show copies the given record into
 * them. Result starts from that same record and overwrites each field the user can pick. Air mass
 * and delimiter choices are radio groups whose button ids are indexes into AirMassItems and
 * kDelimiters, so a checked id maps straight back to a value. The Defaults button resets only the
 * tab in view, and the text link opens a document stored beside the program.
 */
#include "app/ui/processing/SolvaneOptionsDialog.h"

#include "app/kit/UserDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {
// Leaves no button of an exclusive group checked (a stored value that matches no item).
void ClearGroup(QButtonGroup* g) {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is turned
    // off while every button is cleared and then turned back on.
    g->setExclusive(false);
    for (QAbstractButton* b : g->buttons())
        b->setChecked(false);
    g->setExclusive(true);
}
// Ranges of the two spin boxes, also printed in their hint labels so the hint always matches the
// limits.
constexpr double kFractionMin = 0.25, kFractionMax = 1.0, kSigmaMin = 0.003, kSigmaMax = 0.12;
// Index i here is the delimiter button with id i: 0 Tab, 1 Comma, 2 Space, in the same order as
// the button captions.
const char kDelimiters[] = {'\t', ',', ' '};
} // namespace

const std::vector<AirMassItem>& AirMassItems() {
    // Built once on first use and shared by every caller; the vector's order is the order of the
    // radio buttons and their ids.
    static const std::vector<AirMassItem> items{
        {2.0, 6.0, "2 ...    6  Visible Wavelengths (SHD)"},
        {2.0, 5.5, "2 ... 5.5  Visible Wavelengths (SHD)"},
        {1.0, 3.0, "1 ...    3  UV Wavelengths (UV-SHD)"},
        {1.0, 2.5, "1 ... 2.5  UV Wavelengths (UV-SHD)"},
    };
    return items;
}

int MatchAirMassItem(double min, double max) {
    const auto& items = AirMassItems();
    // Compares with exact equality, so the stored pair must be one of the listed values: (2.0,
    // 5.5) gives 1, while (2.0, 5.4) gives -1 and leaves no air mass button checked.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Min == min && items[i].Max == max)
            return static_cast<int>(i);
    return -1;
}

QString SolvaneOptionsDialog::AlgorithmsDocument() {
    // The path is the running program's folder plus the file name, whether or not the file exists
    // there.
    return QCoreApplication::applicationDirPath() + "/LangleyAlgorithms.pdf";
}

SolvaneOptionsDialog::SolvaneOptionsDialog(const OutputOptions& options, QWidget* parent)
    : QDialog(parent), original_(options) {
    setWindowTitle("Output/Processing Options");
    tabs_ = new QTabWidget(this);

    // Processing tab.
    auto* processing = new QWidget;
    auto* pl = new QVBoxLayout(processing);
    auto* airBox = new QGroupBox(" Air Mass for Langley Plot, Report ");
    auto* al = new QVBoxLayout(airBox);
    // Button id i is item i of AirMassItems, so checkedId can index the list directly in Result.
    airMass_ = new QButtonGroup(this);
    for (size_t i = 0; i < AirMassItems().size(); ++i) {
        auto* r = new QRadioButton(AirMassItems()[i].Caption);
        airMass_->addButton(r, static_cast<int>(i));
        al->addWidget(r);
    }
    pl->addWidget(airBox);

    auto* langleyBox = new QGroupBox(" Langley Report Parameters ");
    auto* ll = new QFormLayout(langleyBox);
    auto* explain = new QLabel(
        "The automated algorithms report only those regressions that keep more than five points and more "
        "than the given fraction of the points available, and whose standard deviation of the ln(I) "
        "residuals is below the given limit.");
    explain->setWordWrap(true);
    ll->addRow(explain);
    fraction_ = new QDoubleSpinBox;
    fraction_->setDecimals(4);
    // Values given to setValue outside this range are clamped, so a stored fraction of 0.1 shows,
    // and is returned by Result, as 0.25.
    fraction_->setRange(kFractionMin, kFractionMax);
    fraction_->setSingleStep(0.05);
    ll->addRow("Minimum fraction of points:", fraction_);
    ll->addRow(new QLabel(
        QString("%1 (less strict) ... %2 (more strict), default 0.3").arg(kFractionMin).arg(kFractionMax)));
    sigma_ = new QDoubleSpinBox;
    sigma_->setDecimals(4);
    sigma_->setRange(kSigmaMin, kSigmaMax);
    sigma_->setSingleStep(0.001);
    ll->addRow("Maximum standard deviation:", sigma_);
    ll->addRow(new QLabel(
        QString("%1 (more accurate) ... %2 (less accurate), default 0.006").arg(kSigmaMin).arg(kSigmaMax)));
    auto* link = new QLabel("<a href=\"doc\">Objective Algorithms for the Retrieval of Optical Depths from "
                            "Ground-Based Measurements. </a>");
    link->setWordWrap(true);
    // Shows an error naming the path when the document is missing beside the program or the
    // desktop cannot open it.
    connect(link, &QLabel::linkActivated, this, [this](const QString&) {
        const QString doc = AlgorithmsDocument();
        if (!QFileInfo::exists(doc) || !QDesktopServices::openUrl(QUrl::fromLocalFile(doc)))
            Dialogs().Error(this, windowTitle(), "Unable to open the document " + doc);
    });
    ll->addRow(link);
    pl->addWidget(langleyBox);
    pl->addStretch();
    tabs_->addTab(processing, "&Processing Options");

    // Output tab.
    auto* output = new QWidget;
    auto* ol = new QVBoxLayout(output);
    auto* delimBox = new QGroupBox(" Field Delimiter ");
    auto* dl = new QHBoxLayout(delimBox);
    delimiter_ = new QButtonGroup(this);
    const char* names[] = {"Tab", "Comma", "Space"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(names[i]);
        delimiter_->addButton(r, i);
        dl->addWidget(r);
    }
    ol->addWidget(delimBox);
    splitDay_ = new QCheckBox("Split Day Fraction");
    columns_ = new QCheckBox("Preserve Columns");
    crlf_ = new QCheckBox("CR/LF line endings (DOS/Windows Compatible)");
    night_ = new QCheckBox("Include Night-Time Data");
    cza_ = new QCheckBox("Include Cosine of the Solar Zenith Angle");
    for (QCheckBox* c : {splitDay_, columns_, crlf_, night_, cza_})
        ol->addWidget(c);
    ol->addStretch();
    tabs_->addTab(output, "&Output Options");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* defaults = buttons->addButton("Defaults", QDialogButtonBox::ResetRole);
    connect(defaults, &QPushButton::clicked, this, &SolvaneOptionsDialog::ResetVisibleTab);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    // Runs last, after every widget it fills has been created.
    Show(options);
}

void SolvaneOptionsDialog::Show(const OutputOptions& o) {
    // When the stored pair matches no item, the group stays fully unchecked, and Result then keeps
    // the original pair.
    ClearGroup(airMass_);
    if (int item = MatchAirMassItem(o.AirMassMin, o.AirMassMax); item >= 0)
        airMass_->button(item)->setChecked(true);
    fraction_->setValue(o.FractionPts);
    sigma_->setValue(o.SigmaLimit);
    ClearGroup(delimiter_);
    // A delimiter character other than tab, comma or space checks no button, so Result keeps it
    // unchanged.
    for (int i = 0; i < 3; ++i)
        if (o.Delimiter == kDelimiters[i])
            delimiter_->button(i)->setChecked(true);
    splitDay_->setChecked(o.SplitDay);
    columns_->setChecked(o.PreserveColumns);
    crlf_->setChecked(o.CRLF);
    night_->setChecked(o.IncludeNight);
    cza_->setChecked(o.IncludeCZA);
}

void SolvaneOptionsDialog::ResetVisibleTab() {
    // A default-constructed record supplies the default values; the air mass and delimiter are set
    // to their first buttons instead of being taken from this record.
    const OutputOptions defaults;
    // Tab 0 is the processing tab; any other index resets the output tab.
    if (tabs_->currentIndex() == 0) {
        airMass_->button(0)->setChecked(true);
        fraction_->setValue(defaults.FractionPts);
        sigma_->setValue(defaults.SigmaLimit);
    } else {
        delimiter_->button(0)->setChecked(true);
        splitDay_->setChecked(defaults.SplitDay);
        columns_->setChecked(defaults.PreserveColumns);
        crlf_->setChecked(defaults.CRLF);
        night_->setChecked(defaults.IncludeNight);
        cza_->setChecked(defaults.IncludeCZA);
    }
}

OutputOptions SolvaneOptionsDialog::Result() const {
    // Starting from the record the dialog was opened with means any field of OutputOptions that
    // has no widget here passes through unchanged.
    OutputOptions o = original_;
    // checkedId is -1 when no button is checked, which leaves the original pair in place.
    if (int item = airMass_->checkedId(); item >= 0) {
        o.AirMassMin = AirMassItems()[item].Min;
        o.AirMassMax = AirMassItems()[item].Max;
    }
    o.FractionPts = fraction_->value();
    o.SigmaLimit = sigma_->value();
    if (int d = delimiter_->checkedId(); d >= 0)
        o.Delimiter = kDelimiters[d];
    o.SplitDay = splitDay_->isChecked();
    o.PreserveColumns = columns_->isChecked();
    o.CRLF = crlf_->isChecked();
    o.IncludeNight = night_->isChecked();
    o.IncludeCZA = cza_->isChecked();
    return o;
}

} // namespace lumlog::app
