/*
 * Fills the profile checks page, whose three tabs show the calibration trend, the completeness and
 * the aerosol optical depth of a profile folder; the work runs on a thread so the window keeps
 * answering. Start shows any cached outcome at once, then runs WorkOut on a worker, writes the
 * cache and queues the outcome back to ShowInSteps. ShowInSteps fills the widgets one step per
 * event-loop turn before Ended returns the page to idle. A shared stop flag and the generation_
 * counter let a newer Start, or Cancel, drop older work, and this page's workers take workLock_
 * one at a time. The cache is one file of length-prefixed fields with a trailing checksum, keyed
 * by the folder's file listing.
 */
#include "app/ui/profile/ProfileChecksPage.h"

#include "base/Text.h"
#include "engine/CalibrationTrend.h"
#include "engine/Aerosol.h"
#include "engine/Completeness.h"
#include "engine/CompletenessCache.h"
#include "engine/LangleyHistory.h"
#include "netcdf/CfNetcdf.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace lumlog::app {

namespace {

// An SVG picture drawn once into a pixmap at the screen's resolution and shown from it: a decade's
// trend holds thousands of points, which every scroll and expose would otherwise draw again. A large
// picture of our own SVG writer (one element a line, none nested) is drawn a part of its elements
// at a time, one part per turn of the event loop and in document order, so that the window keeps
// answering while it is drawn; what is drawn so far is shown meanwhile.
class PicturePane : public QSvgWidget {
  public:
    // Resets the pane for a new picture; bumping serial_ makes any part-drawing chain still queued
    // for the previous picture stop at its next step.
    void Show(const std::string& svg) {
        parts_.clear();
        drawn_ = QPixmap();
        next_ = 0;
        ++serial_;
        // The body starts after the line that opens the svg element. A picture is split only when
        // it is flat: that line exists, the text ends with the closing tag and a line end, and no
        // group or definitions follow the header, since a part cut out of a group or missing its
        // definitions would not render alone.
        const size_t open = svg.find("\n<svg ");
        const size_t head = open == std::string::npos ? open : svg.find('\n', open + 1);
        const std::string tail = "</svg>\n";
        const bool flat = head != std::string::npos && svg.size() >= head + tail.size() &&
                          svg.compare(svg.size() - tail.size(), tail.size(), tail) == 0 &&
                          svg.find("<g", head) == std::string::npos &&
                          svg.find("<defs", head) == std::string::npos;
        // Pictures that are not flat, or have under 4000 lines, are drawn whole by the widget's
        // renderer. Otherwise the body is cut into parts of 2000 lines, each wrapped in the header
        // and closing tag as a complete SVG: a 9000-line body gives parts of 2000, 2000, 2000,
        // 2000 and 1000 lines.
        if (!flat || static_cast<size_t>(std::count(svg.begin(), svg.end(), '\n')) < 2 * kPartLines) {
            load(QByteArray::fromStdString(svg));
        } else {
            const std::string header = svg.substr(0, head + 1);
            const size_t end = svg.size() - tail.size();
            for (size_t from = head + 1; from < end;) {
                size_t to = from;
                for (int lines = 0; lines < kPartLines && to < end; ++lines)
                    to = std::min(svg.find('\n', to) + 1, end);
                parts_.push_back(QByteArray::fromStdString(header + svg.substr(from, to - from) + tail));
                from = to;
            }
            load(QByteArray::fromStdString(header + tail)); // the picture's size; its parts follow
        }
        // The widget takes the picture's own size, so the scroll area scrolls over it instead of
        // squeezing it.
        resize(renderer()->defaultSize());
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!renderer()->isValid())
            return;
        const qreal ratio = devicePixelRatioF();
        // The pixmap is rebuilt in device pixels whenever the widget's size or the screen ratio
        // changes, so at ratio 2 a 400×300 widget gets an 800×600 pixmap and stays sharp; between
        // rebuilds a paint only copies the pixmap.
        if (drawn_.isNull() || drawn_.size() != size() * ratio) {
            drawn_ = QPixmap(size() * ratio);
            drawn_.setDevicePixelRatio(ratio);
            drawn_.fill(Qt::transparent);
            next_ = 0;
            // A whole picture is drawn here at once; a split one starts with its first part and
            // queues the rest.
            if (parts_.empty()) {
                QPainter p(&drawn_);
                renderer()->render(&p, QRectF(QPointF(0, 0), QSizeF(size())));
            } else {
                DrawNextPart(serial_);
            }
        }
        // Until every part is in, this shows the parts drawn so far on the transparent fill.
        QPainter(this).drawPixmap(0, 0, drawn_);
    }

