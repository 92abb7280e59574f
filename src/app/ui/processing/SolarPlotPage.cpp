/*
 * Shows the solar day plot and the morning and afternoon Langley plots for one day and channel,
 * which are picked from two lists beside a three-tab widget. PlotPicture only displays a finished
 * image and reports resizes, shows and right-clicks, and the page redraws in answer. Day, channel
 * and hour-range choices are written into the ProcessingController, and Render reads them back on
 * every drawing. Render draws through QtCanvas onto any QPainter, so the screen, clipboard, file
 * and print output all share one drawing path. Optional top-level preview windows for the AM and
 * PM plots are redrawn together with the current tab.
 */
#include "app/ui/processing/SolarPlotPage.h"

#include "app/kit/PlotExport.h"
#include "app/ui/processing/QtCanvas.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "processing/ProcessingController.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumlog::app {

PlotPicture::PlotPicture(QWidget* parent) : QWidget(parent) {
    // Opaque painting is right here because paintEvent fills the whole rectangle white before
    // drawing the image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

// The image is moved in, and update only schedules a repaint.
void PlotPicture::SetImage(QImage image) {
    image_ = std::move(image);
    update();
}

void PlotPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The image is drawn unscaled at the top-left, so any part of a larger widget not yet redrawn
    // stays white.
    if (!image_.isNull())
        p.drawImage(QPoint(0, 0), image_);
}

// Resize and show both emit Resized, so a picture that DrawInto skipped while hidden is drawn once
// it appears.
void PlotPicture::resizeEvent(QResizeEvent*) { emit Resized(); }
void PlotPicture::showEvent(QShowEvent*) { emit Resized(); }
void PlotPicture::contextMenuEvent(QContextMenuEvent* e) { emit ContextMenuAt(e->globalPos()); }

SolarPlotPage::SolarPlotPage(ProcessingController& c, QWidget* parent) : QWidget(parent), c_(c) {
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Day:")));
    days_ = new QListWidget;
    days_->setMinimumWidth(130);
    side->addWidget(days_, 2);
    side->addWidget(new QLabel(QStringLiteral("Channel:")));
    channels_ = new QListWidget;
    side->addWidget(channels_, 1);

    tabs_ = new QTabWidget;
    // The tab index is cast to SolarPlotTab, so this order must match the enum, the names in
    // PictureTitle and the suffixes in Save.
    const char* names[3] = {"S&olar Plot", "Langley &AM", "Langley &PM"};
    for (int i = 0; i < 3; ++i) {
        pictures_[i] = new PlotPicture;
        tabs_->addTab(pictures_[i], QString::fromLatin1(names[i]));
        connect(pictures_[i], &PlotPicture::Resized, this, [this, i] {
            // Only the picture on the current tab redraws on its own resize; the other tabs are
            // drawn when the tab changes.
            if (CurrentTab() == static_cast<SolarPlotTab>(i))
                Redraw();
        });
        connect(pictures_[i], &PlotPicture::ContextMenuAt, this, &SolarPlotPage::ShowContextMenu);
    }
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(tabs_, 1);

    connect(tabs_, &QTabWidget::currentChanged, this, [this] { Redraw(); });
    connect(days_, &QListWidget::currentRowChanged, this, [this](int row) {
        // updating_ is set while FillLists moves the rows itself, so those changes neither write
        // back to the controller nor redraw.
        if (updating_ || row < 0 || row >= static_cast<int>(dayNumbers_.size()))
            return;
        c_.SolarDay = dayNumbers_[static_cast<size_t>(row)];
        Redraw();
    });
    connect(channels_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (updating_ || row < 0)
            return;
        // Rows count from 0 and channels from 1, so row 0 is channel 1.
        c_.SolarChannel = row + 1;
        Redraw();
    });

    AddPlotShortcuts(this, PictureCommands());
    Refresh();
}

SolarPlotPage::~SolarPlotPage() {
    // Previews are parentless windows, so the page deletes them; a preview the user closed deleted
    // itself and its QPointer reads null.
    delete previewAm_.data();
    delete previewPm_.data();
}

SolarPlotTab SolarPlotPage::CurrentTab() const {
    // currentIndex is -1 when there is no tab, which maps to the day plot.
    return static_cast<SolarPlotTab>(std::max(0, tabs_->currentIndex()));
}

void SolarPlotPage::Refresh() {
    FillLists();
    Redraw();
}

