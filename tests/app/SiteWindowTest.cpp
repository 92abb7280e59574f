// The site window: position entry in the three units with limits and hemispheres, the time zone and
// the host's offset text, the altitude unit, the longitude warning, Apply and Cancel against the
// site's file, the contact page's mail tests, and the local-noon page (Create with its year check,
// Delete, Today, the calendar).
#include "AppTestSupport.h"

#include "app/kit/ContactPage.h"
#include "app/ui/site/SiteWindow.h"
#include "app/ui/wizard/WizardDialog.h"
#include "model/EditorRules.h"
#include "model/LocalNoonReports.h"
#include "attendant/Mail.h"
#include "model/Network.h"
#include "support/SmtpSink.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

const char* const kLongitudeWarning =
    "Due to the Longitude change, the Local Noon Reports are invalid for this Site.\r\n\r\n"
    "You must delete all Local Noon Reports for this Site.  Deleting the current year's Local Noon "
    "Report will cause it to be automatically recreated with the new Longitude setting.";

// A network with the site "Boulder" at 40.0125 N 105.25083 W, 5430 feet, on the host's time zone.
struct SiteNet {
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    KSite* site = nullptr;
    ScriptedDialogsScope scope;
    SiteNet() {
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        site = net.Sites->Add("Boulder");
        site->Latitude = 40.0125f;
        site->Longitude = 105.25083f;
        site->Altitude = 5430;
        site->AltitudeUnit = 0;
        site->TimeZoneIndex = -1;
        site->TimeZoneOffset = 60;
        site->DaylightHours = 12;
        site->Update();
    }
    ScriptedDialogs& dialogs() { return scope.dialogs; }
    std::unique_ptr<KSite> Stored() const {
        auto s = std::make_unique<KSite>(site->Collection());
        s->Name = site->Name;
        s->Edit();
        return s;
    }
};

void Type(AngleEditor* e, const char* d, const char* m, const char* s) {
    e->DegreesEdit()->setText(d);
    e->MinutesEdit()->setText(m);
    e->SecondsEdit()->setText(s);
    emit e->DegreesEdit()->textEdited(d);
}

} // namespace

