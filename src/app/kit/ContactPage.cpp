/*
 * Builds the contact page with its two mail tabs and runs the mail tests behind their buttons.
 * Each test checks its fields and asks for a subject. It then hands the send to SendAway, which
 * runs it on a worker thread while WaitProcessingEvents keeps the GUI thread's events flowing, and
 * finally reports the outcome in a box over the page's window. Routes come from the shared
 * DesktopMailRoutes factories, and the file-wide mailTestRunning flag stops a second test from
 * starting while one is sending. Show and Collect in the header move a network's or site's fields
 * through SetTexts and Text.
 */
#include "app/kit/ContactPage.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/EngineWait.h"
#include "app/kit/UserDialogs.h"
#include "attendant/Mail.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace lumlog::app {

// The fixed body of every test message; the subject is the only part the user types.
const char* const kMailTestBody = "Testing Mail functionality of the LUMLOG Manager.";

// A function-local static, so one set of factories lives for the whole program and can be replaced
// by assigning its members; each test calls a factory and gets a new route for that one send.
MailTestRoutes& DesktopMailRoutes() {
    static MailTestRoutes routes{[] { return std::make_unique<SendmailRoute>(); },
                                 [] { return std::make_unique<CurlSmtpRoute>(); }};
    return routes;
}

namespace {

// Set only on the GUI thread around a send. Events keep being processed while the mail goes out,
// so a second click on either Test button would re-enter the test functions; this flag makes them
// return at once.
bool mailTestRunning = false;

// Caption for the boxes: the title of the top-level window holding parent, or empty when there is
// no parent.
QString CaptionOf(QWidget* parent) { return parent ? parent->window()->windowTitle() : QString(); }

// Runs a blocking send on a thread of its own while the windows go on painting; returns its result.
template <class R, class F>
R SendAway(const QString& busyText, F send) {
    // Shows the busy indicator for as long as this scope lives, so it ends on every return path.
    BusyScope busy(busyText);
    // Value-initialised: if send throws, this stays the result (false for a bool), and the caller
    // reports the mail as not sent.
    R result{};
    std::atomic<bool> done{false};
    // The lambda captures result and done by reference; that holds only because worker is joined
    // below, before they go out of scope.
    std::thread worker([&] {
        try {
            result = send();
        } catch (const std::exception&) {
            // reported as a mail that was not sent
        }
        // Set after result is written, so the poll below never sees done before the result is in
        // place.
        done = true;
    });
    // Polls done every 20 ms while the GUI thread goes on processing events, and returns once the
    // worker has set it.
    WaitProcessingEvents([&] { return done.load(); }, 20);
    // The worker has already ended here, so the join does not wait; it is still needed before the
    // std::thread object is destroyed.
    worker.join();
    return result;
}

// Asks for the subject; false when the user cancelled.
bool AskSubject(QWidget* parent, std::string* subject) {
    QString text;
    // Cancelling the input box returns false; an accepted empty subject still counts as given.
    if (!Dialogs().InputText(parent, "Testing MAPI Email", "Enter Subject:", &text))
        return false;
    *subject = text.toStdString();
    return true;
}

} // namespace

// Checks the two sendmail locations in order and names the first one this process may execute; if
// neither is, the text says no local mail system is installed.
QString LocalMailSystemText() {
    for (const char* p : {"/usr/sbin/sendmail", "/usr/lib/sendmail"})
        if (::access(p, X_OK) == 0)
            return QString("Mail of the MAPI tab is handed to the local mail system through \"%1\".\r\n\r\n"
                           "This computer's mail system has no profiles: the profile name is only reported.")
                .arg(p);
    return "No local mail system (sendmail) is installed on this computer.\r\n\r\n"
           "Install a mail transfer agent to send mail this way, or use the SMTP tab.";
}

