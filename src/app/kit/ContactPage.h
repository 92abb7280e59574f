// The "Contact &Information" page of the network and site windows: the technical contact, and the
// two ways the Attendant mails its job reports, each with a test that sends one message. The
// "MAPI" tab is the local mail system (handed to sendmail), the "SMTP" tab talks to an SMTP server.
#pragma once
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace lumlog {
class LocalMailRoute;
class SmtpRoute;
} // namespace lumlog

namespace lumlog::app {

extern const char* const kMailTestBody; // "Testing Mail functionality of the LUMLOG Manager."

// The routes the mail tests send through; tests replace them (a fake sendmail program, a short
// SMTP timeout).
struct MailTestRoutes {
    std::function<std::unique_ptr<LocalMailRoute>()> Local;
    std::function<std::unique_ptr<SmtpRoute>()> Smtp;
};
// The desktop's routes: sendmail and SMTP through libcurl.
MailTestRoutes& DesktopMailRoutes();

// The tests of the two tabs: they check the fields, ask for a subject and report the outcome in a
// box over parent. A second test while one is sending is ignored.
void RunLocalMailTest(QWidget* parent, const QString& profile, const QString& recipients);
void RunSmtpMailTest(QWidget* parent, const QString& sender, const QString& recipients,
                     const QString& server);
// What "..." beside the profile shows: the local mail system this computer hands mail to.
QString LocalMailSystemText();

class ContactPage : public QWidget {
    Q_OBJECT
  public:
    // A site's page adds the notes that its contact is for information and that the tabs are the
    // Attendant's mail settings.
    explicit ContactPage(bool forSite, QWidget* parent = nullptr);

    // Fills the fields from, and copies them into, a network or a site (the same field names).
    template <class T>
    void Show(const T& o) {
        SetTexts(o.TechContact, o.Phone, o.Fax, o.MAPIProfile, o.Email, o.SMTPSender, o.SMTPRecipients,
                 o.SMTPServer);
    }
    template <class T>
    void Collect(T& o) const {
        o.TechContact = Text(tech_);
        o.Phone = Text(phone_);
        o.Fax = Text(fax_);
        o.MAPIProfile = Text(profile_);
        o.Email = Text(email_);
        o.SMTPSender = Text(sender_);
        o.SMTPRecipients = Text(recipients_);
        o.SMTPServer = Text(server_);
    }

    void TestLocalMail();
    void TestSmtpMail();

    QLineEdit* TechContactEdit() const { return tech_; }
    QLineEdit* PhoneEdit() const { return phone_; }
    QLineEdit* FaxEdit() const { return fax_; }
    QLineEdit* ProfileEdit() const { return profile_; }
    QLineEdit* EmailEdit() const { return email_; }
    QLineEdit* SenderEdit() const { return sender_; }
    QLineEdit* RecipientsEdit() const { return recipients_; }
    QLineEdit* ServerEdit() const { return server_; }
    QTabWidget* MailTabs() const { return mailTabs_; }
    QPushButton* ProfilesButton() const { return profiles_; }
    QPushButton* LocalTestButton() const { return localTest_; }
    QPushButton* SmtpTestButton() const { return smtpTest_; }

  private:
    void SetTexts(const std::string& tech, const std::string& phone, const std::string& fax,
                  const std::string& profile, const std::string& email, const std::string& sender,
                  const std::string& recipients, const std::string& server);
    static std::string Text(const QLineEdit* e);

    QLineEdit *tech_, *phone_, *fax_, *profile_, *email_, *sender_, *recipients_, *server_;
    QTabWidget* mailTabs_;
    QPushButton *profiles_, *localTest_, *smtpTest_;
};

} // namespace lumlog::app
