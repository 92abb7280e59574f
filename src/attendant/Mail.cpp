/*
 * Builds plain-text mail messages and delivers them by two routes: piping to a local sendmail
 * program spawned with the recipients as arguments, or over SMTP through libcurl. Both routes
 * check every address first and then call BuildMailMessage, which writes the headers, encodes the
 * subject and normalises the body to CR LF lines. JobMailer chooses the routes for the network
 * contact and for the site contact. The local route is given the job log text, while the SMTP
 * route rereads the job log file from disk. Failures come back as false or as an error text, and
 * JobMailer logs them through its callback.
 */
#include "attendant/Mail.h"

#include "base/FdIO.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumlog {

namespace {

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Checks the two usual locations first, then each non-empty PATH entry in order. Returns an empty
// path when none holds an executable regular file.
std::string FindSendmail() {
    for (const char* p : {"/usr/sbin/sendmail", "/usr/lib/sendmail"})
        if (IsExecutable(p))
            return p;
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/sendmail";
        if (IsExecutable(candidate))
            return candidate;
    }
    return {};
}

// Standard base64 with '=' padding, e.g. "Man" gives "TWFu". The loop handles whole 3-byte groups,
// and the tail of one or two bytes gets "==" or "=".
std::string Base64(const std::string& in) {
    static const char* tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    while (i + 2 < in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += tab[v & 63];
        i += 3;
    }
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The subject as one header value: line breaks become blanks, non-ASCII text becomes encoded
// words of at most 45 input bytes each (never splitting a UTF-8 sequence).
std::string SubjectHeaderValue(const std::string& subject) {
    // CR and LF are replaced even in plain ASCII subjects, so a subject can never start an extra
    // header line.
    std::string s = subject;
    bool ascii = true;
    for (char& c : s) {
        if (c == '\r' || c == '\n')
            c = ' ';
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
    }
    if (ascii)
        return s;
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // Backs off while the next byte is a UTF-8 continuation byte (10xxxxxx), so each chunk
        // ends right before a sequence start.
        size_t n = std::min<size_t>(45, s.size() - i);
        while (n > 0 && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            --n;
        // Only when the next 45 bytes are all continuation bytes; the full 45 are taken then so
        // the loop still advances.
        if (n == 0)
            n = std::min<size_t>(45, s.size() - i);
        // Encoded words after the first are folded onto continuation lines that start with a
        // blank.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(s.substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

// Every line end (CR LF, lone CR, lone LF) becomes CR LF; the text ends with one.
std::string CrLfLines(const std::string& text) {
    // For example, "a\rb\n" becomes "a\r\nb\r\n", and an empty text becomes a single "\r\n".
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

// Day and month names are fixed English, independent of the locale. The offset is local time minus
// UTC, e.g. -330 minutes is written as "-0530".
std::string RfcDate(std::time_t t) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is in seconds; dividing gives whole minutes for the hours and minutes digits.
    long off = tm.tm_gmtoff / 60;
    char sign = off < 0 ? '-' : '+';
    if (off < 0)
        off = -off;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7],
                  tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, off / 60, off % 60);
    return buf;
}

std::string JoinAddresses(const std::vector<std::string>& a) {
    std::string s;
    for (const auto& x : a) {
        if (!s.empty())
            s += ", ";
        s += x;
    }
    return s;
}

// Reads in binary so the file's bytes reach the mail unchanged. False when the file cannot be
// opened or the read fails.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return false;
    text = ss.str();
    return true;
}

// Writes all of data to fd before the deadline; false on a write error or timeout.
bool WriteAllBefore(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    while (done < data.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // Waits at most one second per poll, so the deadline is checked again even when the reader
        // is stalled.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR)
            continue;
        // POLLHUP means the reader has closed its end, so the rest can never be delivered.
        if (r < 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
        if (r == 0)
            continue;
        // Partial writes just advance done. EAGAIN can occur because the descriptor is
        // non-blocking, and it is retried.
        ssize_t w = WriteOnce(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EAGAIN)
                continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Waits for the child until the deadline; kills it after that. The exit status, or -1.
int WaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        // Polls every 5 ms without blocking. A child ended by a signal counts as -1, as does any
        // waitpid error other than EINTR.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct UploadState {
    const std::string* data;
    size_t pos = 0;
};

// libcurl read callback: copies as much of the message as fits in the buffer. Returning 0 once pos
// reaches the end finishes the upload.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* st = static_cast<UploadState*>(user);
    size_t room = size * count;
    size_t n = std::min(room, st->data->size() - st->pos);
    std::memcpy(buffer, st->data->data() + st->pos, n);
    st->pos += n;
    return n;
}

std::once_flag curlInit;

} // namespace

