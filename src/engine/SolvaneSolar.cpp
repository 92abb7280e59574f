// The engine's Solar Info, Langley and plot operations and the channel queries.
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "engine/Solvane.h"
#include "solar/AngleCorrection.h"
#include "solar/Canvas.h"
#include "solar/Langley.h"
#include "solar/SolarInfoParse.h"
#include "solar/SolarPlots.h"

#include <cstdio>

namespace lumlog {

namespace {
const char* const kCRLF = "\r\n";

// Formats the low 16 bits in upper-case hex, padded with spaces to width 4, not zeros: 300 gives "
// 12C" and -1 gives "FFFF".
std::string Hex4(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4X", static_cast<unsigned>(v) & 0xFFFFu);
    return buf;
}
} // namespace

// The parsed Solar Info becomes current only if it parses, passes validSC and is applied to the
// table. Every failure puts the previous w.Current back, except an invalid file on non-multifilter
// data, which installs the default and still returns -1.
int16_t TSolvane::RunSolarInfo(NotificationSink* sink, const std::string& name, bool& langleyEnabled) {
    bool enabled = false;
    int32_t r = RunProtocol(sink, [&]() {
        CheckName(name);
        CoreLog("Solar Info File: " + name);
        WorkArea& w = TheWorkArea();
        // With no Unpack done, input_ is empty and n stays 0, so the caller gets the read-error
        // text.
        int32_t n = input_ ? ReadBlockFile(name, input_.get(), inputCapacity_) : 0;
        if (n < 1) {
            const std::string why = NotRegularFileText(name);
            throw ESolvaneIO("Problem reading Solar Info file.  Try another Solar Info file." +
                             (why.empty() ? std::string() : " (" + why + ")"));
        }
        // Kept so that each failure can put back the Solar Info that was current before this call.
        SolarInfo* remembered = w.Current;
        std::string m;
        std::unique_ptr<SolarInfo> fresh = ParseSolarInfo(input_.get(), n, m);
        if (!m.empty() || !fresh) {
            w.Current = remembered;
            throw ESolvaneSol("Unable to compile the Solar Info file (" + m + ")");
        }
        // w.Current must point at fresh before it is moved into parsed_. Each throw below resets
        // w.Current first, because fresh is destroyed as the lambda unwinds.
        w.Current = fresh.get();
        m = validSC(fresh.get(), w.Header);
        if (!m.empty()) {
            if (w.Header.HeadModel == kMultifilter) {
                w.Current = remembered;
                throw ESolvaneSol(
                    std::string("ERROR: Wrong Solar Info file for data ... default SIs cannot be used "
                                "with SHD data.  ") +
                    kCRLF + "Function validSC() returned " + m);
            }
            // The old parsed_ goes because the default store is now current. The warning is still
            // thrown, so the result is -1.
            DefaultSolarInfo(w.Header, w.DefaultStore);
            w.Current = &w.DefaultStore;
            parsed_.reset();
            throw ESolvaneSol(
                std::string("WARNING: Wrong Solar Info file for data ... default SI applied instead.  ") +
                kCRLF + "Function validSC() returned " + m);
        }
        ObservationTable table = Table();
        // With no unpacked table, ApplySolarInfo is skipped and c is set to
        // kApplyAlreadyCorrected. Any nonzero c restores the previous Solar Info and fails.
        int c = table.cells ? ApplySolarInfo(table, w.Header, *fresh) : kApplyAlreadyCorrected;
        if (c != 0) {
            w.Current = remembered;
            throw ESolvaneSol("ERROR: Apply Solar Info returned: " + std::to_string(c));
        }
        // Moving the unique_ptr keeps the object's address, so w.Current stays valid.
        parsed_ = std::move(fresh); // w.Current already points at it
        CoreLog("Note: Data is now scaled up by a factor of 4.");
        enabled = w.Header.HasShadowband;
        if (enabled)
            CoreLog("Data was angle corrected. Langley Analysis enabled.");
        CoreLog(std::string("Solar Info File processed successfully.") + kCRLF);
        // Runs after parsed_ is set, because UpdateKeyChannel can replace the current Solar Info
        // with the default and reset parsed_.
        UpdateKeyChannel();
        angleCorrected_ = true;
    });
    // enabled is set only on the worker after every step succeeded; r is checked as well so a
    // failed run never reports Langley as enabled.
    langleyEnabled = r == 0 && enabled;
    return static_cast<int16_t>(r);
}

int16_t TSolvane::RunLangleyReport(NotificationSink* sink, const std::string& name,
                                   const OutputOptions& options) {
    int32_t r = RunProtocol(sink, [&]() {
        CheckName(name);
        CoreLog("Langley Report File: " + name);
        WorkArea& w = TheWorkArea();
        // The minimum and maximum air mass, point fraction and sigma limit come from the caller's
        // options here.
        LangleyLimits limits{options.AirMassMin, options.AirMassMax, options.FractionPts, options.SigmaLimit};
        w.Options = EngineOptionsFrom(options);
        LangleyWork work;
        if (!work.Allocate())
            throw ESolvaneLangley("PROBLEM: Not enough memory available for Langley analysis.");
        if (!table_)
            throw ESolvaneLangley("AutoLangley Error: No data file has been unpacked.");
        const SolarInfo* current = w.Current;
        std::string report;
        // The report is collected in a text that grows as needed, so a long report is never cut
        // short nor written past a buffer; the engine's work buffer size only sets the minimum.
        std::string m = AutoLangley(Table(), w.Header, current, w.DefaultStore, limits, w.Options, work,
                                    inputCapacity_, report);
        // If AutoLangley fell back on the default store, the work area's current Solar Info is
        // switched to it, so that choice is copied back to this object.
        if (current == &w.DefaultStore)
            w.Current = &w.DefaultStore;
        if (!m.empty())
            throw ESolvaneLangley("AutoLangley Error: " + m);
        CoreLog("STATUS: Langley output data written.");
        // The whole report goes out in one write; the size is narrowed to int32_t for
        // WriteBlockFile.
        if (WriteBlockFile(name, report.data(), static_cast<int32_t>(report.size())) != 0)
            throw ESolvaneLangley("ERROR: File write error during Langley output.");
        CoreLog(std::string("Langley Report completed successfully.") + kCRLF);
    });
    return static_cast<int16_t>(r);
}

namespace {

// Draws the caption lines; returns the top of the plot rectangle.
int Captions(Canvas& c, const DataHeader& h, int unitId, int headId, bool withTitle, bool langley,
             int channel, const std::string& channelName, const std::string& keyText, bool corrected,
             int left, int top) {
    // Without a title no lines are drawn and the plot starts at top.
    if (!withTitle)
        return top;
    // Each caption line moves down by the height of "XXX" in the canvas font.
    const int lh = c.TextHeight("XXX");
    int y = top;
    auto line = [&](const std::string& text) {
        c.MoveTo(left, y);
        c.TextOut(text);
        y += lh;
    };
    (void)h;
    c.SetColor(kBlack);
    // Unit id 300 gives "Board ID: 300 ($ 12C)", because Hex4 pads with spaces.
    line("Board ID: " + std::to_string(unitId) + " ($" + Hex4(unitId) +
         ") Head ID: " + std::to_string(headId) + " ($" + Hex4(headId) + ")" +
         (langley ? " Langley Analysis Plot" : " Solar Day Plot"));
    line("Channel ID: " + std::to_string(channel) + " (" + channelName + ") " + keyText);
    if (langley)
        line("Symbols: PLUS = Point was kept, BOX = Point was thrown away.");
    c.SetColor(kRed);
    if (corrected)
        line(langley ? "Data is Cosine Angle Corrected."
                     : "Data is Cosine Angle Corrected and Scaled up by a Factor of 4.");
    else
        line(langley ? "CAUTION: Data is NOT Cosine Angle Corrected!"
                     : "CAUTION: Data is NOT Cosine Angle Corrected, Units are in Raw ADC Counts!");
    c.SetColor(kBlack);
    return y; // the plot's margin starts below the last caption line
}

} // namespace

void TSolvane::DrawSolarDayPlot(NotificationSink* sink, Canvas& canvas, bool withTitle, double fromHour,
                                double toHour, int channel, int32_t dayNumber, int width, int height,
                                int left, int top) {
    // The protocol swaps the state in and out; the drawing then runs on the calling thread
    // over this object's state, which is what the work area held.
    RunProtocol(sink, []() {});
    // These reads happen after RunProtocol has copied the state back into this object.
    const SolarInfo* info = solarInfo_;
    int direct = -1, diffuse = -1, total = -1;
    // Channels are indexed from 1 up to ChannelCount, capped at 64. An out-of-range channel leaves
    // all three columns at -1 for SolarDayPlot.
    if (info && channel >= 1 && channel <= info->ChannelCount && channel <= 64) {
        direct = info->Channels[channel].DirectColumn;
        diffuse = info->Channels[channel].DiffuseColumn;
        total = info->Channels[channel].TotalColumn;
    }
    int plotTop = Captions(canvas, header_, unitId_, headId_, withTitle, false, channel, ChannelName(channel),
                           keyChannelText_, angleCorrected_, left, top);
    ObservationTable t = Table();
    // With no table, the plot gets zero rows and draws no data.
    if (!t.cells)
        t.rows = 0;
    // The captions' height comes off the plot height: with top 10 and three 15-pixel lines,
    // plotTop is 55 and a height of 400 becomes 355.
    SolarDayPlot(canvas, t, header_, dayNumber, direct, diffuse, total, fromHour, toHour, left, plotTop,
                 width, height - (plotTop - top));
}

void TSolvane::DrawLangleyPlot(NotificationSink* sink, Canvas& canvas, bool withTitle, double airMassMax,
                               double airMassMin, bool morning, int channel, int32_t dayNumber, int width,
                               int height, int left, int top) {
    RunProtocol(sink, []() {});
    auto message = [&](const std::string& text) {
        canvas.SetColor(kBlack);
        canvas.MoveTo(left, top);
        canvas.TextOut(text);
    };
    // Each refusal below draws a single message at (left, top) and returns without captions or
    // plot.
    if (!angleCorrected_) {
        message("Solar Angle Correction is required before viewing Langley Plot.");
        return;
    }
    const SolarInfo* info = solarInfo_;
    const bool valid = info && channel >= 1 && channel <= info->ChannelCount && channel <= 64;
    const std::string n = std::to_string(channel);
    // valid is tested first, so Channels is indexed only for a channel in range. The direct column
    // must also lie inside the table's data columns.
    if (!valid || info->Channels[channel].DirectColumn < 0 || !table_ ||
        info->Channels[channel].DirectColumn >= dataColumns_) {
        message("ERROR: Channel " + n + " does not have direct data.");
        return;
    }
    const int type = info->Channels[channel].Type;
    // A channel must not be broadband, kChanNoLang or kChanTableNL before a fit is drawn.
    if (type == kChanSirad) {
        message("ERROR: The broadband channel (" + n + ") does not permit Langley fitting.");
        return;
    }
    if (type == kChanNoLang || type == kChanTableNL) {
        message("ERROR: SOLAR INFO prohibits Langley fitting on Channel " + n + ".");
        return;
    }
    int plotTop = Captions(canvas, header_, unitId_, headId_, withTitle, true, channel, ChannelName(channel),
                           keyChannelText_, angleCorrected_, left, top);
    ObservationTable t = Table();
    // Unlike the Langley report, the plot uses fixed values 0.3 and 0.006 in place of the options'
    // FractionPts and SigmaLimit.
    LangleySetup setup{&t, &header_, info, LangleyLimits{airMassMin, airMassMax, 0.3, 0.006}};
    LangleyPlot(canvas, setup, channel, dayNumber, morning, left, plotTop, width, height - (plotTop - top));
}

// The upper bound is channelCount_, as cached by UpdateKeyChannel, not the current info's own
// ChannelCount.
std::string TSolvane::ChannelName(int i) const {
    if (!solarInfo_ || i < 1 || i > channelCount_ || i > 64)
        return {};
    return solarInfo_->Channels[i].Name;
}

namespace {
struct Entry {
    // -1 means no entry was found for the requested number.
    int column = -1;
    int channel = 0;
    int kind = 0; // 0 total, 1 diffuse, 2 direct
};

// Numbers the table columns from 1 across channels 1..min(ChannelCount, 64), taking each channel's
// total, diffuse and direct column in that order. Columns below 0 are skipped. Example: channel 1
// has total 0 and direct 2, and channel 2 has total 3; then k=2 gives column 2 (channel 1 direct)
// and k=3 gives column 3.
Entry FindEntry(const SolarInfo* info, int k) {
    Entry e;
    if (!info || k < 1)
        return e;
    int found = 0;
    for (int c = 1; c <= info->ChannelCount && c <= 64; ++c) {
        const SolarChannel& ch = info->Channels[c];
        const int cols[3] = {ch.TotalColumn, ch.DiffuseColumn, ch.DirectColumn};
        for (int kind = 0; kind < 3; ++kind) {
            if (cols[kind] < 0)
                continue;
            if (++found == k)
                return Entry{cols[kind], c, kind};
        }
    }
    return e;
}
} // namespace

// Returns -1 for k below 1 or past the last entry.
int TSolvane::ColumnEntry(int k) const { return FindEntry(solarInfo_, k).column; }

std::string TSolvane::ColumnEntryName(int k) const {
    Entry e = FindEntry(solarInfo_, k);
    // "-" marks a number with no entry.
    if (e.column < 0)
        return "-";
    static const char* const kWords[3] = {"Total", "Diffuse", "Direct"};
    std::string name = solarInfo_->Channels[e.channel].Name;
    // The kind word is added only when the channel name lacks it, so "UV Direct" stays as it is.
    // The result is then cut to 32 characters.
    if (name.find(kWords[e.kind]) == std::string::npos)
        name += std::string(" ") + kWords[e.kind];
    if (name.size() > 32)
        name.resize(32);
    return name;
}

} // namespace lumlog