void SolarPlotPage::FillLists() {
    updating_ = true;
    auto days = c_.DayNumbers(true);
    // The list is rebuilt only when the days changed, so a refresh keeps the user's row.
    if (days != dayNumbers_ || days_->count() != static_cast<int>(days.size())) {
        dayNumbers_ = std::move(days);
        days_->clear();
        for (int32_t d : dayNumbers_)
            days_->addItem(QString::fromStdString(DateText(d)).trimmed());
    }
    // A SolarDay that is not in the list falls back to the first day and is written back. With
    // days {100,101,102}, SolarDay 101 picks row 1; SolarDay 200 picks row 0 and becomes 100.
    int dayRow = 0;
    for (size_t i = 0; i < dayNumbers_.size(); ++i)
        if (dayNumbers_[i] == c_.SolarDay)
            dayRow = static_cast<int>(i);
    if (!dayNumbers_.empty()) {
        days_->setCurrentRow(dayRow);
        c_.SolarDay = dayNumbers_[static_cast<size_t>(dayRow)];
    }
    if (c_.ChannelList() != channelNames_ ||
        channels_->count() != static_cast<int>(c_.ChannelList().size())) {
        channelNames_ = c_.ChannelList();
        channels_->clear();
        for (size_t i = 0; i < channelNames_.size(); ++i)
            channels_->addItem(QString::number(i + 1) + QStringLiteral(": ") +
                               QString::fromStdString(channelNames_[i]));
    }
    if (!channelNames_.empty()) {
        // An out-of-range channel resets to 1: with four channels, SolarChannel 7 selects row 0.
        if (c_.SolarChannel < 1 || c_.SolarChannel > static_cast<int>(channelNames_.size()))
            c_.SolarChannel = 1;
        channels_->setCurrentRow(c_.SolarChannel - 1);
    }
    updating_ = false;
}

bool SolarPlotPage::Render(SolarPlotTab tab, QPainter& p, const QSize& size) {
    TSolvane* s = c_.Engine().Solvane();
    // Returning false without drawing lets callers keep the previous picture.
    if (!s || !c_.Unpacked())
        return false;
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QtCanvas canvas(p);
    try {
        if (tab == SolarPlotTab::DayPlot) {
            s->DrawSolarDayPlot(nullptr, canvas, title_, c_.HourFrom, c_.HourTo, c_.SolarChannel, c_.SolarDay,
                                size.width(), size.height(), 0, 0);
        } else {
            // The AM or PM plot is chosen by tab == LangleyAm, and the air-mass limits come from
            // the output options.
            const auto& o = c_.Options().Output;
            s->DrawLangleyPlot(nullptr, canvas, title_, o.AirMassMax, o.AirMassMin,
                               tab == SolarPlotTab::LangleyAm, c_.SolarChannel, c_.SolarDay, size.width(),
                               size.height(), 0, 0);
        }
    } catch (const ESolvaneCallReentrance&) {
        return false; // another operation runs: the picture stays as it is
    }
    return true;
}

void SolarPlotPage::DrawInto(PlotPicture* picture, SolarPlotTab tab) {
    // A hidden picture is drawn when it is shown.
    if (!picture || !picture->isVisible())
        return;
    const QSize size = picture->size();
    // Growing the size to at least 1×1 keeps the image valid for a zero-size widget.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const bool drawn = Render(tab, p, image.size());
    p.end();
    // Only a successful render replaces the shown image.
    if (drawn)
        picture->SetImage(std::move(image));
}

void SolarPlotPage::Redraw() {
    // The engine keeps the event loop running while it draws, so a resize or a selection may ask
    // again meanwhile: that request is served once the current drawing is done.
    if (drawing_) {
        redrawAgain_ = true;
        return;
    }
    drawing_ = true;
    // The loop repeats for every request that arrived during a pass, and each pass uses the tab
    // that is current at that moment.
    do {
        redrawAgain_ = false;
        const SolarPlotTab tab = CurrentTab();
        DrawInto(pictures_[static_cast<int>(tab)], tab);
        // DrawInto returns at once for a preview that is closed, since its pointer is null.
        DrawInto(previewAm_, SolarPlotTab::LangleyAm);
        DrawInto(previewPm_, SolarPlotTab::LangleyPm);
    } while (redrawAgain_);
    drawing_ = false;
}

void SolarPlotPage::SetTitleShown(bool on) {
    title_ = on;
    Redraw();
}

void SolarPlotPage::SetHourRange(double from, double to) {
    c_.HourFrom = from;
    c_.HourTo = to;
    Redraw();
}

void SolarPlotPage::SetPreviewLangley(bool on) {
    if (!on) {
        // Deleting both previews clears the QPointer slots, so the context menu shows the option
        // unchecked.
        delete previewAm_.data();
        delete previewPm_.data();
        return;
    }
    const QString caption = QString::fromStdString(c_.Caption());
    for (bool morning : {true, false}) {
        QPointer<PlotPicture>& slot = morning ? previewAm_ : previewPm_;
        // A preview that is already open is kept, so only a missing one is created.
        if (slot)
            continue;
        auto* w = new PlotPicture;
        w->setAttribute(Qt::WA_DeleteOnClose); // closing a preview releases it
        w->setWindowTitle(caption +
                          (morning ? QStringLiteral(" Langley AM") : QStringLiteral(" Langley PM")));
        w->resize(480, 360);
        // A preview redraws itself directly on resize or show, outside Redraw's drawing_ guard.
        connect(w, &PlotPicture::Resized, this, [this, w, morning] {
            DrawInto(w, morning ? SolarPlotTab::LangleyAm : SolarPlotTab::LangleyPm);
        });
        slot = w;
        w->show();
    }
    Redraw();
}

