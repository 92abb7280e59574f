// The window of a phone-book entry, "Phone Entry " + its name: the number the modem dials, how
// often a busy or unanswered call is redialled and the pause between the calls.
#pragma once
#include "app/kit/PropertyWindow.h"

class QLineEdit;
class QSpinBox;

namespace lumlog {
class KPhoneEntry;
}

namespace lumlog::app {

class PhoneEntryWindow : public PropertyWindow {
    Q_OBJECT
  public:
    PhoneEntryWindow(KPhoneEntry& entry, QWidget* parent = nullptr);

    // Opens the window of an entry, or brings its open window forward.
    static PhoneEntryWindow* Open(KPhoneEntry& entry, QWidget* parent = nullptr);

    QLineEdit* NumberEdit() const { return number_; }
    QSpinBox* RetriesBox() const { return retries_; }
    QSpinBox* RetryPauseBox() const { return retryPause_; }

  protected:
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;

  private:
    KPhoneEntry& entry_;
    QLineEdit* number_;
    QSpinBox* retries_;
    QSpinBox* retryPause_;
};

} // namespace lumlog::app
