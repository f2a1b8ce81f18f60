// The ODBC data source administrator: user sources, system sources and the
// installed drivers, with adding, configuring and removing sources through
// the same dialog the data source page uses.
#pragma once

#include <QDialog>
#include <array>

#include "odbcconfig/dsnstore.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace velmar {

class TOdbcAdminDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TOdbcAdminDialog(QWidget* parent);

    // Reads the sources and drivers again; the selection follows `select` in
    // `scope` when given.
    void Refresh(DsnScope scope = DsnScope::User, const std::string& select = {});

    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* dsnList(DsnScope scope) const { return Page(scope).list; }
    QPushButton* addButton(DsnScope scope) const { return Page(scope).add; }
    QPushButton* configureButton(DsnScope scope) const { return Page(scope).configure; }
    QPushButton* removeButton(DsnScope scope) const { return Page(scope).remove; }
    QLabel* scopeNote(DsnScope scope) const { return Page(scope).note; }
    QTreeWidget* driverList() const { return drivers_; }
    QPushButton* closeButton() const { return close_; }

  private:
    struct ScopePage {
        QTreeWidget* list = nullptr;
        QPushButton* add = nullptr;
        QPushButton* configure = nullptr;
        QPushButton* remove = nullptr;
        QLabel* note = nullptr;
    };
    const ScopePage& Page(DsnScope scope) const {
        return pages_[scope == DsnScope::System ? 1 : 0];
    }
    QWidget* MakeScopePage(DsnScope scope);
    QWidget* MakeDriverPage();
    void FillScope(DsnScope scope, const std::string& select);
    void FillDrivers();
    void UpdateButtons(DsnScope scope);
    std::string SelectedName(DsnScope scope) const;
    void AddClicked(DsnScope scope);
    void ConfigureClicked(DsnScope scope);
    void RemoveClicked(DsnScope scope);

    std::array<ScopePage, 2> pages_;
    QTabWidget* tabs_;
    QTreeWidget* drivers_ = nullptr;
    QLabel* driverNote_ = nullptr;
    QPushButton* close_;
};

}  // namespace velmar