std::vector<std::string> SplitRecipients(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // The appended comma flushes the last entry. Blanks are trimmed and empty entries dropped, so
    // "a@x; ,b@y" gives two recipients.
    for (char c : text + ",") {
        if (c == ',' || c == ';') {
            std::string t = TrimBlanks(cur);
            if (!t.empty())
                out.push_back(t);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

bool IsPlainMailAddress(const std::string& address) {
    // A leading '-' is refused so that an address cannot be read as a sendmail option. Blanks,
    // controls and the listed punctuation are refused as well.
    if (address.empty() || address.front() == '-')
        return false;
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',' ||
            c == ';')
            return false;
    return true;
}

std::string SmtpUrlFor(const std::string& serverText) {
    std::string server = TrimBlanks(serverText);
    if (server.empty())
        return {};
    for (unsigned char c : server)
        if (c <= ' ' || c == 0x7F)
            return {};
    if (server.rfind("smtp://", 0) == 0 || server.rfind("smtps://", 0) == 0)
        return server;
    if (server.find("://") != std::string::npos)
        return {};
    std::string host = server, port = "25";
    if (server.front() == '[') {
        size_t close = server.find(']');
        if (close == std::string::npos)
            return {};
        host = server.substr(0, close + 1);
        std::string rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return {};
            port = rest.substr(1);
        }
    } else {
        size_t colon = server.find(':');
        if (colon != std::string::npos) {
            if (server.find(':', colon + 1) != std::string::npos)
                return {}; // a bare IPv6 address needs brackets
            host = server.substr(0, colon);
            port = server.substr(colon + 1);
        }
    }
    if (host.empty() || host == "[]" || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return {};
    // Safe to convert: the port is at most five decimal digits by now.
    long p = std::stol(port);
    if (p < 1 || p > 65535)
        return {};
    return "smtp://" + host + ":" + port;
}

std::string BuildMailMessage(const std::string& from, const std::vector<std::string>& to,
                             const std::string& subject, const std::string& body, const std::string& date) {
    std::string m;
    m += "Date: " + date + "\r\n";
    // The sendmail route passes an empty sender, so its messages carry no From header.
    if (!from.empty())
        m += "From: " + from + "\r\n";
    m += "To: " + JoinAddresses(to) + "\r\n";
    m += "Subject: " + SubjectHeaderValue(subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    m += "\r\n";
    m += CrLfLines(body);
    return m;
}

// --- sendmail ----------------------------------------------------------------------------------

SendmailRoute::SendmailRoute(std::string program, int timeoutMs)
    : program_(program.empty() ? FindSendmail() : std::move(program)), timeoutMs_(timeoutMs) {}

bool SendmailRoute::Available() const { return IsExecutable(program_); }

bool SendmailRoute::Send(const std::string& profile, const std::vector<std::string>& recipients,
                         const std::string& subject, const std::string& body) {
    (void)profile;
    // A single invalid address rejects the whole mail, and nothing is spawned.
    if (!Available() || recipients.empty())
        return false;
    for (const auto& r : recipients)
        if (!IsPlainMailAddress(r))
            return false;
    std::string message = BuildMailMessage({}, recipients, subject, body, RfcDate(std::time(nullptr)));

    int fds[2];
    // The pipe is close-on-exec so the child inherits only the read end, duplicated onto its stdin
    // by the file action.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // "-oi" keeps a line holding a lone dot from ending the message early. "--" keeps the
    // recipients from being read as options.
    std::vector<std::string> args{program_, "-oi", "--"};
    args.insert(args.end(), recipients.begin(), recipients.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return false;
    }
    // A mail program that quits early must not kill us with SIGPIPE: block it on this thread while
    // writing and drop a pending one afterwards.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // One deadline covers both writing the message and waiting for the child, so timeoutMs_ bounds
    // the whole send.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    bool written = WriteAllBefore(fds[1], message, deadline);
    ::close(fds[1]);
    timespec zero{0, 0};
    // A zero timeout removes any SIGPIPE left pending by the write before the old mask comes back,
    // so it is never delivered.
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    int status = WaitChild(pid, deadline);
    // Success needs the whole message written and an exit status of 0.
    return written && status == 0;
}

// --- SMTP through libcurl ----------------------------------------------------------------------

CurlSmtpRoute::CurlSmtpRoute(long connectTimeoutSeconds, long totalTimeoutSeconds)
    : connectTimeout_(connectTimeoutSeconds), totalTimeout_(totalTimeoutSeconds) {}

SmtpResult CurlSmtpRoute::Send(const std::string& sender, const std::vector<std::string>& recipients,
                               const std::string& server, const std::string& subject,
                               const std::string& body) {
    SmtpResult result;
    std::string url = SmtpUrlFor(server);
    if (url.empty()) {
        result.Error = "Invalid SMTP server '" + server + "'";
        return result;
    }
    if (!IsPlainMailAddress(sender)) {
        result.Error = "Invalid sender address '" + sender + "'";
        return result;
    }
    if (recipients.empty()) {
        result.Error = "No recipient";
        return result;
    }
    for (const auto& r : recipients)
        if (!IsPlainMailAddress(r)) {
            result.Error = "Invalid recipient address '" + r + "'";
            return result;
        }
    // libcurl's global init runs once per process, however many sends follow.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.Error = "The mail library could not be initialised";
        return result;
    }
    std::string message = BuildMailMessage(sender, recipients, subject, body, RfcDate(std::time(nullptr)));
    // message and upload must stay alive until curl_easy_perform returns, because the read
    // callback reads from them.
    UploadState upload{&message};
    curl_slist* rcpt = nullptr;
    for (const auto& r : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string from = "<" + sender + ">";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout_);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Use TLS when the server offers it; smtps:// URLs require it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        result.Sent = true;
    } else {
        // The detailed error buffer is preferred, and the generic text for the code is used when
        // it is empty.
        result.Error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    // Freed on both outcomes, after the transfer has finished.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result;
}

// --- the job's mails ---------------------------------------------------------------------------

JobMailer::JobMailer(LocalMailRoute& local, SmtpRoute& smtp, LogFunction log)
    : local_(local), smtp_(smtp), log_(std::move(log)) {}

// The network contact is handled first, then the site contact. Each can receive both a local and
// an SMTP mail, and SMTP is used only when sender, recipients and server are all set.
void JobMailer::Send(const JobMail& mail) {
    auto allSmtp = [](const MailContact& c) {
        return !c.SMTPSender.empty() && !c.SMTPRecipients.empty() && !c.SMTPServer.empty();
    };
    if (mail.EmailNetwork && !mail.Network.Email.empty())
        SendLocal(mail.Network.MAPIProfile, mail.Network.Email, mail.Subject, mail.LogText);
    if (mail.EmailNetwork && allSmtp(mail.Network))
        SendSmtp(mail.Network.SMTPSender, mail.Network.SMTPRecipients, mail.Network.SMTPServer, mail.Subject,
                 mail.LogFile);
    if (mail.EmailSite && !mail.Site.Email.empty())
        SendLocal(mail.Site.MAPIProfile, mail.Site.Email, mail.Subject, mail.LogText);
    if (mail.EmailSite && allSmtp(mail.Site))
        SendSmtp(mail.Site.SMTPSender, mail.Site.SMTPRecipients, mail.Site.SMTPServer, mail.Subject,
                 mail.LogFile);
}

void JobMailer::SendLocal(const std::string& profile, const std::string& recipients,
                          const std::string& subject, const std::string& body) {
    // profile_ persists across calls, so an empty profile reuses the last one given, cut to 255
    // characters.
    if (!profile.empty())
        profile_ = profile.substr(0, 255);
    if (!local_.Available()) {
        log_("MAPI services are not available on this system");
        return;
    }
    // The local route receives the subject cut to kMaxLocalSubject bytes.
    std::string shortSubject = subject.substr(0, kMaxLocalSubject);
    if (local_.Send(profile_, SplitRecipients(recipients), shortSubject, body))
        log_("MAPI Mail sent to '" + recipients + "' using Profile '" + profile_ + "'");
    else
        log_("MAPI Sendmail failed.  Check the profile and recipients address.");
}

void JobMailer::SendSmtp(const std::string& sender, const std::string& recipients, const std::string& server,
                         const std::string& subject, const std::string& logFile) {
    std::string body;
    SmtpResult r;
    // An unreadable log file is reported as the SMTP error without contacting the server.
    if (!ReadWholeFile(logFile, body))
        r.Error = "Unable to read the job log file " + logFile;
    else
        r = smtp_.Send(TrimBlanks(sender), SplitRecipients(recipients), server, subject, body);
    if (r.Sent) {
        log_("SMTP Mail from '" + sender + "' to '" + recipients + "' using server '" + server + "'");
    } else {
        log_("Failure executing the smtp mailer.");
        log_("SMTP: " + r.Error);
    }
}

} // namespace lumlog
