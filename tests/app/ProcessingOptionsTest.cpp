// "Output/Processing Options": air mass item matching, Defaults per tab, and OK in the processing
// window writing the profile's SolvaneOptions section.
#include "AppTestSupport.h"
#include "ProcessingTestSupport.h"

#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/processing/SolvaneOptionsDialog.h"
#include "processing/IniProfileSettings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;

namespace {
// Returns the id of the first checked button in g, or -1 when none is checked, so it compares
// directly with MatchAirMassItem's -1 for no item.
int Checked(QButtonGroup* g) {
    for (QAbstractButton* b : g->buttons())
        if (b->isChecked())
            return g->id(b);
    return -1;
}
} // namespace

TEST(ProcessingOptions, AirMassItemsMatchExactPairsOnly) {
    apptest::App();
    struct Case {
        double min, max;
        int item;
    };
    // Only the four exact pairs map to items 0 to 3; a max of 5.50001 instead of 5.5 already gives
    // -1, as does (1.5, 4).
    const Case cases[] = {{2, 6, 0}, {2, 5.5, 1}, {1, 3, 2}, {1, 2.5, 3}, {1.5, 4, -1}, {2, 5.50001, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(MatchAirMassItem(c.min, c.max), c.item) << c.min << " " << c.max;
        OutputOptions o;
        o.AirMassMin = c.min;
        o.AirMassMax = c.max;
        // A dialog opened on these options checks the matching item, or none when there is no
        // match.
        SolvaneOptionsDialog d(o);
        EXPECT_EQ(Checked(d.AirMassGroup()), c.item);
        // OK without a choice keeps the stored pair.
        EXPECT_EQ(d.Result().AirMassMin, c.min);
        EXPECT_EQ(d.Result().AirMassMax, c.max);
    }
    OutputOptions o;
    SolvaneOptionsDialog d(o);
    // On default options, clicking item 1 stores the pair 2 and 5.5, the same pair that case {2,
    // 5.5, 1} maps to.
    d.AirMassGroup()->button(1)->click();
    EXPECT_EQ(d.Result().AirMassMin, 2.0);
    EXPECT_EQ(d.Result().AirMassMax, 5.5);
    EXPECT_EQ(d.windowTitle(), "Output/Processing Options");
    EXPECT_EQ(d.Tabs()->tabText(0), "&Processing Options");
    EXPECT_EQ(d.Tabs()->tabText(1), "&Output Options");
}

TEST(ProcessingOptions, DefaultsResetOnlyTheVisibleTabAndFieldsKeepTheirLimits) {
    apptest::App();
    OutputOptions o;
    o.Delimiter = ',';
    o.SplitDay = o.PreserveColumns = true;
    o.CRLF = o.IncludeNight = o.IncludeCZA = false;
    o.AirMassMin = 1;
    o.AirMassMax = 3;
    o.FractionPts = 0.5;
    o.SigmaLimit = 0.01;
    SolvaneOptionsDialog d(o);
    EXPECT_EQ(d.Result().Delimiter, ',');

    // Defaults on tab 1, the output tab, bring back a tab delimiter, SplitDay and PreserveColumns
    // off, and CRLF, IncludeNight and IncludeCZA on. The air mass, FractionPts and SigmaLimit
    // values set above stay as they were.
    d.Tabs()->setCurrentIndex(1);
    d.ResetVisibleTab();
    OutputOptions r = d.Result();
    EXPECT_EQ(r.Delimiter, '\t');
    EXPECT_FALSE(r.SplitDay);
    EXPECT_FALSE(r.PreserveColumns);
    EXPECT_TRUE(r.CRLF && r.IncludeNight && r.IncludeCZA);
    EXPECT_EQ(r.AirMassMin, 1); // processing tab untouched
    EXPECT_EQ(r.FractionPts, 0.5);
    EXPECT_EQ(r.SigmaLimit, 0.01);

    d.Tabs()->setCurrentIndex(0);
    // Choosing delimiter button 2, a space, just before resetting tab 0 shows that this reset
    // leaves the output tab's choice in place.
    d.DelimiterGroup()->button(2)->click();
    d.ResetVisibleTab();
    r = d.Result();
    EXPECT_EQ(r.AirMassMin, 2);
    EXPECT_EQ(r.AirMassMax, 6);
    EXPECT_EQ(r.FractionPts, 0.3);
    EXPECT_EQ(r.SigmaLimit, 0.006);
    EXPECT_EQ(r.Delimiter, ' '); // output tab untouched

    // The spin boxes clamp their input: 5 becomes 1.0 for FractionPts, and 0.0001 becomes 0.003
    // for SigmaLimit.
    d.FractionPts()->setValue(5);
    d.SigmaLimit()->setValue(0.0001);
    EXPECT_EQ(d.Result().FractionPts, 1.0);
    EXPECT_EQ(d.Result().SigmaLimit, 0.003);
    EXPECT_EQ(d.FractionPts()->decimals(), 4);
}

TEST(ProcessingOptions, OkInTheWindowWritesTheSectionAndReloadsTheOptions) {
    apptest::App();
    apptest::ScriptedDialogsScope scope;
    apptest::ProfileDir p;
    // MemoryUnpackFactor=7 is a key the dialog does not edit, so the test can see that saving
    // keeps the rest of the section.
    apptest::WriteProfile(p, 1, true, "MemoryUnpackFactor=7\r\n");
    ProcessingWindow w;
    ASSERT_TRUE(w.Open(QString::fromStdString(p.DataFile())));
    w.ShowPage(ProcessingPage::RawData);
    bool shown = false;
    // The dialog runs modally, so its answers are scripted from a zero-delay timer. The timer
    // fires inside the modal loop once the first option button has opened the dialog. If no
    // SolvaneOptionsDialog is active at that point, shown stays false and the assert below fails.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<SolvaneOptionsDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        shown = true;
        // Item 3 gives air mass 1 to 2.5, and delimiter button 1 gives ',', as read back from the
        // file below.
        d->AirMassGroup()->button(3)->click();
        d->Tabs()->setCurrentIndex(1);
        d->DelimiterGroup()->button(1)->click();
        d->SplitDay()->setChecked(true);
        d->accept();
    });
    w.OptionButtons().first()->click();
    ASSERT_TRUE(shown);
    // A fresh IniProfileSettings reads the profile from disk, so these checks see what OK wrote.
    // The last check confirms that the window's controller took up the new delimiter as well.
    ProcessingOptions stored = IniProfileSettings().ReadOptions(p.path);
    EXPECT_EQ(stored.Output.AirMassMin, 1.0);
    EXPECT_EQ(stored.Output.AirMassMax, 2.5);
    EXPECT_EQ(stored.Output.Delimiter, ',');
    EXPECT_TRUE(stored.Output.SplitDay);
    EXPECT_EQ(stored.UnpackFactor, 7); // the rest of the section stays
    EXPECT_EQ(w.Controller().Options().Output.Delimiter, ',');

    // Cancel stores nothing.
    QTimer::singleShot(0, [&] {
        // This run unchecks SplitDay and then rejects, so the stored SplitDay stays true.
        if (auto* d = qobject_cast<SolvaneOptionsDialog*>(QApplication::activeModalWidget())) {
            d->SplitDay()->setChecked(false);
            d->reject();
        }
    });
    w.OptionButtons().first()->click();
    EXPECT_TRUE(IniProfileSettings().ReadOptions(p.path).Output.SplitDay);
}