  private:
    // Lines per part; a picture needs at least twice this many lines to be split at all.
    static constexpr int kPartLines = 2000;

    // Draws one part per call, in order, on top of what the pixmap already holds, then queues the
    // next with a zero timer. A call made for an older picture (serial mismatch), a call past the
    // last part, or one made before any pixmap exists does nothing.
    void DrawNextPart(quint64 serial) {
        if (serial != serial_ || next_ >= parts_.size() || drawn_.isNull())
            return;
        {
            // Each part carries the full picture's header, so rendering it into the full rectangle
            // puts its elements where they sit in the whole picture.
            QSvgRenderer part(parts_[next_++]);
            QPainter p(&drawn_);
            part.render(&p, QRectF(QPointF(0, 0), QSizeF(size())));
        }
        update();
        if (next_ < parts_.size())
            QTimer::singleShot(0, this, [this, serial] { DrawNextPart(serial); });
    }

    QPixmap drawn_;
    std::vector<QByteArray> parts_; // empty: drawn whole by the widget's renderer
    // Index of the next part to draw; set back to 0 with each new pixmap.
    size_t next_ = 0;
    // Bumped by each Show; a queued DrawNextPart carries the serial it was started with.
    quint64 serial_ = 0;
};

// A picture at its own size in a scroll area above its text.
QWidget* PictureAndText(QSvgWidget*& picture, QPlainTextEdit*& text) {
    // Returns the splitter and hands the pane and the text back through the reference arguments;
    // the picture gets three fifths of any spare height and the text two.
    auto* split = new QSplitter(Qt::Vertical);
    picture = new PicturePane;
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

// The cast holds only for panes made by PictureAndText, which every picture on this page is.
void Show(QSvgWidget* picture, const std::string& svg) { static_cast<PicturePane*>(picture)->Show(svg); }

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
    progress_ = new QProgressBar;
    progress_->setTextVisible(false);
    progress_->hide();
    row->addWidget(progress_, 1);
    cancel_ = new QPushButton("Cance&l");
    cancel_->hide();
    row->addWidget(cancel_);
    row->addStretch();
    refresh_ = new QPushButton("&Refresh");
    row->addWidget(refresh_);
    v->addLayout(row);
    connect(refresh_, &QPushButton::clicked, this, &ProfileChecksPage::Refresh);
    connect(cancel_, &QPushButton::clicked, this, &ProfileChecksPage::Cancel);
    // Choosing another data file works out only the optical depth (Start(false)), while Refresh
    // redoes all three tabs.
    connect(aodFile_, &QComboBox::activated, this, [this] { Start(false); });
}

ProfileChecksPage::~ProfileChecksPage() {
    // Tells the current worker to stop, then waits for every thread still alive; threads that have
    // finished have deleted themselves, so their QPointers read null.
    if (stop_)
        *stop_ = true;
    for (const QPointer<QThread>& t : threads_)
        if (t)
            t->wait(); // a worker stops at its next step once told to
}

void ProfileChecksPage::Refresh() { Start(true); }

namespace {

// Counts WorkOut calls across all pages and threads; WorkCount reads it.
std::atomic<int> workCount{0};

// A field is its byte length in decimal, a line end, then the bytes: "abc" becomes "3\nabc", so a
// field may hold line ends or any other bytes.
void PutField(std::string& to, const std::string& s) { to += std::to_string(s.size()) + "\n" + s; }

// Reads the field that starts at at and moves at past it. Returns false when the length line has
// no end, is not a number, or claims more bytes than remain.
bool GetField(const std::string& from, size_t& at, std::string& s) {
    const size_t nl = from.find('\n', at);
    if (nl == std::string::npos)
        return false;
    size_t n = 0;
    try {
        n = std::stoul(from.substr(at, nl - at));
    } catch (...) {
        return false;
    }
    if (nl + 1 + n > from.size())
        return false;
    s = from.substr(nl + 1, n);
    at = nl + 1 + n;
    return true;
}

// The cache file's first line; a file that does not start with it counts as no cache.
constexpr const char* kCacheMagic = "LUMLOG profile checks 2\n";

} // namespace