QString SolarPlotPage::PictureTitle() const {
    static const char* names[3] = {"Solar Plot", "Langley AM", "Langley PM"};
    return QString::fromStdString(c_.Caption()) + QStringLiteral(" ") +
           QString::fromLatin1(names[static_cast<int>(CurrentTab())]);
}

bool SolarPlotPage::SavePicture(const QString& path, QString* error) {
    const SolarPlotTab tab = CurrentTab();
    // Render's result is ignored here, and the saved picture is at least 400×300.
    return SavePlot([this, tab](QPainter& p, const QSize& s) { Render(tab, p, s); },
                    Picture(tab)->size().expandedTo(QSize(400, 300)), path, PictureTitle(), error);
}

void SolarPlotPage::CopyBitmap() {
    const SolarPlotTab tab = CurrentTab();
    // The clipboard bitmap uses the picture's own size, with no minimum.
    CopyPlotBitmap([this, tab](QPainter& p, const QSize& s) { Render(tab, p, s); }, Picture(tab)->size());
}

void SolarPlotPage::CopyVector() {
    const SolarPlotTab tab = CurrentTab();
    CopyPlotVector([this, tab](QPainter& p, const QSize& s) { Render(tab, p, s); }, Picture(tab)->size(),
                   PictureTitle());
}

void SolarPlotPage::Save() {
    const SolarPlotTab tab = CurrentTab();
    // The proposed file name is the data directory plus the base name plus the suffix for the
    // current tab.
    static const char* suffix[3] = {"-solar.png", "-langley-am.png", "-langley-pm.png"};
    SavePlotAs(
        this, [this, tab](QPainter& p, const QSize& s) { Render(tab, p, s); },
        Picture(tab)->size().expandedTo(QSize(400, 300)),
        QString::fromStdString(c_.DataDirectory() + c_.BaseName()) +
            QString::fromLatin1(suffix[static_cast<int>(tab)]),
        PictureTitle());
}

void SolarPlotPage::Print() {
    const SolarPlotTab tab = CurrentTab();
    PrintPlot(
        this, [this, tab](QPainter& p, const QSize& s) { Render(tab, p, s); }, Picture(tab)->size(),
        PictureTitle());
}

PlotCommands SolarPlotPage::PictureCommands() {
    return {[this] { CopyBitmap(); }, [this] { CopyVector(); }, [this] { Save(); }, [this] { Print(); }};
}

void SolarPlotPage::ShowContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* title = menu.addAction(QStringLiteral("&Title"));
    title->setCheckable(true);
    title->setChecked(title_);
    connect(title, &QAction::toggled, this, [this](bool on) { SetTitleShown(on); });
    QMenu* hours = menu.addMenu(QStringLiteral("Day Plot Hour Range"));
    struct Range {
        const char* text;
        double from, to;
    };
    // The full-day entry uses 0.1 and 23.9. The check mark compares doubles exactly, so an entry
    // shows checked only when the current range equals it exactly.
    static const Range kRanges[] = {{"0 ... 24 hrs", 0.1, 23.9},
                                    {"4 ... 20 hrs", 4, 20},
                                    {"6 ... 18 hrs", 6, 18},
                                    {"8 ... 16 hrs", 8, 16}};
    for (const Range& r : kRanges) {
        QAction* a = hours->addAction(QString::fromLatin1(r.text));
        a->setCheckable(true);
        a->setChecked(c_.HourFrom == r.from && c_.HourTo == r.to);
        connect(a, &QAction::triggered, this, [this, r] { SetHourRange(r.from, r.to); });
    }
    QAction* preview = menu.addAction(QStringLiteral("Preview Langley"));
    preview->setCheckable(true);
    // The option shows checked while either preview window is open.
    preview->setChecked(previewAm_ || previewPm_);
    connect(preview, &QAction::toggled, this, [this](bool on) { SetPreviewLangley(on); });
    menu.addSeparator();
    AddPlotMenuEntries(menu, this, PictureCommands());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Options..."), this, [this] { emit OptionsRequested(); });
    // exec blocks until the menu closes, and the menu and its actions are destroyed when this
    // method returns.
    menu.exec(globalPos);
}

} // namespace lumlog::app
