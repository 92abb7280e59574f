#include "app/ui/profile/ProfileChecksPage.h"

#include "base/Text.h"
#include "engine/CalibrationTrend.h"
#include "engine/Completeness.h"
#include "engine/LangleyHistory.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QVBoxLayout>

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
    tabs_->addTab(PictureAndText(trendPicture_, trendText_), "Calibration Trend");
    tabs_->addTab(PictureAndText(calendarPicture_, completenessText_), "Completeness");
    v->addWidget(tabs_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    refresh_ = new QPushButton("&Refresh");
    row->addWidget(refresh_);
    v->addLayout(row);
    connect(refresh_, &QPushButton::clicked, this, &ProfileChecksPage::Refresh);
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
}

} // namespace lumlog::app
