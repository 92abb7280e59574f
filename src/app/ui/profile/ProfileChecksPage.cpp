#include "app/ui/profile/ProfileChecksPage.h"

#include "base/Text.h"
#include "engine/CalibrationTrend.h"
#include "engine/Aerosol.h"
#include "engine/Completeness.h"
#include "engine/LangleyHistory.h"
#include "netcdf/CfNetcdf.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace lumlog::app {

namespace {

// A picture at its own size in a scroll area above its text.
QWidget* PictureAndText(QSvgWidget*& picture, QPlainTextEdit*& text) {
    auto* split = new QSplitter(Qt::Vertical);
    picture = new QSvgWidget;
    auto* scroll = new QScrollArea;
    scroll->setWidget(picture);
    scroll->setBackgroundRole(QPalette::Base);
    text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(scroll);
    split->addWidget(text);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    return split;
}

void Show(QSvgWidget* picture, const std::string& svg) {
    picture->load(QByteArray::fromStdString(svg));
    picture->resize(picture->renderer()->defaultSize());
}

} // namespace

ProfileChecksPage::ProfileChecksPage(std::string profileDir, QWidget* parent)
    : QWidget(parent), dir_(std::move(profileDir)) {
    auto* v = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    auto* trendSplit = static_cast<QSplitter*>(PictureAndText(trendPicture_, trendText_));
    trendSplit->setSizes({470, 230}); // the panels first; the table scrolls below them
    tabs_->addTab(trendSplit, "Calibration Trend");
    tabs_->addTab(PictureAndText(calendarPicture_, completenessText_), "Completeness");
    auto* aod = new QWidget;
    auto* aodLayout = new QVBoxLayout(aod);
    aodLayout->setContentsMargins(0, 0, 0, 0);
    auto* pick = new QHBoxLayout;
    auto* label = new QLabel("&Data file:");
    aodFile_ = new QComboBox;
    aodFile_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(aodFile_);
    pick->addWidget(label);
    pick->addWidget(aodFile_);
    pick->addStretch();
    aodLayout->addLayout(pick);
    auto* aodSplit = static_cast<QSplitter*>(PictureAndText(aodPicture_, aodText_));
    aodSplit->setSizes({560, 140}); // the summary is a few lines: the chart takes the room
    aodText_->setLineWrapMode(QPlainTextEdit::WidgetWidth); // sentences, not a table: they wrap
    aodLayout->addWidget(aodSplit, 1);
    tabs_->addTab(aod, "Aerosol Optical Depth");
    v->addWidget(tabs_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    refresh_ = new QPushButton("&Refresh");
    row->addWidget(refresh_);
    v->addLayout(row);
    connect(refresh_, &QPushButton::clicked, this, &ProfileChecksPage::Refresh);
    connect(aodFile_, &QComboBox::activated, this, [this] { ShowAod(); });
}

void ProfileChecksPage::Refresh() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string name = PrintableText(fs::path(dir_).parent_path().filename().string());
    const CompletenessResult data = AnalyseCompleteness(dir_, {});
    completenessText_->setPlainText(
        QString::fromStdString(lumlog::CompletenessText(data, "Completeness of " + name)));
    Show(calendarPicture_, CompletenessSvg(data, "Completeness of " + name));

    std::string text;
    const HistoryUpdate u = EnsureLangleyHistory(dir_);
    for (const std::string& n : u.notes)
        text += "Note: " + n + "\n";
    std::vector<LangleyPoint> lines;
    std::string why = u.error.empty() ? ReadLangleyHistory(dir_ + "/" + kLangleyHistoryName, lines) : u.error;
    const TrendOptions options = ReadTrendOptions(dir_);
    const std::vector<int32_t> days = DaysWithData(data);
    const TrendResult r = AnalyseTrend(lines, options, {days.begin(), days.end()}, ChannelNamesOf(dir_));
    if (!why.empty())
        text += "The Langley history cannot be read: " + why + "\n";
    text += lumlog::TrendText(r, options, true);
    trendText_->setPlainText(QString::fromStdString(text));
    Show(trendPicture_, TrendSvg(r, options, "Calibration trend of " + name));
    RefreshAodFiles();
}

void ProfileChecksPage::RefreshAodFiles() {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::file_time_type>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code ec2;
        if ((ext == ".xmd" || ext == ".mtm") && e.is_regular_file(ec2))
            files.emplace_back(e.path().filename().string(), e.last_write_time(ec2));
    }
    std::sort(files.begin(), files.end());
    const QString chosen = aodFile_->currentText();
    aodFile_->clear();
    int newest = -1;
    for (size_t i = 0; i < files.size(); ++i) {
        aodFile_->addItem(QString::fromStdString(files[i].first));
        if (newest < 0 || files[i].second >= files[static_cast<size_t>(newest)].second)
            newest = static_cast<int>(i);
    }
    const int keep = aodFile_->findText(chosen);
    aodFile_->setCurrentIndex(keep >= 0 ? keep : newest);
    ShowAod();
}

void ProfileChecksPage::ShowAod() {
    namespace fs = std::filesystem;
    Show(aodPicture_, "");
    if (aodFile_->currentIndex() < 0) {
        aodText_->setPlainText("No data files (.xmd, .mtm) in this profile yet.");
        return;
    }
    // The Solar Info: the newest .sol file of the profile, as the trend takes its channel names.
    fs::path sol;
    fs::file_time_type solTime{};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code ec2;
        if (ext == ".sol" && e.is_regular_file(ec2) && (sol.empty() || e.last_write_time(ec2) > solTime)) {
            sol = e.path();
            solTime = e.last_write_time(ec2);
        }
    }
    if (sol.empty()) {
        aodText_->setPlainText(
            "No Solar Info file (.sol) in this profile: the aerosol optical depth needs the "
            "angle-corrected direct-normal readings.");
        return;
    }
    const std::string file = (fs::path(dir_) / aodFile_->currentText().toStdString()).string();
    const ProfileAod aod =
        ProfileAerosolDepth(dir_, file, sol.string(), StationOfDataFile(file).altitude.value_or(0));
    std::string text;
    for (const std::string& n : aod.notes)
        text += "Note: " + PrintableText(n) + "\n";
    if (!aod.error.empty()) {
        aodText_->setPlainText(QString::fromStdString(PrintableText(aod.error) + "\n" + text));
        return;
    }
    const std::string name = PrintableText(aodFile_->currentText().toStdString());
    text = "Aerosol optical depth of " + name + " with " + PrintableText(sol.filename().string()) +
           ", V0 from the Langley history\n" + text + AodSummary(aod.result);
    aodText_->setPlainText(QString::fromStdString(text));
    if (!aod.result.rows.empty())
        Show(aodPicture_, AodSvg(aod.result, "Aerosol optical depth of " + name));
}

} // namespace lumlog::app
