// A TLine over the master side of a pseudo-terminal: the simulator's end of a serial cable.
#pragma once
#include "comm/Line.h"

#include <QSocketNotifier>

#include <memory>

namespace lumlog::sim {

class TPtyLine : public TLine {
    Q_OBJECT
  public:
    explicit TPtyLine(QObject* parent = nullptr);
    ~TPtyLine() override;
    // Creates the pseudo-terminal; SlavePath() is the device the program opens.
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return master_ >= 0; }
    bool Send(const QByteArray& bytes) override;
    QByteArray ReadAvailable() override;
    void Flush() override { in_.clear(); }
    QString Description() const override { return slavePath_; }
    QString SlavePath() const { return slavePath_; }

  private:
    void OnReadable();
    void OnWritable();
    int master_ = -1;
    int slave_ = -1; // kept open so that the master never sees a hang-up between callers
    QString slavePath_;
    QByteArray in_, out_;
    std::unique_ptr<QSocketNotifier> readNotifier_, writeNotifier_;
};

} // namespace lumlog::sim