int ProfileChecksPage::WorkCount() { return workCount; }

std::string ProfileChecksPage::CacheKey(const std::string& dir) {
    namespace fs = std::filesystem;
    // Lists each regular file as its name, size and write time, sorted so the key does not depend
    // on directory order; a change to any file changes the key. The cache and its .part files
    // (both start with kCacheName), the Langley history and .lock files are left out. A folder
    // that cannot be read gives an empty key.
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code ec2;
        const std::string name = e.path().filename().string();
        const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name.rfind(kCacheName, 0) == 0 || name == kLangleyHistoryName || lock || !e.is_regular_file(ec2))
            continue;
        const auto size = e.file_size(ec2);
        const auto time = e.last_write_time(ec2).time_since_epoch().count();
        lines.push_back(name + "\t" + std::to_string(size) + "\t" + std::to_string(time) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string key;
    for (const std::string& l : lines)
        key += l;
    return key;
}

bool ProfileChecksPage::ReadCache(const std::string& dir, std::string& key, Outcome& out) {
    // Reads the whole file, laid out as the magic line, ten fields in the order WriteCache puts
    // them, then an 8-byte checksum stored low byte first.
    std::ifstream in(std::filesystem::path(dir) / kCacheName, std::ios::binary);
    if (!in)
        return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string magic = kCacheMagic;
    // Ended by the checksum of what comes before it: a damaged cache is not shown.
    if (all.size() < magic.size() + 8 || all.compare(0, magic.size(), magic) != 0)
        return false;
    // Rebuilds the checksum from the last 8 bytes and strips them, so the sum is checked over the
    // magic line and every field.
    uint64_t sum = 0;
    for (size_t i = 0; i < 8; ++i)
        sum |= uint64_t{static_cast<uint8_t>(all[all.size() - 8 + i])} << (8 * i);
    all.resize(all.size() - 8);
    if (sum != CacheChecksum(all.data(), all.size()))
        return false;
    size_t at = magic.size();
    std::string chosen, files;
    Outcome o;
    // Every field must be present, and the fields must end exactly where the checksum began, or
    // the cache counts as absent. key is filled as the fields are read, so it can change even when
    // false is returned.
    if (!GetField(all, at, key) || !GetField(all, at, o.completenessText) ||
        !GetField(all, at, o.calendarSvg) || !GetField(all, at, o.trendText) ||
        !GetField(all, at, o.trendSvg) || !GetField(all, at, files) || !GetField(all, at, chosen) ||
        !GetField(all, at, o.aodText) || !GetField(all, at, o.aodSvg) || !GetField(all, at, o.aodKey) ||
        at != all.size())
        return false;
    // The file list is the names joined by line ends; an empty field gives no names, and a last
    // name with no line end after it runs to the field's end.
    for (size_t from = 0; from < files.size();) {
        const size_t nl = files.find('\n', from);
        o.aodFiles.push_back(files.substr(from, nl - from));
        from = nl == std::string::npos ? files.size() : nl + 1;
    }
    // An empty choice means none (-1). A choice past the end of the list makes the whole cache
    // invalid, so callers can index aodFiles with any non-negative aodChosen.
    o.aodChosen = chosen.empty() ? -1 : std::atoi(chosen.c_str());
    if (o.aodChosen >= static_cast<int>(o.aodFiles.size()))
        return false;
    // out is left untouched by every failure above.
    out = std::move(o);
    return true;
}

