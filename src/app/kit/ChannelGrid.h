// The acquisition profile's grid of channels and counters: the 3 x 33 channel grid ("A" / "D" /
// "S" per channel, coloured), the number of shadowband channels and the six counters with their
// modes. Read-only for the status and initialisation windows; the editing mode lets the profile
// window and the wizard change a profile: clicks and typed keys on the channel grid, the up-down
// control of the shadowband channels and one mode list per counter. The rules live in
// ChannelGridRules; this widget only paints them and forwards the user's input.
#pragma once
#include "app/kit/ChannelGridRules.h"
#include "comm/StatusReply.h"
#include "model/ProfileConfig.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace lumlog::app {

class ChannelGrid : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { ReadOnly, Editing };

    explicit ChannelGrid(Mode mode, QWidget* parent = nullptr);

    Mode GridMode() const { return mode_; }
    // Shows a profile; in the editing mode the grid then edits a copy of it.
    void SetProfile(const ProfileConfig& config);
    // Shows what a status reply says (read-only): its masks, shadowband channels and counter modes.
    void SetStatus(const LUMLOGStatus& status);
    // The profile as edited (or as last set).
    const ProfileConfig& Profile() const { return config_; }

    // The parts, for the windows' layouts and for tests.
    QTableWidget* ChannelTable() const { return channels_; }
    QTableWidget* CounterTable() const { return counters_; }
    QSpinBox* ShadowbandBox() const { return shadowband_; }
    QComboBox* CounterBox(int counter) const;

  signals:
    // The user changed the profile in the editing mode.
    void ProfileChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowCells(const ChannelCells& cells);
    void ShowCounters(const int32_t (&modes)[kCounterCount]);
    void OnCellPressed(int row, int column);
    void OnShadowbandChanged(int n);
    void OnCounterChanged(int counter, int mode);

    Mode mode_;
    ProfileConfig config_;
    bool showing_ = false; // filling the controls: their change signals are not the user's
    QTableWidget* channels_ = nullptr;
    QTableWidget* counters_ = nullptr;
    QSpinBox* shadowband_ = nullptr;
};

} // namespace lumlog::app
