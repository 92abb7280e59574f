// The two raw real-time pages of a session window. While the logger prints its scans, the chart
// page draws the checked channels of the channel table (CZA in grey on the right axis, the others
// in the 13 colours of the chart palette, taken in turn and starting again at red for every new
// session), and the data sheet shows the circular buffer slot by slot. Both read the session's
// TRealTimeData in place: a stored packet adds its point to every series there, and the pages
// only repaint. Neither page touches the data once real-time data is off (the buffer is freed then).
#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <map>
#include <utility>

class QListWidget;
class QListWidgetItem;
class QMenu;
class QTableView;
class QToolButton;

namespace lumlog {
class TRealTimeData;
}

namespace lumlog::app {

class ChartView;

class RealTimeChartPage : public QWidget {
    Q_OBJECT
  public:
    explicit RealTimeChartPage(QWidget* parent = nullptr);

    // A new session shows in the window: the colour cycle starts again at red.
    void NewSession();
    // Real-time data went on: the channel list (sorted) is filled, no channel is checked, angles
    // show as solar zenith angles, the title is set. data must live until Stop.
    void Start(TRealTimeData* data, const QString& title);
    // Real-time data went off (or the session went away): the list and the series go.
    void Stop();
    bool Active() const { return data_ != nullptr; }
    // A packet was stored: the chart follows the newest data (unless zoomed) and repaints.
    void Stored();
    // The folder the picture Save starts in.
    void SetPictureFolder(const QString& folder) { pictureFolder_ = folder; }

    // Checks or unchecks the channel of that name in the list (as the user would).
    bool CheckChannel(const QString& name, bool on);
    void SetZenithAngle(bool on);
    bool ZenithAngle() const { return zenithAngle_; }
    void SetTitleVisible(bool on);
    void Set3D(bool on);
    void SetLegendVisible(bool on);

    // Picture commands (the menu's and the keys').
    void CopyBitmap();
    void CopyVector();
    void Save();
    void Print();
    // Writes the chart as the file's extension says (png, bmp, jpg, svg); false with *error.
    bool SavePicture(const QString& path, QString* error) const;
    QString ProposedPicturePath() const;

    ChartView* View() const { return view_; }
    QListWidget* Channels() const { return channels_; }
    // The context menu of the chart (also the "Graph" button's menu); filled when shown.
    QMenu* Menu() const { return menu_; }

  signals:
    // The CZA is shown as the zenith angle (true) or its cosine.
    void ZenithAngleChanged(bool zenithAngle);

  private:
    void OnItemChanged(QListWidgetItem* item);
    void RebuildSeries();
    void FillMenu();
    QSize PictureSize() const;

    TRealTimeData* data_ = nullptr;
    ChartView* view_ = nullptr;
    QListWidget* channels_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* graphButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QString title_, pictureFolder_;
    bool zenithAngle_ = true;
    bool filling_ = false;
    int nextColour_ = 0;
    std::map<std::pair<int, int>, int> colours_; // (entry, series) -> palette index
};

// The data sheet's cells: the buffer's slots in storage order, one row each; columns
// "Date/Time", "CZA" and the series of the channel table. The rows are numbered by the header.
class RealTimeSheetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void Start(const TRealTimeData* data, bool zenithAngle);
    void Stop();
    void SetZenithAngle(bool on);
    // Slot i was written: its row repaints.
    void SlotChanged(int slot);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    const TRealTimeData* data_ = nullptr;
    bool zenithAngle_ = true;
    int rows_ = 0;
    QStringList headings_; // "Date/Time", "CZA", then one per data point
};

class RealTimeSheetPage : public QWidget {
    Q_OBJECT
  public:
    explicit RealTimeSheetPage(QWidget* parent = nullptr);
    void Start(const TRealTimeData* data);
    void Stop();
    // A packet was stored: its row repaints and, unless suspended, becomes the current row.
    void Stored();
    void SetZenithAngle(bool on) { model_.SetZenithAngle(on); }
    // "Suspend Auto Row Selection": the current row stays, and cells are selected, not rows.
    void SetSuspendAutoRow(bool on);
    bool SuspendAutoRow() const { return suspend_; }

    QTableView* Table() const { return table_; }
    RealTimeSheetModel* Model() { return &model_; }
    QMenu* Menu() const { return menu_; }

  private:
    const TRealTimeData* data_ = nullptr;
    RealTimeSheetModel model_;
    QTableView* table_ = nullptr;
    QMenu* menu_ = nullptr;
    bool suspend_ = false;
};

} // namespace lumlog::app
