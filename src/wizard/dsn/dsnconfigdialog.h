// The dialog that creates or edits one data source: driver, scope, name,
// description and the driver's keys in an editable table, with a connection
// test that saves nothing.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "odbcconfig/dsnstore.h"
#include "odbcconfig/dsntemplates.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace velmar {

class TDsnConfigDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Create, Edit };
    // The dialog's result when a save was tried and failed (see failure()).
    static constexpr int kSaveFailed = 2;

    // Create: a new source in `scope`; `preset` may choose the driver, name,
    // description and keys (an unknown driver is added to the list). Edit: the
    // source `preset` of `scope`, with every key it has; the driver and scope
    // stay, the name may change. Throws DsnError when the drivers cannot be read.
    TDsnConfigDialog(QWidget* parent, Mode mode, DsnScope scope, const DsnDefinition& preset = {});

    // What the widgets hold: the name as typed, other texts trimmed, rows
    // without key and value left out.
    DsnDefinition definition() const;
    DsnScope scope() const;
    // Why the save failed, after the dialog ended with kSaveFailed.
    const std::optional<DsnError>& failure() const { return failure_; }

    void setAttributes(const std::vector<DsnAttribute>& attributes);

    QComboBox* driverBox() const { return driverBox_; }
    QRadioButton* userScopeButton() const { return userScope_; }
    QRadioButton* systemScopeButton() const { return systemScope_; }
    QLabel* scopeNote() const { return scopeNote_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    QLineEdit* descriptionEdit() const { return descriptionEdit_; }
    QTableWidget* attributeTable() const { return table_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QPushButton* testButton() const { return testButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void DriverChanged();
    void UpdateScopeNote();
    void AddRow();
    void RemoveRows();
    void TestConnectionClicked();
    void OkClicked();
    void AppendRow(const QString& key, const QString& value);
    void Explain(int row);
    DriverFamily FamilyOf(int driverIndex) const;

    Mode mode_;
    std::string replacing_;
    std::vector<DriverInfo> drivers_;
    DriverFamily family_ = DriverFamily::Unknown;
    std::optional<DsnError> failure_;

    QComboBox* driverBox_;
    QRadioButton* userScope_;
    QRadioButton* systemScope_;
    QLabel* scopeNote_;
    QLineEdit* nameEdit_;
    QLineEdit* descriptionEdit_;
    QTableWidget* table_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QPushButton* testButton_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

// Asks for the user name and password of a connection test; keeps neither.
class TDsnLoginDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TDsnLoginDialog(QWidget* parent);
    QLineEdit* userEdit() const { return userEdit_; }
    QLineEdit* passwordEdit() const { return passwordEdit_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

  private:
    QLineEdit* userEdit_;
    QLineEdit* passwordEdit_;
    QPushButton* connectButton_;
    QPushButton* cancelButton_;
};

}  // namespace velmar
