// EchoMask: keeps a password the session sent off the terminal when the logger echoes it. It is
// armed with the exact bytes of the command as they went on the line and the number of its first
// bytes that may show ("H 0 " of the supervisor login; none of the operator password), and it
// watches the received text for those bytes: the echo shows with one '*' for each password
// byte, as the session's transcripts and log lines show it. Only what was sent is looked for,
// never a text of some shape.
//
// Received bytes that may begin the echo are held back until the echo is complete or breaks off.
// When the shown prefix was matched, the bytes of a broken-off echo that stood in the password's
// place are stars too ("H 0 " followed by the password's first bytes is the login's echo); without
// a shown prefix only the whole echo is masked, since a byte or two that match the password's
// beginning are more likely the logger's own text. An anchored mask expects the echo at once (the
// operator password at the sign-on prompt, after line ends only) and gives up at the first other
// byte. A mask serves one echo; Release shows what it holds when the line has gone quiet.
#pragma once
#include <QByteArray>

namespace lumlog {

class EchoMask {
  public:
    // sent: the command's bytes without the line end; visible: how many of its first bytes show.
    void Arm(const QByteArray& sent, int visible, bool anchored);
    // Stops watching; returns the bytes held back as they show.
    QByteArray Disarm();
    bool Armed() const { return !pattern_.isEmpty(); }
    // True while received bytes are held back.
    bool Holding() const { return held_ > 0; }

    // The received bytes as the terminal shows them.
    QByteArray Filter(const QByteArray& received);
    // The bytes held back as they show; the mask goes on watching for the rest of the echo.
    QByteArray Release();

  private:
    // Whether the pattern byte at this position shows as '*' (complete: the whole echo came).
    bool Hidden(int position, bool complete) const;
    // The held bytes (pattern positions matched_-held_ .. matched_-1) as the terminal shows them.
    QByteArray HeldShown(bool complete) const;
    void Put(char c, QByteArray& out);

    QByteArray pattern_;
    int visible_ = 0;
    bool anchored_ = false;
    int matched_ = 0; // bytes of the pattern matched so far
    int held_ = 0;    // the last held_ of them not shown yet
};

} // namespace lumlog