void RunLocalMailTest(QWidget* parent, const QString& profile, const QString& recipients) {
    if (mailTestRunning)
        return;
    const QString caption = CaptionOf(parent);
    if (recipients.trimmed().isEmpty()) {
        Dialogs().Error(parent, caption, "Unable to test mail without a recipient.");
        return;
    }
    std::string subject;
    if (!AskSubject(parent, &subject))
        return;
    // Raised only after the fields and the subject are settled, so a rejected or cancelled test
    // never leaves the flag set.
    mailTestRunning = true;
    // The parent can be destroyed while events are processed during the send; this pointer turns
    // null then, and no box is shown over it.
    QPointer<QWidget> guard(parent);
    std::unique_ptr<LocalMailRoute> route = DesktopMailRoutes().Local();
    // When the route is not available, the && below skips the send, sent is false, and the error
    // box adds a line saying so.
    const bool available = route->Available();
    const std::string p = profile.trimmed().toStdString();
    // The profile is trimmed; the recipients go to SplitRecipients untrimmed.
    const std::vector<std::string> to = SplitRecipients(recipients.toStdString());
    const bool sent = available && SendAway<bool>("Sending a test mail . . .",
                                                  [&] { return route->Send(p, to, subject, kMailTestBody); });
    // Cleared before any box is shown, so a new test can start as soon as this one reports.
    mailTestRunning = false;
    if (!guard)
        return; // the window went while the mail was handed over
    if (sent)
        Dialogs().Info(parent, caption, "MAPI Mail Sent.");
    else
        Dialogs().Error(parent, caption,
                        QString("MAPI Mail failed.  Check the profile and recipient address.") +
                            (available ? "" : "\r\n\r\nMAPI services are not available on this system"));
}

void RunSmtpMailTest(QWidget* parent, const QString& sender, const QString& recipients,
                     const QString& server) {
    if (mailTestRunning)
        return;
    const QString caption = CaptionOf(parent);
    // All three fields must be non-blank after trimming; any blank one stops the test before a
    // subject is asked for.
    if (sender.trimmed().isEmpty() || recipients.trimmed().isEmpty() || server.trimmed().isEmpty()) {
        Dialogs().Error(parent, caption,
                        "Unable to test mail without defined Sender, Recipient(s) and Server.");
        return;
    }
    std::string subject;
    if (!AskSubject(parent, &subject))
        return;
    mailTestRunning = true;
    QPointer<QWidget> guard(parent);
    std::unique_ptr<SmtpRoute> route = DesktopMailRoutes().Smtp();
    const std::string from = sender.trimmed().toStdString();
    const std::vector<std::string> to = SplitRecipients(recipients.toStdString());
    const std::string host = server.trimmed().toStdString();
    // Unlike the local test there is no availability check: the route's own result carries Sent
    // and, on failure, an Error text.
    const SmtpResult result = SendAway<SmtpResult>(
        "Sending a test mail . . .", [&] { return route->Send(from, to, host, subject, kMailTestBody); });
    mailTestRunning = false;
    if (!guard)
        return;
    // A non-empty Error is appended after a blank line to the general failure text; an empty one
    // leaves the general text alone.
    if (result.Sent)
        Dialogs().Info(parent, caption, "SMTP Mail Sent.");
    else
        Dialogs().Error(
            parent, caption,
            "SMTP Mail failed.  Check parameters." +
                (result.Error.empty() ? QString() : "\r\n\r\n" + QString::fromStdString(result.Error)));
}