// Typed positions in each unit, with the hemispheres stored as the sign (South and East negative)
// and values above the limits refused with the limit text and set to the limit.
TEST(SiteWindow, PositionEntryInEachUnitWithHemispheresAndLimits) {
    struct Case {
        int unit;
        const char *latD, *latM, *latS;
        bool south;
        const char *lonD, *lonM, *lonS;
        bool east;
        double latitude, longitude;
        const char* message;
        const char* latShown; // the latitude's degree field afterwards
    };
    const Case cases[] = {
        {2, "40", "30", "36", false, "105", "15", "0", true, 40.51, -105.25, "", "40"},
        {0, "95", "", "", false, "105.25", "", "", false, 90, 105.25,
         "Latitude must be less than or equal to 90°.", "90.000"},
        {1, "12", "30", "", true, "181", "0", "", false, -12.5, 180,
         "Longitude must be less than or equal to 180°.", "12"},
        {0, "0.5", "", "", true, "0.25", "", "", true, -0.5, -0.25, "", "0.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latD);
        SiteNet n;
        SiteWindow w(*n.site);
        w.UnitBox()->setCurrentIndex(c.unit);
        Type(w.LatitudeEditor(), c.latD, c.latM, c.latS);
        (c.south ? w.LatitudeEditor()->NegativeChoice() : w.LatitudeEditor()->PositiveChoice())
            ->setChecked(true);
        Type(w.LongitudeEditor(), c.lonD, c.lonM, c.lonS);
        (c.east ? w.LongitudeEditor()->NegativeChoice() : w.LongitudeEditor()->PositiveChoice())
            ->setChecked(true);
        n.dialogs().AnswerButton(BoxButton::Ok); // the limit text, if any
        ASSERT_TRUE(w.Apply());
        const auto stored = n.Stored();
        EXPECT_NEAR(stored->Latitude, c.latitude, 1e-5);
        EXPECT_NEAR(stored->Longitude, c.longitude, 1e-5);
        EXPECT_EQ(stored->LatLonUnit, c.unit);
        QStringList texts = n.dialogs().Texts();
        texts.removeAll(kLongitudeWarning);
        EXPECT_EQ(texts, *c.message ? QStringList{c.message} : QStringList{});
        EXPECT_EQ(w.LatitudeEditor()->DegreesEdit()->text(), c.latShown);
        w.Cancel();

        // Opened again: absolute values, the hemispheres chosen from the signs.
        SiteWindow again(*n.site);
        EXPECT_EQ(again.UnitBox()->currentIndex(), c.unit);
        EXPECT_EQ(again.LatitudeEditor()->NegativeChoice()->isChecked(), c.south);
        EXPECT_EQ(again.LongitudeEditor()->NegativeChoice()->isChecked(), c.east);
        EXPECT_FALSE(again.LatitudeEditor()->DegreesEdit()->text().startsWith('-'));
        again.Cancel();
    }
}

// The fields round what they show: a position the user did not touch is stored as it was, through
// unit changes too, and gives no warning. A changed longitude warns and is stored all the same.
TEST(SiteWindow, UntouchedPositionKeepsItsPrecisionAndALongitudeChangeWarns) {
    SiteNet n;
    SiteWindow w(*n.site);
    EXPECT_EQ(w.LongitudeEditor()->DegreesEdit()->text(), "105.251");
    w.UnitBox()->setCurrentIndex(1);
    w.UnitBox()->setCurrentIndex(0);
    w.DaylightBox()->setValue(10);
    ASSERT_TRUE(w.Apply());
    EXPECT_TRUE(n.dialogs().Texts().isEmpty()) << n.dialogs().Texts().join('|').toStdString();
    EXPECT_FLOAT_EQ(n.Stored()->Longitude, 105.25083f);
    EXPECT_FLOAT_EQ(n.Stored()->Latitude, 40.0125f);
    EXPECT_EQ(n.Stored()->DaylightHours, 10);

    Type(w.LongitudeEditor(), "105.3", "", "");
    n.dialogs().AnswerButton(BoxButton::Ok);
    ASSERT_TRUE(w.Apply());
    EXPECT_EQ(n.dialogs().Texts(), QStringList{kLongitudeWarning});
    EXPECT_FLOAT_EQ(n.Stored()->Longitude, 105.3f);
    w.Cancel();
}

// "Other" stores the list index and the offset read from the item; "Host Computer" stores -1 and
// keeps the stored offset; choosing "Other" with nothing chosen chooses the first item.
TEST(SiteWindow, TimeZoneChoiceStoresIndexAndOffset) {
    SiteNet n;
    SiteWindow w(*n.site);
    EXPECT_TRUE(w.HostZoneChoice()->isChecked());
    EXPECT_EQ(w.ZoneBox()->count(), 52);
    EXPECT_EQ(w.ZoneBox()->currentIndex(), -1);
    w.OtherZoneChoice()->setChecked(true);
    EXPECT_EQ(w.ZoneBox()->currentIndex(), 0);

    struct Case {
        const char* item;
        int offset;
    };
    for (const Case& c : {Case{"(UTC-03:30) Newfoundland", -210}, Case{"(UTC) Monrovia, Casablanca", 0},
                          Case{"(UTC+05:30) Bombay, Calcutta, Madras, New Delhi, Colombo", 330}}) {
        SCOPED_TRACE(c.item);
        const int index = w.ZoneBox()->findText(c.item);
        ASSERT_GE(index, 0);
        w.ZoneBox()->setCurrentIndex(index);
        ASSERT_TRUE(w.Apply());
        EXPECT_EQ(n.Stored()->TimeZoneIndex, index);
        EXPECT_EQ(n.Stored()->TimeZoneOffset, c.offset);
    }
    w.HostZoneChoice()->setChecked(true);
    ASSERT_TRUE(w.Apply());
    EXPECT_EQ(n.Stored()->TimeZoneIndex, -1);
    EXPECT_EQ(n.Stored()->TimeZoneOffset, 330);
    w.Cancel();
}

TEST(SiteWindow, HostComputerShowsTheHostsCurrentOffset) {
    SiteNet n;
    for (auto [minutes, text] :
         {std::pair{-210, "(UTC -03:30)"}, std::pair{330, "(UTC +05:30)"}, std::pair{0, "(UTC +00:00)"}}) {
        SiteWindow w(*n.site, nullptr, HostFacts{.utcOffsetMinutes = minutes});
        EXPECT_EQ(w.HostOffsetLabel()->text(), text);
        w.Cancel();
    }
}

// Choosing the other unit converts the shown altitude at once; Apply stores it in that unit, and
// Cancel leaves the file as it was.
TEST(SiteWindow, AltitudeUnitConvertsTheShownValue) {
    SiteNet n;
    SiteWindow w(*n.site);
    EXPECT_TRUE(w.FeetChoice()->isChecked());
    EXPECT_DOUBLE_EQ(w.AltitudeBox()->value(), 5430.0);
    w.MetersChoice()->setChecked(true);
    EXPECT_NEAR(w.AltitudeBox()->value(), 1655.06, 0.005);
    EXPECT_TRUE(w.ApplyButton()->isEnabled());
    ASSERT_TRUE(w.Apply());
    EXPECT_EQ(n.Stored()->AltitudeUnit, 1);
    EXPECT_NEAR(n.Stored()->Altitude, 1655.06, 0.005);

    w.FeetChoice()->setChecked(true);
    EXPECT_NEAR(w.AltitudeBox()->value(), 5430.0, 0.02);
    w.Cancel();
    EXPECT_EQ(n.Stored()->AltitudeUnit, 1);
    EXPECT_EQ(n.site->AltitudeUnit, 1); // the object as stored again
}

// Apply copies every field into the site's file; Cancel stores nothing and puts the object back.
// Typing on the contact page marks the window changed; its eight fields are stored and shown again.
TEST(SiteWindow, ApplyStoresToTheSiteFileAndCancelDoesNot) {
    struct ContactCase {
        QLineEdit* (ContactPage::*edit)() const;
        std::string KSite::*member;
        const char* text;
    };
    const ContactCase contact[] = {
        {&ContactPage::TechContactEdit, &KSite::TechContact, "Ann Field"},
        {&ContactPage::PhoneEdit, &KSite::Phone, "303 555 0100"},
        {&ContactPage::FaxEdit, &KSite::Fax, "303 555 0101"},
        {&ContactPage::ProfileEdit, &KSite::MAPIProfile, "Field Office"},
        {&ContactPage::EmailEdit, &KSite::Email, "ops@example.org; lab@example.org"},
        {&ContactPage::SenderEdit, &KSite::SMTPSender, "lumlog@example.org"},
        {&ContactPage::RecipientsEdit, &KSite::SMTPRecipients, "ops@example.org, lab@example.org"},
        {&ContactPage::ServerEdit, &KSite::SMTPServer, "mail.example.org"},
    };
    SiteNet n;
    {
        SiteWindow w(*n.site);
        EXPECT_EQ(w.windowTitle(), "Site " + QString::fromStdString(n.site->DisplayName()));
        EXPECT_FALSE(w.ApplyButton()->isEnabled());
        QTest::keyClicks(w.Contact()->TechContactEdit(), "Ann Field");
        EXPECT_TRUE(w.ApplyButton()->isEnabled());
        w.DaylightBox()->setValue(9);
        w.Contact()->ServerEdit()->setText("mail.example.org");
        w.NotesEdit()->setPlainText("roof access by ladder");
        w.CancelButton()->click();
    }
    EXPECT_EQ(n.Stored()->DaylightHours, 12);
    EXPECT_EQ(n.Stored()->TechContact, "");
    EXPECT_EQ(n.Stored()->SMTPServer, "");
    EXPECT_EQ(n.site->DaylightHours, 12);
    EXPECT_FALSE(std::filesystem::exists(n.site->Directory() + "notes.txt"));

    {
        SiteWindow w(*n.site);
        w.DaylightBox()->setValue(9);
        for (const ContactCase& c : contact)
            (w.Contact()->*c.edit)()->setText(QString(" ") + c.text + " ");
        w.NotesEdit()->setPlainText("roof access by ladder");
        ASSERT_TRUE(w.Apply());
        EXPECT_FALSE(w.ApplyButton()->isEnabled());
        const std::unique_ptr<KSite> stored = n.Stored();
        EXPECT_EQ(stored->DaylightHours, 9);
        for (const ContactCase& c : contact)
            EXPECT_EQ((*stored).*c.member, c.text);
        EXPECT_EQ(test::ReadFileText(n.site->Directory() + "notes.txt"), "roof access by ladder");
        EXPECT_TRUE(n.dialogs().Texts().isEmpty());
        w.Cancel();
    }
    SiteWindow again(*n.site);
    for (const ContactCase& c : contact)
        EXPECT_EQ((again.Contact()->*c.edit)()->text(), c.text);
    EXPECT_FALSE(again.ApplyButton()->isEnabled());
}

// The contact page's mail tests: the SMTP test delivers the test text to a real server, and the
// MAPI test without a recipient says so before asking for a subject.
TEST(SiteWindow, MailTestsOfTheContactPage) {
    SiteNet n;
    test::SmtpSink sink;
    ASSERT_TRUE(sink.Start()) << sink.Error();
    const MailTestRoutes saved = DesktopMailRoutes();
    DesktopMailRoutes().Smtp = [] { return std::make_unique<CurlSmtpRoute>(10, 60); };
    SiteWindow w(*n.site);
    ContactPage* c = w.Contact();
    c->SenderEdit()->setText("lumlog@example.org");
    c->RecipientsEdit()->setText("ops@example.org");
    c->ServerEdit()->setText(QString::fromStdString(sink.Server()));
    n.dialogs().AnswerText("Boulder mail check");
    c->SmtpTestButton()->click();
    DesktopMailRoutes() = saved;
    ASSERT_EQ(n.dialogs().AskedList().size(), 2u) << n.dialogs().Texts().join(" | ").toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[0].text, "Enter Subject:");
    EXPECT_EQ(n.dialogs().AskedList()[1].caption, w.windowTitle());
    EXPECT_EQ(n.dialogs().AskedList()[1].text, "SMTP Mail Sent.");
    const auto mails = sink.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Boulder mail check");
    EXPECT_EQ(mails[0].from, "lumlog@example.org");
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"ops@example.org"});
    EXPECT_NE(mails[0].body.find(kMailTestBody), std::string::npos) << mails[0].body;

    n.dialogs().Clear();
    c->ProfileEdit()->setText("Field Office");
    c->EmailEdit()->setText("  ");
    c->LocalTestButton()->click();
    ASSERT_EQ(n.dialogs().AskedList().size(), 1u) << n.dialogs().Texts().join(" | ").toStdString();
    EXPECT_EQ(n.dialogs().AskedList()[0].kind, "message");
    EXPECT_EQ(n.dialogs().AskedList()[0].text, "Unable to test mail without a recipient.");
    EXPECT_FALSE(w.ApplyButton()->isEnabled()); // the tests store nothing and change nothing
}

