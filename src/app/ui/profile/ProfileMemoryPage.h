// The profile window's "Memory Usage" page: how many bytes a day the acquisition record as the
// window shows it stores, and how long the logger's memory lasts, for a memory size and daylight
// hours the user may change here (neither is stored: they start as the logger's card and the
// site's daylight hours, and their captions grey out once the user changes them).
#pragma once
#include "model/ProfileConfig.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QSpinBox;

namespace lumlog::app {

class ProfileMemoryPage : public QWidget {
    Q_OBJECT
  public:
    // config: the acquisition record as the window's controls show it now.
    explicit ProfileMemoryPage(std::function<ProfileConfig()> config, QWidget* parent = nullptr);

    // Shows the logger's memory size (an index of kMemorySizes) and the site's daylight hours, as
    // they are stored, and the estimate for them.
    void ShowStored(int memoryIndex, int daylightHours);
    // The estimate for the controls as they are now.
    void Update();

    QComboBox* SizeBox() const { return size_; }
    QSpinBox* DaylightBox() const { return daylight_; }
    QLabel* Label(const char* name) const; // "shadowband", "allTime", ..., "days", "hours"

  private:
    std::function<ProfileConfig()> config_;
    int storedMemory_ = 0, storedDaylight_ = 12;
    QComboBox* size_ = nullptr;
    QSpinBox* daylight_ = nullptr;
    QLabel *memoryCaption_ = nullptr, *daylightCaption_ = nullptr;
};

} // namespace lumlog::app