// forSite only adds two labels; the rest of the layout is the same for both kinds of page.
ContactPage::ContactPage(bool forSite, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* contact = new QFormLayout;
    tech_ = new QLineEdit(this);
    tech_->setObjectName("techContact");
    phone_ = new QLineEdit(this);
    phone_->setObjectName("phone");
    fax_ = new QLineEdit(this);
    fax_->setObjectName("fax");
    contact->addRow("Technical Contact:", tech_);
    contact->addRow("Phone:", phone_);
    contact->addRow("Fax:", fax_);
    if (forSite)
        contact->addRow(QString(), new QLabel("(For informational purposes)", this));
    layout->addLayout(contact);
    if (forSite)
        layout->addWidget(new QLabel("LUMLOG Attendant Email Protocols:", this));

    mailTabs_ = new QTabWidget(this);
    // Created without a parent; addTab below makes the tab widget its owner.
    auto* mapi = new QWidget;
    auto* mapiForm = new QFormLayout(mapi);
    profile_ = new QLineEdit(mapi);
    profile_->setObjectName("mapiProfile");
    profiles_ = new QPushButton("...", mapi);
    profiles_->setObjectName("profiles");
    profiles_->setToolTip("View Profiles on this computer");
    profiles_->setMaximumWidth(32);
    auto* profileRow = new QHBoxLayout;
    // Stretch 1 lets the profile field take the row's width while the "..." button keeps to its 32
    // pixels.
    profileRow->addWidget(profile_, 1);
    profileRow->addWidget(profiles_);
    email_ = new QLineEdit(mapi);
    email_->setObjectName("email");
    localTest_ = new QPushButton("Test Mail...", mapi);
    localTest_->setObjectName("mapiTest");
    auto* mapiTip = new QLabel(
        "Leave Profile blank to use default Profile. Separate email addresses with semi-colons.", mapi);
    mapiTip->setWordWrap(true);
    mapiForm->addRow("Profile Name:", profileRow);
    mapiForm->addRow("Recipient(s):", email_);
    mapiForm->addRow(mapiTip);
    auto* mapiButtons = new QHBoxLayout;
    mapiButtons->addStretch(1);
    mapiButtons->addWidget(localTest_);
    mapiForm->addRow(mapiButtons);
    mailTabs_->addTab(mapi, "MAPI");

    auto* smtp = new QWidget;
    auto* smtpForm = new QFormLayout(smtp);
    sender_ = new QLineEdit(smtp);
    sender_->setObjectName("smtpSender");
    recipients_ = new QLineEdit(smtp);
    recipients_->setObjectName("smtpRecipients");
    server_ = new QLineEdit(smtp);
    server_->setObjectName("smtpServer");
    smtpTest_ = new QPushButton("Test Mail...", smtp);
    smtpTest_->setObjectName("smtpTest");
    smtpForm->addRow("Sender:", sender_);
    smtpForm->addRow("Recipient(s):", recipients_);
    smtpForm->addRow("SMTP Server:", server_);
    smtpForm->addRow(new QLabel("Separate email addresses with commas.", smtp));
    auto* smtpButtons = new QHBoxLayout;
    smtpButtons->addStretch(1);
    smtpButtons->addWidget(smtpTest_);
    smtpForm->addRow(smtpButtons);
    mailTabs_->addTab(smtp, "SMTP");
    layout->addWidget(mailTabs_);
    layout->addStretch(1);

    // The "..." button only informs: it shows LocalMailSystemText in a box and does not fill the
    // profile field.
    connect(profiles_, &QPushButton::clicked, this,
            [this] { Dialogs().Info(this, window()->windowTitle(), LocalMailSystemText()); });
    connect(localTest_, &QPushButton::clicked, this, &ContactPage::TestLocalMail);
    connect(smtpTest_, &QPushButton::clicked, this, &ContactPage::TestSmtpMail);
}

// Reads the fields at the time of the click, so the test uses what is typed, whether it has been
// collected or not.
void ContactPage::TestLocalMail() { RunLocalMailTest(this, profile_->text(), email_->text()); }

void ContactPage::TestSmtpMail() {
    RunSmtpMailTest(this, sender_->text(), recipients_->text(), server_->text());
}

// The parameter order matches the call in Show; swapping two would put a value into the wrong
// field.
void ContactPage::SetTexts(const std::string& tech, const std::string& phone, const std::string& fax,
                           const std::string& profile, const std::string& email, const std::string& sender,
                           const std::string& recipients, const std::string& server) {
    tech_->setText(QString::fromStdString(tech));
    phone_->setText(QString::fromStdString(phone));
    fax_->setText(QString::fromStdString(fax));
    profile_->setText(QString::fromStdString(profile));
    email_->setText(QString::fromStdString(email));
    sender_->setText(QString::fromStdString(sender));
    recipients_->setText(QString::fromStdString(recipients));
    server_->setText(QString::fromStdString(server));
}

// Trims surrounding white space, so Collect never stores leading or trailing blanks.
std::string ContactPage::Text(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

} // namespace lumlog::app
