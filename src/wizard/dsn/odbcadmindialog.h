// The ODBC data source administrator: user sources, system sources and the
// installed drivers, with adding, configuring and removing sources through
// the same dialog the data source page uses.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "odbcconfig/dsnstore.h"

class QTreeWidgetItem;

namespace Ui {
class TOdbcAdminDialog;
class TDsnScopePage;
}  // namespace Ui

namespace velmar {

// Marks a listed source that the driver manager never uses, as the earlier
// section `shadowedBy` has the same name: a warning sign, grey text and why,
// as its tip and in the role the windows read before they act on a row.
void MarkShadowed(QTreeWidgetItem* item, DsnScope scope, const std::string& name,
                  const std::string& shadowedBy);

// Why a row marked so is neither edited nor removed; "" for any other row.
QString ShadowedReason(const QTreeWidgetItem* item);

class TOdbcAdminDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TOdbcAdminDialog(QWidget* parent);
    ~TOdbcAdminDialog() override;

    // Reads the sources and drivers again; the selection follows `select` in
    // `scope` when given.
    void Refresh(DsnScope scope = DsnScope::User, const std::string& select = {});

  private:
    // The page of a scope: user sources first, then system sources.
    Ui::TDsnScopePage& Page(DsnScope scope) const;
    void SetupScopePage(DsnScope scope);
    void FillScope(DsnScope scope, const std::string& select);
    void FillDrivers();
    void UpdateButtons(DsnScope scope);
    std::string SelectedName(DsnScope scope) const;
    // Says why the selected row is not acted on, when it is shadowed.
    bool RefusedShadowed(DsnScope scope) const;
    void AddClicked(DsnScope scope);
    void ConfigureClicked(DsnScope scope);
    void RemoveClicked(DsnScope scope);

    std::unique_ptr<Ui::TOdbcAdminDialog> ui_;
    std::array<std::unique_ptr<Ui::TDsnScopePage>, 2> pages_;
};

}  // namespace velmar
