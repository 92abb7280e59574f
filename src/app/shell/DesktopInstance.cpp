/*
 * Keeps one desktop instance per user and display. Claim takes a lock file, then tries the local
 * socket: if an instance answers, the start command goes over as one JSON line and an "ok" line is
 * awaited; if nobody answers, this start listens on the socket itself. As the listener, each
 * connection is read up to its first newline, decoded, acknowledged at once and queued in
 * pending_. Deliver then hands the queued commands to the handler from the event loop, and retries
 * later while a modal window or a popup is open. Commands stay queued until SetHandler is called.
 */
#include "app/shell/DesktopInstance.h"

#include "attendant/Scheduler.h"
#include "base/FileLock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace lumlog::app {

namespace {

// A sender that passes this many bytes without a newline has its connection aborted, so the buffer
// cannot grow without bound.
constexpr qsizetype kMaxCommandBytes = 64 * 1024;
// Claim checks that the answer starts with these bytes; any other answer counts as the command not
// being taken.
const QByteArray kAck = "ok\n";

// The names are the "kind" values on the wire; DecodeStartCommand finds a kind by comparing
// against these same names, so renaming one breaks decoding between instances with different
// names.
const char* KindName(StartKind kind) {
    switch (kind) {
    case StartKind::Interactive: return "interactive";
    case StartKind::Network: return "network";
    case StartKind::DataFile: return "data-file";
    case StartKind::Help: return "help";
    case StartKind::Unknown: return "unknown";
    }
    // Reached only for a value outside the enumerators, which then travels as "unknown".
    return "unknown";
}

// Keeps ASCII letters and digits, '.', '_' and '-'; everything else, including non-ASCII letters,
// becomes '_'. For example ":0" becomes "_0" and "user@host" becomes "user_host".
QString Sanitised(QString text) {
    for (QChar& c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '.' && c != '_' && c != '-')
            c = '_';
    return text;
}

// Falls back to the numeric effective user id when the password database has no entry or an empty
// name, so the socket path still differs per user.
QString UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

} // namespace

// X11's DISPLAY wins over WAYLAND_DISPLAY; with neither set, all starts of the user share the
// "none" socket. With display ":0" the path is the runtime folder plus "/lumlogm-<user>-_0".
QString DesktopInstancePath() {
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = "none";
    return QString::fromStdString(RuntimeDirectory()) + "/lumlogm-" + Sanitised(UserName()) + "-" +
           Sanitised(display);
}

