// Download of a logger's buffer or memory card into a new data file (.xmd) in the folder of the
// logger's active acquisition profile. The operation itself is TLUMLOGCom::Download.
#pragma once
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace lumlog {

class TLUMLOGCom;

// profileFolder/prefix + YYYYMMDD-hhnnss + ".xmd", from the local time the download starts.
QString DownloadFileName(const QString& profileFolder, const QString& filePrefix,
                         const QDateTime& localStart);

// The name a download that ended early is kept under: "-partial" before the extension
// (".../RF20000305-070809-partial.xmd").
QString PartialDownloadName(const QString& file);
// Whether a transfer of receivedBytes (whole 128-byte blocks) ended before what the status said
// the source holds (expectedBytes, -1 unknown), allowing for the rounding of that figure
// (toleranceBytes: the buffer's count is exact, the card's use is given in rounded kilobytes).
bool TransferEndedEarly(int64_t receivedBytes, int64_t expectedBytes, int64_t toleranceBytes);
// Half of the last digit the card's used kilobytes were given with, in bytes, rounded up (52 for
// one decimal, 512 for whole kilobytes).
int64_t CardRoundingBytes(int decimals);
// "512 of the 4,278 bytes in the LUMLOG's buffer arrived (3,766 bytes missing).  What arrived is
// kept in 'path'; the LUMLOG still holds its data."
std::string EarlyEndText(int64_t receivedBytes, int64_t expectedBytes, bool fromCard,
                         const std::string& kept);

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
