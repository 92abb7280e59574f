/*
 * Makes the products of a data file and keeps them in the cache folder. Get builds the cache name
 * from digests of the product's kind, its data file and its inputs' stamps, and returns a file
 * already there; otherwise it takes the engine lock, looks again and calls Make. Make decodes the
 * data file through decoded_, writes the table, netCDF file or SVG day plot under a temporary
 * name, renames it into place, then deletes the older versions of the same product. A failure
 * returns an empty path and sets why to a text stripped of disk paths.
 */
#include "web/Products.h"

#include "base/DataHeader.h"
#include "base/DateTime.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "engine/Solvane.h"
#include "netcdf/CfNetcdf.h"
#include "solar/Canvas.h"
#include "solar/SolarPlots.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog::web {
namespace {

// "17:00" for a second of the day.
std::string HourText(int64_t second) {
    char buf[8];
    // The hour wraps at 24, so the end of a record reaching midnight (second 86400) shows as
    // "00:00"; 61200 gives "17:00".
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(second / 3600 % 24),
                  static_cast<int>(second % 3600 / 60));
    return buf;
}

namespace fs = std::filesystem;

// Path, size, modification time to the nanosecond and inode, so a file replaced by another of
// equal size and time still changes the stamp; "-" stands for no file and ":missing" for one that
// cannot be stat'ed.
std::string Stamp(const std::string& path) {
    if (path.empty())
        return "-";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return path + ":missing";
    return path + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

const char* Extension(ProductKind kind) {
    switch (kind) {
    case ProductKind::Table: return ".txt";
    case ProductKind::Netcdf: return ".nc";
    case ProductKind::Plot: return ".svg";
    }
    return "";
}

const char* What(ProductKind kind) {
    switch (kind) {
    case ProductKind::Table: return "calibrated table";
    case ProductKind::Netcdf: return "netCDF file";
    case ProductKind::Plot: return "day plot";
    }
    return "";
}

// Drops leading spaces only; text of spaces alone gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t at = text.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : text.substr(at);
}

// Only a regular file counts, so a directory at the cache path is never served as a product.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// An empty folder is returned unchanged because find("") would match at every position. The search
// resumes after the inserted replacement, so a replacement containing folder is not replaced
// again: folder "/n/p", replacement "." turns "/n/p/x" into "./x".
std::string WithoutPath(std::string text, const std::string& folder, const std::string& replacement) {
    if (folder.empty())
        return text;
    for (size_t at = text.find(folder); at != std::string::npos;
         at = text.find(folder, at + replacement.size()))
        text.replace(at, folder.size(), replacement);
    return text;
}

std::string Products::Get(ProductKind kind, const ProductInputs& in, std::string& why) {
    // The key: the kind and every input as it is now. The table and the netCDF file depend on the
    // Calibration Info, the plot does not.
    const std::string inputs =
        std::string(Extension(kind)) + "\n" + Stamp(in.dataFile) + "\n" + Stamp(in.solFile) + "\n" +
        (kind == ProductKind::Plot ? std::to_string(in.plotDay) + "/" + std::to_string(in.plotChannel)
                                   : Stamp(in.calFile));
    // The name: the product of which file (and which plot) it is, then the version of its inputs.
    const std::string family = Sha256Hex(std::string(Extension(kind)) + "\n" + in.dataFile +
                                         (kind == ProductKind::Plot ? "\n" + std::to_string(in.plotDay) +
                                                                          "/" + std::to_string(in.plotChannel)
                                                                    : std::string()))
                                   .substr(0, 16);
    // The name is always 16 hex digits, '-', 16 hex digits and the extension; Make's cleanup
    // relies on that fixed length and on the family before the '-'.
    const std::string path =
        cacheDir_ + "/" + family + "-" + Sha256Hex(inputs).substr(0, 16) + Extension(kind);
    // The check before the lock lets a product already cached be served while another request is
    // making something.
    if (Exists(path))
        return path;
    std::lock_guard<std::mutex> lock(engineMutex_);
    // Made meanwhile by the request this one waited for.
    if (Exists(path))
        return path;
    return Make(kind, in, path, why);
}