void ProfileChecksPage::WriteCache(const std::string& dir, const std::string& key, const Outcome& o) {
    namespace fs = std::filesystem;
    // Puts the fields in the order ReadCache reads them; file names are joined by line ends, with
    // none after the last.
    std::string text = kCacheMagic;
    std::string files;
    for (const std::string& f : o.aodFiles)
        files += (files.empty() ? "" : "\n") + f;
    for (const std::string* s : std::initializer_list<const std::string*>{
             &key, &o.completenessText, &o.calendarSvg, &o.trendText, &o.trendSvg, &files})
        PutField(text, *s);
    // No choice (-1) is stored as an empty field.
    PutField(text, o.aodChosen < 0 ? "" : std::to_string(o.aodChosen));
    PutField(text, o.aodText);
    PutField(text, o.aodSvg);
    PutField(text, o.aodKey);
    // The checksum covers everything written so far and is appended low byte first, as ReadCache
    // expects.
    const uint64_t sum = CacheChecksum(text.data(), text.size());
    for (int i = 0; i < 8; ++i)
        text.push_back(static_cast<char>(sum >> (8 * i)));
    // Written aside and renamed: a reader never sees half a cache, and two writers never write into
    // one file.
    static std::atomic<unsigned> writes{0};
    // The temporary name carries the process id and a per-process counter, so writers in one
    // process or in several use different files; it starts with kCacheName, so CacheKey skips it.
    const fs::path to = fs::path(dir) / kCacheName,
                   part = fs::path(dir) / (std::string(kCacheName) + "." + std::to_string(::getpid()) + "-" +
                                           std::to_string(++writes) + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A failed write returns before the rename, leaving any earlier cache in place.
        if (!out)
            return;
    }
    std::error_code ec;
    // A failed rename is ignored; the previous cache file keeps its contents.
    fs::rename(part, to, ec);
}

void ProfileChecksPage::Cancel() {
    if (!busy_ || showing_) // the work is done: what it found is being shown
        return;
    *stop_ = true;
    ++generation_; // whatever the worker still hands over is dropped
    Ended();
}

void ProfileChecksPage::ShowInSteps(std::shared_ptr<const Outcome> o, int generation) {
    // Marks the showing phase, during which Cancel does nothing, and greys the Cancel button to
    // match.
    showing_ = true;
    cancel_->setEnabled(false);
    std::vector<std::function<void()>> steps;
    // A full outcome gets these steps: completeness and file list, trend picture, trend table in
    // parts, then a return to the table's top. An optical-depth-only outcome has just the last
    // step.
    if (o->all) {
        steps.push_back([this, o] {
            completenessText_->setPlainText(QString::fromStdString(o->completenessText));
            Show(calendarPicture_, o->calendarSvg);
            aodFile_->clear();
            for (const std::string& f : o->aodFiles)
                aodFile_->addItem(QString::fromStdString(f));
            aodFile_->setCurrentIndex(o->aodChosen);
        });
        steps.push_back([this, o] { Show(trendPicture_, o->trendSvg); });
        // The trend's table a part of about 64 KB at a time, each part its own paragraphs.
        const std::string& text = o->trendText;
        constexpr size_t kPart = 64 * 1024;
        size_t from = 0, to = 0;
        // A cut is made only when more than 64 KB remain, at the first line end at least 64 KB
        // past the part's start. That line end is skipped (from = to + 1), because appendPlainText
        // starts a new paragraph. A 150 KB table gives three parts, cut just past 64 KB and past
        // 128 KB; an empty table still gives one empty part, which clears the view.
        do {
            to = text.size();
            if (text.size() - from > kPart)
                to = std::min(text.find('\n', from + kPart), text.size());
            const QString part = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
            steps.push_back([this, part, first = from == 0] {
                if (first)
                    trendText_->setPlainText(part);
                else
                    trendText_->appendPlainText(part); // a new paragraph: the line end cut at
            });
            from = to + 1;
        } while (to < text.size());
        // Leaves the table showing its first line once every part is in.
        steps.push_back([this] { trendText_->verticalScrollBar()->setValue(0); });
    }
    steps.push_back([this, o] {
        aodText_->setPlainText(QString::fromStdString(o->aodText));
        Show(aodPicture_, o->aodSvg);
    });
    // One step per turn of the event loop; a newer piece of work takes over from the next step.
    auto run = std::make_shared<std::function<void(size_t)>>();
    *run = [this, steps = std::move(steps), generation, again = std::weak_ptr(run)](size_t k) {
        // A newer Start or a Cancel has changed generation_, so this outcome is dropped from this
        // step on, and Ended is not called here.
        if (generation_ != generation)
            return;
        steps[k]();
        // After the last step the page returns to idle.
        if (k + 1 == steps.size()) {
            Ended();
            return;
        }
        QTimer::singleShot(0, this, [run = again.lock(), k] { (*run)(k + 1); });
    };
    (*run)(0);
}

