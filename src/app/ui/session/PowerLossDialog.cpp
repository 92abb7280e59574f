/*
 * Builds the power-loss choice dialog on top of a TPowerLossChoice and connects it to the shared
 * power-loss flow. The dialog's two radio buttons share a button group whose ids are passed to the
 * choice's Choose, and OK follows the choice's OkEnabled. Ask runs the dialog through UserDialogs
 * and accepts only when both agree. PowerLost logs the lost clock, wraps the session, the logger's
 * directory and the handler's two callbacks in a FlowUi, and lets RunPowerLossFlow call back into
 * that FlowUi for the dialog, the supervisor login and the initialisation.
 */
#include "app/ui/session/PowerLossDialog.h"

#include "app/kit/UserDialogs.h"
#include "app/kit/WindowSizes.h"
#include "app/ui/session/SessionWindow.h"
#include "comm/LUMLOGCom.h"
#include "model/Network.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumlog::app {

PowerLossDialog::PowerLossDialog(TPowerLossChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
    setWindowTitle(QStringLiteral("Power Loss on LUMLOG"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral(
            "The LUMLOG has lost its time setting due to a power failure.  Choose an action below."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(8);

    // Each option is a radio button with a wrapped note below it. noteLabel receives the note only
    // when the caller needs it later, as the recovery note does, because it is greyed out together
    // with its option.
    auto addOption = [&](const QString& caption, const QString& note, QLabel** noteLabel) {
        auto* option = new QRadioButton(caption, this);
        auto* label = new QLabel(note, this);
        label->setWordWrap(true);
        // The note sits under the option's text, as its explanation.
        label->setContentsMargins(option->sizeHint().height() + 4, 0, 0, 6);
        layout->addWidget(option);
        layout->addWidget(label);
        if (noteLabel)
            *noteLabel = label;
        return option;
    };
    reinit_ = addOption(QStringLiteral("Reinitialize LUMLOG"),
                        QStringLiteral("This option will initialize the LUMLOG Time/Location and Channel "
                                       "Configuration and start data logging."),
                        nullptr);
    recover_ = addOption(QStringLiteral("Recover PCMCIA Memory Card Contents"),
                         QStringLiteral("This option will set the LUMLOG Time and perform the Memory Card "
                                        "Recovery procedure."),
                         &recoverNote_);
    // The recovery option and its note are enabled once, here, from the choice. Nothing in the
    // dialog changes their state afterwards.
    recover_->setEnabled(choice_.RecoverEnabled());
    recoverNote_->setEnabled(choice_.RecoverEnabled());
    auto* group = new QButtonGroup(this);
    // The ids 0 and 1 are the action numbers that Chosen passes to TPowerLossChoice::Choose, so
    // this order must match the numbering that class uses.
    group->addButton(reinit_, 0);
    group->addButton(recover_, 1);
    connect(group, &QButtonGroup::idClicked, this, &PowerLossDialog::Chosen);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // OK starts disabled. Only Chosen can enable it, after an option has been clicked.
    ok_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // Wide enough for the notes on two lines at most, and for the caption.
    setMinimumWidth(fontMetrics().horizontalAdvance(text->text()) * 3 / 4);
    FitCaption(*this);
}

void PowerLossDialog::Chosen(int action) {
    choice_.Choose(action);
    ok_->setEnabled(choice_.OkEnabled());
}

bool PowerLossDialog::Ask(TPowerLossChoice& choice, QWidget* parent) {
    PowerLossDialog dialog(choice, parent);
    // Cancel, closing the dialog, or an OK that the choice still refuses all return false. The
    // choice object keeps whatever was chosen either way.
    return Dialogs().Exec(dialog) == QDialog::Accepted && choice.OkEnabled();
}

namespace {
// The flow's windows for one session.
class FlowUi : public TPowerLossUi {
  public:
    FlowUi(TLUMLOGCom& session, QString dir, QWidget* parent, const DesktopPowerLoss::Login& login,
           const DesktopPowerLoss::Initialize& initialize)
        : session_(&session), dir_(std::move(dir)), parent_(parent), login_(login), initialize_(initialize) {}
    bool ShowDialog(TPowerLossChoice& choice) override { return PowerLossDialog::Ask(choice, parent_); }
    // A session that ended during the login (a dropped line) ends the flow here.
    bool SupervisorLogin() override { return login_ && login_(dir_) && session_ && session_->SessionOpen(); }
    void Initialize(bool) override {
        // The window reads the session's PowerLossAction for its mode.
        if (initialize_)
            initialize_(dir_);
    }

  private:
    // These QPointers become null if the session or the window is destroyed while the flow runs.
    // SupervisorLogin then treats a deleted session as not open, and the dialog is shown without a
    // parent.
    QPointer<TLUMLOGCom> session_;
    QString dir_;
    QPointer<QWidget> parent_;
    // These references point into the DesktopPowerLoss that creates this FlowUi, so a FlowUi must
    // not outlive its handler.
    const DesktopPowerLoss::Login& login_;
    const DesktopPowerLoss::Initialize& initialize_;
};
} // namespace

void DesktopPowerLoss::PowerLost(TLUMLOGCom& session, KLUMLOG& logger, SessionWindow& window) {
    session.LogMessage(QStringLiteral("The LUMLOG has lost its time setting due to a power failure."));
    FlowUi ui(session, QString::fromStdString(logger.Directory()), &window, login_, initialize_);
    // The memory card option is offered only when PCMCIASize is positive. The flow calls back into
    // ui, which lives only until this call returns.
    RunPowerLossFlow(session, logger.PCMCIASize > 0, ui);
}

} // namespace lumlog::app
