// Mail notification at the end of an Attendant job.
//
// A job can mail its log to the network's contact and to the site's contact, each by two routes:
// the "MAPI" route, which on this platform hands the message to the local mail system through
// the sendmail interface, and the SMTP route, which talks to the contact's SMTP server from inside
// the program. The attempts are made in a fixed order (network MAPI, network SMTP, site MAPI, site
// SMTP); a failed attempt is logged and never changes the job's result, and never keeps the later
// attempts from being made.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumlog {

// The mail settings of a network (its LUMLOGNET section) or of a site (its INFO section).
struct MailContact {
    std::string MAPIProfile;
    std::string Email; // recipients of the MAPI route, separated by semicolons
    std::string SMTPSender;
    std::string SMTPRecipients; // recipients of the SMTP route, separated by commas
    std::string SMTPServer;     // "host", "host:port", "[v6 address]:port" or an smtp:// / smtps:// URL
};

// The mail settings of any model object that carries them (KNetwork, KSite).
template <class T>
MailContact MailContactOf(const T& o) {
    return MailContact{o.MAPIProfile, o.Email, o.SMTPSender, o.SMTPRecipients, o.SMTPServer};
}

// The local mail system ("MAPI" route). Send returns true when the message was accepted.
class LocalMailRoute {
  public:
    virtual ~LocalMailRoute() = default;
    virtual bool Available() const = 0;
    virtual bool Send(const std::string& profile, const std::vector<std::string>& recipients,
                      const std::string& subject, const std::string& body) = 0;
};

// The local mail system through the sendmail program ("sendmail -oi -- recipients...", the
// message with its headers on standard input). The profile name has no meaning to sendmail; it is
// only reported.
class SendmailRoute : public LocalMailRoute {
  public:
    // Empty path: the first of /usr/sbin/sendmail, /usr/lib/sendmail and "sendmail" on PATH.
    explicit SendmailRoute(std::string program = {}, int timeoutMs = 60000);
    bool Available() const override;
    bool Send(const std::string& profile, const std::vector<std::string>& recipients,
              const std::string& subject, const std::string& body) override;

  private:
    std::string program_;
    int timeoutMs_;
};

// Result of one SMTP delivery; Error is empty on success.
struct SmtpResult {
    bool Sent = false;
    std::string Error;
};

// The SMTP route.
class SmtpRoute {
  public:
    virtual ~SmtpRoute() = default;
    virtual SmtpResult Send(const std::string& sender, const std::vector<std::string>& recipients,
                            const std::string& server, const std::string& subject,
                            const std::string& body) = 0;
};

// SMTP through libcurl.
class CurlSmtpRoute : public SmtpRoute {
  public:
    explicit CurlSmtpRoute(long connectTimeoutSeconds = 30, long totalTimeoutSeconds = 300);
    SmtpResult Send(const std::string& sender, const std::vector<std::string>& recipients,
                    const std::string& server, const std::string& subject, const std::string& body) override;

  private:
    long connectTimeout_, totalTimeout_;
};

// Builds the message (headers and body, CR LF line ends). Line breaks in the subject become blanks
// so that the subject cannot add header lines; a subject with non-ASCII characters is encoded.
std::string BuildMailMessage(const std::string& from, const std::vector<std::string>& to,
                             const std::string& subject, const std::string& body, const std::string& date);

// "host" -> "smtp://host:25", "host:2525" -> "smtp://host:2525", "[::1]:2525" kept in brackets,
// URLs with a scheme are used as they are. Empty result for an unusable text.
std::string SmtpUrlFor(const std::string& server);

// Splits a recipient text at commas and semicolons, trims blanks, drops empty parts.
std::vector<std::string> SplitRecipients(const std::string& text);

// An address that can be passed to a mail system: not empty, no blanks, line breaks, angle
// brackets or quotes.
bool IsPlainMailAddress(const std::string& address);

// What the end of a job mails.
struct JobMail {
    bool EmailNetwork = false;
    bool EmailSite = false;
    MailContact Network;
    MailContact Site;
    std::string Subject; // after substitution
    std::string LogText; // the whole job log: the body of the MAPI route
    std::string LogFile; // the saved job log file: the body of the SMTP route
};

// Sends the job's mails in order and logs every attempt. Keeps the "MAPI" profile choice across
// the attempts of one job, as one mail component of the runner would.
class JobMailer {
  public:
    using LogFunction = std::function<void(const std::string& line)>;
    JobMailer(LocalMailRoute& local, SmtpRoute& smtp, LogFunction log);

    void Send(const JobMail& mail);

    // One "MAPI" mail: an empty profile keeps the current choice.
    void SendLocal(const std::string& profile, const std::string& recipients, const std::string& subject,
                   const std::string& body);
    // One SMTP mail with the job log file as the message text.
    void SendSmtp(const std::string& sender, const std::string& recipients, const std::string& server,
                  const std::string& subject, const std::string& logFile);

  private:
    LocalMailRoute& local_;
    SmtpRoute& smtp_;
    LogFunction log_;
    std::string profile_; // empty: the default profile
};

// The longest subject the "MAPI" route passes on.
constexpr size_t kMaxLocalSubject = 255;

} // namespace lumlog