QByteArray EncodeStartCommand(const StartCommand& command) {
    QJsonObject o;
    o["kind"] = KindName(command.kind);
    o["path"] = command.path;
    // Compact JSON escapes any newline inside the path, so the added "\n" is the only one and
    // marks the end of the command for the reader.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

bool DecodeStartCommand(const QByteArray& line, StartCommand* command) {
    QJsonParseError error{};
    // trimmed() drops the trailing newline and surrounding whitespace before parsing.
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // Both fields must be present and be strings; a number or a missing path rejects the whole
    // line.
    if (!o.value("kind").isString() || !o.value("path").isString())
        return false;
    const QString kind = o.value("kind").toString();
    // A kind string matching none of the names is rejected, and command is left untouched on every
    // false return.
    for (StartKind k : {StartKind::Interactive, StartKind::Network, StartKind::DataFile, StartKind::Help,
                        StartKind::Unknown}) {
        if (kind == KindName(k)) {
            command->kind = k;
            command->path = o.value("path").toString();
            return true;
        }
    }
    return false;
}

DesktopInstance::DesktopInstance(QString serverPath, QObject* parent)
    : QObject(parent), path_(std::move(serverPath)) {}

DesktopInstance::~DesktopInstance() {
    if (server_)
        server_->close(); // removes the socket: the next start becomes the running instance
}

DesktopInstance::Role DesktopInstance::Claim(const StartCommand& command, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Clamped to at least 1 ms: after the deadline has passed, remainingTime() gives 0, and for a
    // negative timeoutMs (a timer that never expires) it gives -1, which Qt's waitFor functions
    // take as waiting forever.
    auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    // One start at a time decides: several files opened together start one program each.
    KFileLock lock;
    try {
        // Retries every 20 ms; a lock file that cannot be opened or an expired deadline ends the
        // wait without the lock, and a system_error thrown by the lock is swallowed the same way.
        while (!lock.TryAcquire((path_ + ".lock").toStdString())) {
            if (lock.OpenError() != 0 || deadline.hasExpired())
                break; // decided without the lock: at worst two instances, as before
            QThread::msleep(20);
        }
    } catch (const std::system_error&) {
    }

    QLocalSocket socket;
    socket.connectToServer(path_);
    // A connection means an instance is listening; from here on this start never listens itself.
    if (socket.waitForConnected(remaining())) {
        socket.write(EncodeStartCommand(command));
        socket.waitForBytesWritten(remaining());
        QByteArray answer;
        // Collects the answer until a full line arrives; a closed socket or a timeout ends the
        // loop early.
        while (!answer.contains('\n') && !deadline.hasExpired()) {
            const bool more = socket.waitForReadyRead(remaining());
            answer += socket.readAll();
            if (!more)
                break;
        }
        if (answer.startsWith(kAck))
            return Role::HandedOver;
        // The running instance was reached but gave no acknowledgement, so this start runs alone
        // and the reason is kept for ErrorString().
        error_ = "LUMLOG Manager is running on this display but did not take the command (" +
                 (deadline.hasExpired() ? QString("no answer") : socket.errorString()) + ")";
        return Role::Alone;
    }
    // Nobody listens (or a crashed instance left its socket behind): this start is the one.
    return Listen() ? Role::Primary : Role::Alone;
}

bool DesktopInstance::Listen() {
    // Created here rather than in the constructor so that only a start that is not handed over
    // owns a server.
    server_ = new QLocalServer(this);
    // Restricts the socket to the current user, so other users' starts cannot connect to it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    bool ok = server_->listen(path_);
    // A leftover socket file makes listen() fail with AddressInUseError; the file is removed and
    // listen() is tried once more, because no instance answered on it in Claim.
    if (!ok && server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(path_); // no instance answered on it
        ok = server_->listen(path_);
    }
    if (!ok) {
        error_ = "cannot listen on \"" + path_ + "\" for later starts: " + server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &DesktopInstance::OnConnection);
    return true;
}

void DesktopInstance::OnConnection() {
    // Takes every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared so that each invocation of the copied lambda appends to the same buffer for this
        // connection.
        auto buffer = std::make_shared<QByteArray>();
        auto read = [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > kMaxCommandBytes)
                    socket->abort();
                return;
            }
            StartCommand command;
            // A line that does not decode gets no acknowledgement, so the sender reports that the
            // command was not taken.
            if (DecodeStartCommand(buffer->left(end), &command)) {
                // Answered at once: what the command does (a question, a network to close)
                // happens afterwards on the event loop.
                socket->write(kAck);
                pending_.push_back(command);
                QTimer::singleShot(0, this, &DesktopInstance::Deliver);
            }
            // One command per connection: after the first line the buffer is dropped and the
            // client is disconnected, and the disconnected signal deletes the socket.
            buffer->clear();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Data may have arrived before readyRead was connected, so it is read now instead of
        // waiting for a signal that may not come.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

void DesktopInstance::SetHandler(std::function<void(const StartCommand&)> handler) {
    handler_ = std::move(handler);
    // Commands that arrived before any handler was set are delivered once control returns to the
    // event loop.
    if (!pending_.empty())
        QTimer::singleShot(0, this, &DesktopInstance::Deliver);
}

void DesktopInstance::Deliver() {
    if (!handler_ || pending_.empty())
        return;
    // Not while the user answers a question or has a menu open: opening a network closes the
    // explorer that the question or the menu may belong to. The command waits for them.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        // Retried every 250 ms until the modal window or the menu has closed.
        QTimer::singleShot(250, this, &DesktopInstance::Deliver);
        return;
    }
    std::vector<StartCommand> commands;
    // Swapping empties pending_ before the handler runs, so commands arriving while a handler call
    // runs are queued for a later Deliver and are not lost or run twice.
    commands.swap(pending_);
    for (const StartCommand& c : commands)
        handler_(c);
}

} // namespace lumlog::app