std::string Products::Make(ProductKind kind, const ProductInputs& in, const std::string& path,
                           std::string& why) {
    const std::string fileName = fs::path(in.dataFile).filename().string();
    const std::string shownFile = PrintableText(fileName);
    // The folder with its '/' goes first, so "/n/p/a.xmd" becomes "a.xmd"; only a bare folder left
    // over becomes "."; then the cache folder is removed.
    const auto fail = [&](const std::string& reason) {
        std::string r = WithoutPath(reason, in.folder + "/", "");
        r = WithoutPath(r, in.folder, ".");
        r = WithoutPath(r, cacheDir_ + "/", "");
        why = std::string("The ") + What(kind) + " of " + shownFile + " cannot be made: " + PrintableText(r);
        return std::string();
    };
    if (kind != ProductKind::Plot && in.calFile.empty())
        return fail("the profile has no Calibration Info file (.cal).");
    std::error_code ec;
    // An error here is ignored: a cache folder that cannot be made shows up as a failed write or
    // rename below.
    fs::create_directories(cacheDir_, ec);
    // The Calibration Info is not in the key, so the table, netCDF file and plots of one data file
    // share the same decoded engine, and calibration runs again for each product.
    const std::string key = Stamp(in.dataFile) + "\n" + Stamp(in.solFile);
    std::string loadWhy;
    TSolvane* engine = decoded_.Get(
        key,
        [&](std::string& w) -> std::unique_ptr<TSolvane> {
            auto e = std::make_unique<TSolvane>();
            // The folder's data lock is held only while the data file is unpacked and is released
            // before the Solar Info runs.
            std::unique_lock<std::mutex> data(DataLockMutex(in.folder));
            if (e->Unpack(nullptr, in.dataFile, 5) != 0) {
                w = e->LastError();
                return nullptr;
            }
            data.unlock();
            if (!in.solFile.empty()) {
                bool langley = false;
                if (e->RunSolarInfo(nullptr, in.solFile, langley) != 0) {
                    w = e->LastError();
                    return nullptr;
                }
            }
            return e;
        },
        loadWhy);
    if (!engine)
        return fail(loadWhy);
    // The process id and a counter make the temporary unique; the counter is raised under
    // engineMutex_, which Get holds around Make.
    const std::string temporary =
        path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++temporaries_);
    OutputOptions o;
    o.Delimiter = '\t';
    o.IncludeNight = true;
    std::string error;
    if (kind == ProductKind::Table) {
        if (engine->RunCalibration(nullptr, in.calFile, o, temporary) != 0)
            error = engine->LastError();
    } else if (kind == ProductKind::Netcdf) {
        if (engine->RunCalibrationToMemory(nullptr, in.calFile, o) != 0) {
            error = engine->LastError();
        } else {
            std::vector<std::string> names, units;
            for (int i = 0; i < engine->OutputColumnCount(); ++i) {
                names.push_back(engine->OutputColumnName(i));
                units.push_back(engine->OutputColumnUnit(i));
            }
            CfTable t;
            CalibratedColumns(engine->CalibBuffer(), engine->OutputRows(), names, units, t);
            const DataHeader& h = engine->Header();
            t.title = "Calibrated data of " + fileName;
            DescribeStation(t, h.UnitId, h.HeadId, h.Latitude, h.Longitude, in.site, in.logger,
                            in.altitudeMetres, "lumlogw");
            if (!in.solFile.empty())
                t.inputs.push_back({"Solar Info file", in.solFile});
            t.inputs.push_back({"Calibration Info file", in.calFile});
            t.dataFiles = {fileName};
            t.processed = IsoUtcNow();
            t.history =
                "lumlogw " + t.version + ": calibrated " + fileName + " with " +
                fs::path(in.calFile).filename().string() +
                (in.solFile.empty() ? std::string() : " and " + fs::path(in.solFile).filename().string());
            error = WriteCfNetcdf(t, temporary);
        }
    } else {
        // Local days: the record seconds are shifted by the time zone from the longitude and
        // floor-divided into days. With FirstSecond 3600 and a zone of +2 h, s0 is -3600, so the
        // first local day is FirstDay - 1.
        const DataHeader& h = engine->Header();
        if (engine->RecordCount() < 1 || h.RecordInterval <= 0) {
            error = "the file holds no records to plot";
        } else {
            // The last local day of the file, as the plots count days.
            const int64_t tz = TimeZoneHours(h.Longitude);
            const int64_t s =
                h.FirstSecond + int64_t{engine->RecordCount() - 1} * h.RecordInterval - tz * 3600;
            const int64_t last = h.FirstDay + (s >= 0 ? s / 86400 : -((-s + 86399) / 86400));
            const int64_t s0 = h.FirstSecond - tz * 3600;
            const int64_t first = h.FirstDay + (s0 >= 0 ? s0 / 86400 : -((-s0 + 86399) / 86400));
            const SolarInfo* info = engine->CurrentSolarInfo();
            const int channels = info ? info->ChannelCount : 0;
            const int channel = in.plotChannel > 0 ? in.plotChannel : channels >= 2 ? 2 : 1;
            // Without a day asked for: the last local day the records cover whole (a file that ends
            // at UTC midnight ends within the local day west of Greenwich), else the last day,
            // said to be partial.
            const int64_t lastSecond = s >= 0 ? s % 86400 : (86400 - (-s) % 86400) % 86400;
            const int64_t firstSecond = s0 >= 0 ? s0 % 86400 : (86400 - (-s0) % 86400) % 86400;
            // The last day is whole when its last record plus one interval reaches midnight:
            // interval 60 and last second 86340 give 86400.
            const int64_t lastWhole = lastSecond + h.RecordInterval >= 86400 ? last : last - 1;
            // The first day is whole when its first record starts within one interval of midnight.
            const int64_t firstWhole = firstSecond < h.RecordInterval ? first : first + 1;
            // Partial only when no day was asked for and no day is whole: records from 06:00 to
            // 18:00 of one day give lastWhole = last - 1 and firstWhole = last + 1.
            const bool partial = in.plotDay <= 0 && lastWhole < firstWhole;
            const int64_t day = in.plotDay > 0 ? in.plotDay : partial ? last : lastWhole;
            if (day < first || day > last)
                return fail("the file holds the local days " +
                            Trimmed(DateText(static_cast<int32_t>(first))) + " to " +
                            Trimmed(DateText(static_cast<int32_t>(last))) + ".");
            // Without Solar Info channels is 0, so every plot is refused here.
            if (channel > channels)
                return fail("the Solar Info has channels 1 to " + std::to_string(channels) + ".");
            // The 24-pixel strip below the plot is added only for the partial-day caption.
            const int width = 1000, plotHeight = 700, margin = 10, caption = partial ? 24 : 0;
            SvgCanvas canvas(width, plotHeight + caption);
            engine->DrawSolarDayPlot(nullptr, canvas, true, 4, 20, channel, static_cast<int32_t>(day),
                                     width - 2 * margin, plotHeight - 2 * margin, margin, margin);
            if (partial) {
                canvas.SetColor({164, 22, 26});
                canvas.MoveTo(margin, plotHeight);
                canvas.TextOut("Partial day: the file holds no whole local day; its records end at " +
                               HourText(lastSecond + h.RecordInterval) + " local time.");
            }
            const std::string svg = canvas.Svg();
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
            out.close();
            // The stream's state covers both the write and the close.
            if (!out)
                error = "cannot write into the web cache";
        }
    }
    // The temporary lies in the cache folder itself, so rename replaces the target in one step on
    // the same file system.
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = "cannot write into the web cache";
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return fail(error);
    }
    // Counted under engineMutex_, like every call of Make.
    ++made_;
    // The versions made from the inputs as they were before go: a reader that has one open keeps
    // reading it.
    const std::string name = fs::path(path).filename().string();
    // The prefix is the family and its '-'; files with it, of the same length and extension and
    // not temporaries, are older versions of this product and are deleted.
    const std::string prefix = name.substr(0, name.find('-') + 1);
    std::error_code listing;
    // A listing error ends the cleanup silently; the product has been made either way.
    for (fs::directory_iterator it(cacheDir_, listing), end; !listing && it != end; it.increment(listing)) {
        const std::string other = it->path().filename().string();
        if (other != name && other.rfind(prefix, 0) == 0 && other.find(".part-") == std::string::npos &&
            other.size() == name.size() && EndsWith(other, Extension(kind)))
            ::unlink(it->path().c_str());
    }
    return path;
}

} // namespace lumlog::web
