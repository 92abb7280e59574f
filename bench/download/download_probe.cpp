// download_probe: the desktop's "Receive Data" timed from start to end, for comparison with
// `lumlog logger download` on the same simulated line (scripts/bench-download.sh runs both).
//
//   download_probe NETWORK.net SITE/LOGGER
//
// Does what a technician does in the desktop: the explorer's connect (sign-on), "Receive Data"
// with the session window shown and the "Download Status" window open through the transfer, and
// the sign-off; the processing window that would open on the new file is left out, as
// `lumlog logger download --no-unpack` leaves out the unpack. Prints the file, its size, the time
// of the transfer (first to last progress event) and of the whole receive; exits 1 when the
// download failed or its window never opened. Runs on the platform Qt chooses
// (QT_QPA_PLATFORM=offscreen needs no display).
#include "app/kit/UserDialogs.h"
#include "app/ui/session/DownloadStatusWindow.h"
#include "app/ui/session/SessionManager.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>

#include <cstdio>

using namespace lumlog;
using namespace lumlog::app;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_probe NETWORK.net SITE/LOGGER\n");
        return 2;
    }
    const std::string path = argv[2];
    const auto slash = path.find('/');
    KNetwork net;
    if (slash == std::string::npos || net.Open(argv[1]) != 0) {
        std::fprintf(stderr, "download_probe: cannot open %s or find %s\n", argv[1], argv[2]);
        return 2;
    }
    net.Sites->Requery();
    KSite* site = net.Sites->Find(path.substr(0, slash) + "/");
    KLUMLOG* logger = nullptr;
    if (site) {
        site->LUMLOGs->Requery();
        logger = site->LUMLOGs->Find(path.substr(slash + 1) + "/");
    }
    if (!logger) {
        std::fprintf(stderr, "download_probe: no logger %s\n", argv[2]);
        return 2;
    }

    // A box would wait for a user: every question is answered No and printed instead.
    ScriptedDialogs dialogs;
    SetDialogs(&dialogs);
    auto boxes = [&dialogs] {
        for (const QString& t : dialogs.Texts())
            std::fprintf(stderr, "download_probe: %s\n", qPrintable(t));
    };
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    SessionManager manager(&area);
    const QString dir = QString::fromStdString(logger->Directory());
    QString file;
    bool windowOpened = false;
    QElapsedTimer transfer;
    qint64 transferMs = 0;
    QObject::connect(&manager, &SessionManager::DataReceived,
                     [&](const QString&, const QString& f) { file = f; });
    QObject::connect(&manager, &SessionManager::DownloadWindowOpened, [&](const QString&) {
        windowOpened = manager.DownloadWindow(dir) != nullptr;
        transfer.start();
    });
    if (!manager.Connect(net, *site, *logger)) {
        boxes();
        return 1;
    }
    QPointer<TLUMLOGCom> session = manager.Session(dir);
    if (session)
        QObject::connect(session, &TLUMLOGCom::DownloadProgress,
                         [&](int kind, qint64, qint64, const QString&) {
                             if (kind == 2 && transfer.isValid())
                                 transferMs = transfer.elapsed();
                         });
    QElapsedTimer whole;
    whole.start();
    const bool ok = manager.ReceiveData(dir);
    const qint64 wholeMs = whole.elapsed();
    if (session)
        session->Disconnect();
    const qint64 size = QFileInfo(file).size();
    std::printf("%s %lld bytes: transfer %.3f s, receive %.3f s, window %s\n", qPrintable(file),
                static_cast<long long>(size), transferMs / 1000.0, wholeMs / 1000.0,
                windowOpened ? "open" : "never opened");
    boxes();
    SetDialogs(nullptr);
    return ok && windowOpened ? 0 : 1;
}
