// The dialog that creates or edits one data source: driver, scope, name,
// description and the driver's keys in an editable table, with a connection
// test that saves nothing. OK saves; when that fails the dialog says why and
// stays as it was. An edit saves only what the person changed, onto the
// source as it is by then; a key another writer changed too is shown, and
// the person chooses whose value stays.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/odbc_connection.h"
#include "odbcconfig/dsnstore.h"
#include "odbcconfig/dsntemplates.h"

namespace Ui {
class TDsnConfigDialog;
}  // namespace Ui

namespace velmar {

class TDsnConfigDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Create, Edit };
    // Create: a new source in `scope`; `preset` may choose the driver, name,
    // description and keys (an unknown driver is added to the list). Edit: the
    // source `preset` of `scope`, with every key it has; the driver and scope
    // stay, the name may change. `read` is the source as read from the file
    // when `preset` shows it otherwise. Throws DsnError when the drivers
    // cannot be read.
    TDsnConfigDialog(QWidget* parent, Mode mode, DsnScope scope, const DsnDefinition& preset = {},
                     const std::optional<DsnDefinition>& read = std::nullopt);
    ~TDsnConfigDialog() override;

    // What the widgets hold: the name as typed, other texts trimmed, rows
    // without key and value left out.
    DsnDefinition definition() const;
    DsnScope scope() const;

    void SetAttributes(const std::vector<DsnAttribute>& attributes);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void DriverChanged();
    void OfferTemplateKeys();
    bool HasKey(const std::string& key) const;
    void UpdateScopeNote();
    void AddRow();
    void RemoveRows();
    void TestConnectionClicked();
    void OkClicked();
    // The file's values of conflicting keys, in the widgets and as read.
    void TakeTheirs(const std::vector<DsnConflict>& conflicts);
    void AppendRow(const QString& key, const QString& value);
    void Explain(int row);
    DriverFamily FamilyOf(int driverIndex) const;

    std::unique_ptr<Ui::TDsnConfigDialog> ui_;
    Mode mode_;
    DsnDefinition original_;  // an edited source as read, the base of its changes
    std::vector<DriverInfo> drivers_;
    DriverFamily family_ = DriverFamily::Unknown;
    // The connection test under way, and a close asked for meanwhile.
    OdbcConnection* testing_ = nullptr;
    bool closeWanted_ = false;
};

}  // namespace velmar
