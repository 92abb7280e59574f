// Download of a logger's buffer or memory card into a new data file (.xmd) in the folder of the
// logger's active acquisition profile. The operation itself is TLUMLOGCom::Download.
#pragma once
#include <QDateTime>
#include <QString>

namespace lumlog {

class TLUMLOGCom;

// profileFolder/prefix + YYYYMMDD-hhnnss + ".xmd", from the local time the download starts.
QString DownloadFileName(const QString& profileFolder, const QString& filePrefix,
                         const QDateTime& localStart);

// What the receive command takes from the logger and its active profile.
struct ReceiveSettings {
    QString ProfileFolder; // network + site + logger + profile folder
    QString FilePrefix;
    int PCMCIASize = 0; // > 0: the logger has a memory card, which is the source
    bool TransferBuffer = false;
};

// The receive command: builds the file name and downloads into it (LUMLOGError on failure, with
// Id() kErrNoData when the logger had no data and no file was written). Returns the new file's path.
QString ReceiveData(TLUMLOGCom& session, const ReceiveSettings& settings,
                    const QDateTime& localStart = QDateTime::currentDateTime());

} // namespace lumlog