void ProfileChecksPage::Ended() {
    // Cancel is enabled again even though it is hidden, so the next Start finds it usable.
    showing_ = false;
    cancel_->setEnabled(true);
    busy_ = false;
    progress_->hide();
    cancel_->hide();
    refresh_->setEnabled(true);
    emit Finished();
}

void ProfileChecksPage::Start(bool all) {
    if (stop_)
        *stop_ = true; // the work under way is superseded
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // This number identifies the work; every queued progress update or outcome carries it and is
    // dropped once it no longer matches.
    const int generation = ++generation_;
    busy_ = true;
    showing_ = false; // an outcome still being shown is superseded
    cancel_->setEnabled(true);
    // A range of 0 to 0 makes the bar a busy indicator until the worker reports its first step.
    progress_->setRange(0, 0);
    progress_->show();
    cancel_->show();
    refresh_->setEnabled(false);
    // The data file chosen now, read before any Apply refills the list; it is empty on the first
    // run.
    const std::string chosen = aodFile_->currentText().toStdString();
    // The worker gets its own copies of the flag, lock and folder, and reaches the page only
    // through queued calls that check the QPointer, which reads null once the page is gone.
    QPointer<ProfileChecksPage> self(this);
    auto stop = stop_;
    auto lock = workLock_;
    const std::string dir = dir_;
    // The cached picture at once (a small file; the data files are read on the worker).
    auto cached = std::make_shared<Outcome>();
    std::string cachedKey;
    // Only Refresh reads the cache. The cached outcome is shown at once only when it was made for
    // the same data file, or when no file is chosen yet, so a different choice in the list is not
    // reset.
    const bool haveCache = all && ReadCache(dir_, cachedKey, *cached);
    if (haveCache && (chosen.empty() || (cached->aodChosen >= 0 &&
                                         cached->aodFiles[static_cast<size_t>(cached->aodChosen)] == chosen)))
        Apply(*cached);
    QThread* t =
        QThread::create([self, stop, lock, dir, all, chosen, generation, haveCache, cached, cachedKey] {
            // This page's workers run one at a time; the superseded worker has already been told
            // to stop, so the new one waits only until it notices.
            std::lock_guard<std::mutex> guard(*lock);
            auto out = std::make_shared<Outcome>();
            // An optical-depth-only run has no key, and because haveCache is false it never
            // matches the cache.
            const std::string key = all ? CacheKey(dir) : "";
            const bool sameChoice =
                haveCache &&
                (chosen.empty() || (cached->aodChosen >= 0 &&
                                    cached->aodFiles[static_cast<size_t>(cached->aodChosen)] == chosen));
            // The folder is unchanged since the cache was written, and the cache was shown above,
            // so the page only returns to idle, and only if this work is still current.
            if (sameChoice && key == cachedKey) {
                // Shown when the work started: nothing to show again.
                QMetaObject::invokeMethod(
                    self,
                    [self, generation] {
                        if (self && self->generation_ == generation)
                            self->Ended();
                    },
                    Qt::QueuedConnection);
                return;
            }
            // Progress is sent only when the thousandths change: with 5000 steps, steps 0 to 4 all
            // give 0 and step 5 sends the next update, so at most about a thousand queued calls
            // are made.
            int shown = -1; // per mille; the bar is told of each change only
            const auto progress = [&](int step, int steps) {
                const int now = steps > 0 ? step * 1000 / steps : 0;
                if (now == shown)
                    return;
                shown = now;
                QMetaObject::invokeMethod(
                    self,
                    [self, step, steps, generation] {
                        if (self && self->generation_ == generation) {
                            self->progress_->setRange(0, steps);
                            self->progress_->setValue(step);
                        }
                    },
                    Qt::QueuedConnection);
            };
            // After a cancel nothing is handed over, because Cancel has already reset the page or
            // a newer Start has taken it over.
            if (!WorkOut(dir, all, chosen, *out, *stop, progress, haveCache ? cached.get() : nullptr))
                return;
            // Keyed by the folder as the work leaves it: working out may bring the profile's own
            // records (e.g. the Langley reports) up to date.
            if (all)
                WriteCache(dir, CacheKey(dir), *out);
            // The outcome reaches ShowInSteps only if the page still exists and no newer work has
            // started.
            QMetaObject::invokeMethod(
                self,
                [self, out, generation] {
                    if (self && self->generation_ == generation)
                        self->ShowInSteps(out, generation);
                },
                Qt::QueuedConnection);
        });
    // Drops entries for threads that have finished and deleted themselves, so the list holds only
    // live threads for the destructor to wait on.
    threads_.erase(
        std::remove_if(threads_.begin(), threads_.end(), [](const QPointer<QThread>& p) { return !p; }),
        threads_.end());
    threads_.emplace_back(t);
    // Each thread deletes itself when it finishes, which sets its QPointer to null.
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
}