// Create refuses 1900 and makes 1901 with the generator's lines in the log (saved beside the
// report); Delete removes a report and goes to today, which makes the current year's report.
TEST(SiteWindow, LocalNoonCreateDeleteAndToday) {
    SiteNet n;
    SiteWindow w(*n.site);
    n.dialogs().AnswerText("1900");
    n.dialogs().AnswerButton(BoxButton::Ok);
    w.CreateButton()->click();
    EXPECT_EQ(n.dialogs().Texts(), (QStringList{"Enter the Year of the Local Noon Report",
                                                "Invalid Year \"1900\" (must be > 1900)"}));
    EXPECT_EQ(w.YearBox()->count(), 0);

    n.dialogs().Clear();
    n.dialogs().AnswerText("1901");
    w.CreateButton()->click();
    EXPECT_EQ(n.dialogs().Texts(), QStringList{"Enter the Year of the Local Noon Report"});
    EXPECT_FALSE(w.Generating());
    EXPECT_EQ(w.YearBox()->currentText(), "1901");
    EXPECT_TRUE(std::filesystem::exists(LocalNoonReportPath(*n.site, "1901")));
    const QString log = w.LogView()->toPlainText();
    EXPECT_TRUE(log.contains("Writing Solar Noon data starting on 1/1/1901.")) << log.toStdString();
    EXPECT_TRUE(log.contains("105.2508 degrees WEST")) << log.toStdString();
    EXPECT_TRUE(QString::fromStdString(test::ReadFileText(LocalNoonLogPath(*n.site, "1901")))
                    .contains("Solar Noon Data Ending on 12/31/1901."));
    // The table runs a few days into the next year: three columns of 123 days.
    EXPECT_EQ(w.Calendar()->EntryCount(), 369);
    EXPECT_FALSE(w.Calendar()->EntryText(QDate(1901, 7, 4)).isEmpty());
    EXPECT_TRUE(w.CalendarTitle()->text().startsWith("Time of Local Noon in UTC"));
    EXPECT_TRUE(w.ReportView()->toPlainText().contains("JAN-1901"));
    EXPECT_FALSE(w.ApplyButton()->isEnabled()); // reports are no edits of the site

    // A report that cannot be written: the error, the output view with the generator's reason, and
    // the log kept beside it.
    std::filesystem::create_directories(LocalNoonReportPath(*n.site, "1999") + "/held");
    n.dialogs().Clear();
    n.dialogs().AnswerText("1999");
    w.CreateButton()->click();
    EXPECT_EQ(n.dialogs().Texts(),
              (QStringList{"Enter the Year of the Local Noon Report",
                           "Error occurred while generating Local Noon Table.  For detail review log."}));
    EXPECT_EQ(w.NoonViews()->currentIndex(), 1);
    EXPECT_TRUE(w.LogView()->toPlainText().contains("ERROR: Unable to write local noon file"))
        << w.LogView()->toPlainText().toStdString();
    EXPECT_TRUE(QString::fromStdString(test::ReadFileText(LocalNoonLogPath(*n.site, "1999")))
                    .contains("ERROR: Unable to write local noon file"));
    std::filesystem::remove_all(LocalNoonReportPath(*n.site, "1999"));
    std::filesystem::remove(LocalNoonLogPath(*n.site, "1999"));
    w.YearBox()->setCurrentText("1901");

    n.dialogs().Clear();
    n.dialogs().AnswerButton(BoxButton::Yes);
    w.DeleteButton()->click();
    const QDate today = QDate::currentDate();
    const QString year = QString::number(today.year());
    ASSERT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_EQ(n.dialogs().Texts()[0], "Are you sure you want to delete \"" +
                                          QString::fromStdString(LocalNoonReportPath(*n.site, "1901")) +
                                          "\"? ");
    EXPECT_FALSE(std::filesystem::exists(LocalNoonReportPath(*n.site, "1901")));
    EXPECT_FALSE(std::filesystem::exists(LocalNoonLogPath(*n.site, "1901")));
    EXPECT_EQ(w.YearBox()->count(), 1);
    EXPECT_EQ(w.YearBox()->currentText(), year);
    EXPECT_EQ(w.Calendar()->selectedDate(), today);
    EXPECT_FALSE(w.Calendar()->EntryText(today).isEmpty());

    // Today with the report there selects it without generating it again.
    const auto written = std::filesystem::last_write_time(LocalNoonReportPath(*n.site, year.toStdString()));
    w.Calendar()->setSelectedDate(QDate(today.year(), 1, 1));
    w.TodayButton()->click();
    EXPECT_EQ(w.Calendar()->selectedDate(), today);
    EXPECT_EQ(std::filesystem::last_write_time(LocalNoonReportPath(*n.site, year.toStdString())), written);
    EXPECT_EQ(n.dialogs().Texts().size(), 1);
    w.Cancel();
}

