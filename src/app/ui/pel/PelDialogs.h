// The PEL program editor's two dialogs: the choice of a Cal/Sol pair in a folder holding several,
// and the wizard that writes an output statement.
#pragma once
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace lumlog::app {

// "Multiple Cal/Sol Files?": one .cal and one .sol file of the folder. OK needs both.
class PelFileChooser : public QDialog {
    Q_OBJECT
  public:
    PelFileChooser(const QStringList& calFiles, const QStringList& solFiles, QWidget* parent = nullptr);
    QString CalFile() const;
    QString SolFile() const;

    QListWidget* CalList() const { return cal_; }
    QListWidget* SolList() const { return sol_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    void UpdateOk();
    QListWidget* cal_;
    QListWidget* sol_;
    QPushButton* ok_;
};

// The statement the wizard inserts: OUT("heading","unit",L,R) := or IOUT("heading","unit",L) :=
QString PelOutputStatement(const QString& heading, const QString& unit, bool floating, int digits,
                           int decimals);

// "I/OUT Statement Wizard": heading, unit, data type and digits of a new output statement.
// OK is enabled once a heading and a unit are given.
class PelOutputWizard : public QDialog {
    Q_OBJECT
  public:
    explicit PelOutputWizard(QWidget* parent = nullptr);
    QString Statement() const;

    QLineEdit* HeadingEdit() const { return heading_; }
    QLineEdit* UnitEdit() const { return unit_; }
    QComboBox* TypeBox() const { return type_; }
    QSpinBox* DigitsBox() const { return digits_; }
    QSpinBox* DecimalsBox() const { return decimals_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    void Update();
    QLineEdit* heading_;
    QLineEdit* unit_;
    QComboBox* type_;
    QSpinBox* digits_;
    QLabel* point_;
    QSpinBox* decimals_;
    QPushButton* ok_;
};

} // namespace lumlog::app