// Shows an outcome in one go, filling the same widgets ShowInSteps fills step by step; Start uses
// it for the cached outcome.
void ProfileChecksPage::Apply(const Outcome& o) {
    if (o.all) {
        completenessText_->setPlainText(QString::fromStdString(o.completenessText));
        Show(calendarPicture_, o.calendarSvg);
        trendText_->setPlainText(QString::fromStdString(o.trendText));
        Show(trendPicture_, o.trendSvg);
        aodFile_->clear();
        for (const std::string& f : o.aodFiles)
            aodFile_->addItem(QString::fromStdString(f));
        // An aodChosen of -1 leaves the list with no current item.
        aodFile_->setCurrentIndex(o.aodChosen);
    }
    aodText_->setPlainText(QString::fromStdString(o.aodText));
    Show(aodPicture_, o.aodSvg);
}

namespace {

std::string StampText(const std::filesystem::path& p) {
    // One key line per file, made of name, size and write time, or the name and "-" when StampFile
    // fails, so a missing file still gives its own line.
    FileStamp st;
    if (!StampFile(p.string(), st))
        return p.filename().string() + "\t-\n";
    return p.filename().string() + "\t" + std::to_string(st.size) + "\t" + std::to_string(st.modified) + "\n";
}

// The optical depth of one data file of the profile, as text and picture; taken over from previous
// when that was worked out from the same data file, Solar Info and Langley history.
void WorkOutAod(const std::string& dir_, const std::string& chosen, ProfileChecksPage::Outcome& out,
                const ProfileChecksPage::Outcome* previous) {
    namespace fs = std::filesystem;
    // Without a data file there is nothing to work out, so only the message is set.
    if (chosen.empty()) {
        out.aodText = "No data files (.xmd, .mtm) in this profile yet.";
        return;
    }
    // The Solar Info: the newest .sol file of the profile, as the trend takes its channel names.
    fs::path sol;
    // The .sol file with the latest write time is used; extensions are compared in lower case, so
    // .SOL counts too.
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
        out.aodText = "No Solar Info file (.sol) in this profile: the aerosol optical depth needs the "
                      "angle-corrected direct-normal readings.";
        return;
    }
    const std::string file = (fs::path(dir_) / chosen).string();
    EnsureLangleyHistory(dir_); // as the optical depth makes sure of it, before it is keyed
    // The key covers the data file, the Solar Info and the Langley history. When none of the three
    // changed size or time, the previous text and picture are reused instead of being worked out
    // again.
    out.aodKey = StampText(file) + StampText(sol) + StampText(fs::path(dir_) / kLangleyHistoryName);
    if (previous && previous->aodKey == out.aodKey) {
        out.aodText = previous->aodText;
        out.aodSvg = previous->aodSvg;
        return;
    }
    // A station with no known altitude is worked out at altitude 0.
    const ProfileAod aod =
        ProfileAerosolDepth(dir_, file, sol.string(), StationOfDataFile(file).altitude.value_or(0));
    std::string text;
    for (const std::string& n : aod.notes)
        text += "Note: " + PrintableText(n) + "\n";
    // On error the text is the error followed by any notes, and no picture is made.
    if (!aod.error.empty()) {
        out.aodText = PrintableText(aod.error) + "\n" + text;
        return;
    }
    const std::string name = PrintableText(chosen);
    out.aodText = "Aerosol optical depth of " + name + " with " + PrintableText(sol.filename().string()) +
                  ", V0 from the Langley history\n" + text + AodSummary(aod.result);
    // A result with no rows gets a summary but no picture, so aodSvg stays empty.
    if (!aod.result.rows.empty())
        out.aodSvg = AodSvg(aod.result, "Aerosol optical depth of " + name);
}

} // namespace