// A report written elsewhere: its entries are shown on their days, a date that cannot be read is
// named in a warning, the title is the first line; the first visit of the page goes to today.
TEST(SiteWindow, CalendarShowsTheReportsEntries) {
    SiteNet n;
    test::WriteFileText(LocalNoonReportPath(*n.site, "2030"),
                        "Noon at the test site\r\n"
                        "\r\n"
                        " 1-JAN-2030\t12:01:00\t 1-MAY-2030\t11:57:00\t 1-SEP-2030\t12:00:00 (late)\r\n"
                        "31-FEB-2030\t12:02:00\r\n"
                        "2030-12-31\t12:03:00\r\n");
    SiteWindow w(*n.site);
    w.show();
    w.Pages()->setCurrentIndex(SiteWindow::LocalNoonPage);
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_EQ(w.YearBox()->currentText(), year); // made for today
    n.dialogs().Clear();

    n.dialogs().AnswerButton(BoxButton::Ok);
    w.YearBox()->setCurrentText("2030");
    EXPECT_EQ(n.dialogs().Texts(), QStringList{"Unable to recognize \"31-FEB-2030\""});
    EXPECT_EQ(w.CalendarTitle()->text(), "Noon at the test site");
    EXPECT_EQ(w.Calendar()->EntryCount(), 4);
    EXPECT_EQ(w.Calendar()->EntryText(QDate(2030, 1, 1)), "12:01:00");
    EXPECT_EQ(w.Calendar()->EntryText(QDate(2030, 5, 1)), "11:57:00");
    EXPECT_EQ(w.Calendar()->EntryText(QDate(2030, 9, 1)), "12:00:00 (late)");
    EXPECT_EQ(w.Calendar()->EntryText(QDate(2030, 12, 31)), "12:03:00");
    EXPECT_TRUE(w.Calendar()->EntryText(QDate(2030, 1, 2)).isEmpty());
    EXPECT_EQ(w.Calendar()->yearShown(), 2030);
    // The whole year at once: "Month" and the weekdays from Sunday, seven rows a month (a separator
    // and six weeks), every day of the year in its cell with its entry.
    const LocalNoonCalendarView& cal = *w.Calendar();
    ASSERT_EQ(cal.model()->rowCount(), 84);
    ASSERT_EQ(cal.model()->columnCount(), 8);
    EXPECT_EQ(cal.model()->headerData(0, Qt::Horizontal).toString(), "Month");
    EXPECT_EQ(cal.model()->headerData(1, Qt::Horizontal).toString(), "Sun");
    EXPECT_EQ(cal.model()->headerData(7, Qt::Horizontal).toString(), "Sat");
    EXPECT_EQ(cal.model()->index(1, 0).data().toString(), "Jan");
    EXPECT_EQ(cal.model()->index(78, 0).data().toString(), "Dec");
    EXPECT_EQ(cal.IndexOf(QDate(2030, 9, 1)), cal.model()->index(57, 1)); // a Sunday
    EXPECT_EQ(cal.IndexOf(QDate(2030, 1, 1)), cal.model()->index(1, 3));  // a Tuesday
    EXPECT_EQ(cal.model()->index(57, 1).data().toString(), "12:00:00 (late)");
    EXPECT_EQ(cal.IndexOf(QDate(2030, 12, 31)).data().toString(), "12:03:00");
    for (QDate d(2030, 1, 1); d.year() == 2030; d = d.addDays(1)) {
        const QModelIndex at = cal.IndexOf(d);
        ASSERT_EQ(cal.DateAt(at.row(), at.column()), d);
    }
    EXPECT_FALSE(cal.DateAt(0, 1).isValid()); // a separator
    EXPECT_FALSE(cal.DateAt(1, 1).isValid()); // before 1 January
    EXPECT_FALSE(w.Calendar()->grab().isNull());
    w.Cancel();
}
