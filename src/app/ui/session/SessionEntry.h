// What the session manager's files share: a session's entry (its logger, its window, the
// operations that run on it) and the logger directory as the manager keys its sessions.
#pragma once
#include "app/kit/AppText.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/session/SessionWindow.h"
#include "app/ui/session/StatusWindow.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

#include <memory>

namespace lumlog::app {

namespace sessionmgr {

// Logger directories as KLUMLOG::Directory() gives them: with one trailing '/' (callers may
// leave it off).
inline QString Key(QString dir) {
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QLatin1Char('/');
}

} // namespace sessionmgr

struct SessionManager::Entry {
    QString dir;
    QString caption;
    std::unique_ptr<KNetwork> net; // the manager's own view of the network: the explorer's
    KLUMLOG* logger = nullptr;     // objects may be requeried while the session lives
    QPointer<TLUMLOGCom> session;
    QPointer<SessionWindow> window;
    QPointer<QMdiSubWindow> sub;
    bool connecting = true;
    bool sessionGone = false;
    bool closing = false; // the user is closing the window
    int operations = 0;   // manager operations running (a confirmation, a login pause)
    QString downloadFile; // the file of the download that runs now
    QPointer<DownloadStatusWindow> download;
    QPointer<StatusWindow> status;
};

// Marks a manager operation (a question, a login pause) as running while it lasts; the entry may
// be gone when it ends.
struct SessionManager::Operation {
    Operation(SessionManager* m, QString dir) : manager(m), dir(std::move(dir)) {
        if (Entry* e = manager->Find(this->dir))
            ++e->operations;
    }
    ~Operation() {
        if (Entry* e = manager->Find(dir))
            --e->operations;
    }
    SessionManager* manager;
    QString dir;
};

} // namespace lumlog::app