bool ProfileChecksPage::WorkOut(const std::string& dir_, bool all, const std::string& chosenAod, Outcome& out,
                                const std::atomic<bool>& cancel,
                                const std::function<void(int, int)>& progress, const Outcome* previous) {
    namespace fs = std::filesystem;
    // Counts every call, including calls that end cancelled.
    ++workCount;
    out.all = all;
    std::string chosen = chosenAod;
    if (all) {
        // Steps: each data file to read, the trend, the optical depth.
        int steps = 3;
        // Until the completeness pass reports, the bar assumes three steps. Its callback then sets
        // the count to files read plus two, one for the trend and one for the optical depth: with
        // 40 files there are 42 steps, and the trend ends at 41 of 42.
        bool filesRead = false;
        progress(0, steps);
        // The profile is named after the folder that holds dir_.
        const std::string name = PrintableText(fs::path(dir_).parent_path().filename().string());
        const CompletenessResult data = AnalyseCompletenessCached(
            dir_, {}, (fs::path(dir_) / kSeriesCacheName).string(), &cancel, [&](int done, int total) {
                steps = total + 2;
                filesRead = true;
                progress(done, steps);
            });
        // A cancel during the completeness pass stops before the trend or the optical depth is
        // worked out.
        if (cancel)
            return false;
        out.completenessText = lumlog::CompletenessText(data, "Completeness of " + name);
        out.calendarSvg = CompletenessSvg(data, "Completeness of " + name);
        // When the completeness pass never reported, the bar is still moved past its first step.
        if (!filesRead)
            progress(1, steps);

        std::string text;
        // An error from updating the history replaces reading it; notes from the update are kept
        // either way.
        const HistoryUpdate u = EnsureLangleyHistory(dir_);
        for (const std::string& n : u.notes)
            text += "Note: " + n + "\n";
        std::vector<LangleyPoint> lines;
        std::string why =
            u.error.empty() ? ReadLangleyHistory(dir_ + "/" + kLangleyHistoryName, lines) : u.error;
        const TrendOptions options = ReadTrendOptions(dir_);
        const std::vector<int32_t> days = DaysWithData(data);
        const TrendResult r = AnalyseTrend(lines, options, {days.begin(), days.end()}, ChannelNamesOf(dir_));
        if (!why.empty())
            text += "The Langley history cannot be read: " + why + "\n";
        text += lumlog::TrendText(r, options, true);
        out.trendText = std::move(text);
        out.trendSvg = TrendSvg(r, options, "Calibration trend of " + name);
        // Checked again after the trend, before the file list and the optical depth are worked
        // out.
        if (cancel)
            return false;
        progress(steps - 1, steps);

        // The data files, keeping the chosen one, else the newest.
        std::vector<std::pair<std::string, fs::file_time_type>> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_, ec)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::error_code ec2;
            if ((ext == ".xmd" || ext == ".mtm") && e.is_regular_file(ec2))
                files.emplace_back(e.path().filename().string(), e.last_write_time(ec2));
        }
        // Sorted by name, so the list and the index stored in the cache follow name order.
        std::sort(files.begin(), files.end());
        // The chosen file is kept by its name. If it is gone, the file with the latest write time
        // is taken instead, and on a tie the later name wins because of >=.
        int newest = -1;
        for (size_t i = 0; i < files.size(); ++i) {
            out.aodFiles.push_back(files[i].first);
            if (files[i].first == chosenAod)
                out.aodChosen = static_cast<int>(i);
            if (newest < 0 || files[i].second >= files[static_cast<size_t>(newest)].second)
                newest = static_cast<int>(i);
        }
        if (out.aodChosen < 0)
            out.aodChosen = newest;
        chosen = out.aodChosen < 0 ? "" : out.aodFiles[static_cast<size_t>(out.aodChosen)];
    } else {
        // An optical-depth-only run counts as one step and works on the file the caller passed.
        progress(0, 1);
    }
    WorkOutAod(dir_, chosen, out, previous);
    // A cancel during the optical depth still returns false, so that outcome is not handed over.
    return !cancel;
}

} // namespace lumlog::app
