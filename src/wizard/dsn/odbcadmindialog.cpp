/*
 * Lists the data sources of the user and system scopes on two tabs and the installed drivers on a
 * third list, and lets a person add, change or remove sources. Both scope pages come from one
 * form, and a DsnScope picks the page in every handler. The handlers act on the selected row, then
 * call Refresh, which rebuilds all lists from what the store returns, so no copy of the sources is
 * kept beyond the rows. Errors while listing go into the note under the list; errors from an
 * action open a warning.
 */
#include "wizard/dsn/odbcadmindialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>

#include "dialogs/dialogfont.h"
#include "dialogs/displaytext.h"
#include "dialogs/msgdialog.h"
#include "dialogs/programresources.h"
#include "ui_dsnscopepage.h"
#include "ui_odbcadmindialog.h"
#include "wizard/dsn/dsnconfigdialog.h"

namespace velmar {

namespace {

// Column widths, and sorted by name.
void SetupList(QTreeWidget* list, int first, int second) {
    list->setColumnWidth(0, first);
    list->setColumnWidth(1, second);
    list->sortByColumn(0, Qt::AscendingOrder);
}

// An explanation under a list, with an information or a warning sign.
void SetNote(QLabel* icon, QLabel* note, const QString& text, bool warning) {
    note->setText(text);
    icon->setPixmap(note->style()
                        ->standardIcon(warning ? QStyle::SP_MessageBoxWarning
                                               : QStyle::SP_MessageBoxInformation)
                        .pixmap(32, 32));
}

// Serves both as the index into pages_ and as the tab index in Refresh, so the user tab must stay
// first and the system tab second.
int PageIndex(DsnScope scope) {
    return scope == DsnScope::System ? 1 : 0;
}

// Holds the reason a row is shadowed; it must differ from Qt::UserRole, where FillScope keeps the
// source's name.
constexpr int kShadowedRole = Qt::UserRole + 1;

}  // namespace

// The item must already be in a tree, since the style, palette and column count are taken from it.
// The row is only painted as disabled: it can still be selected, and RefusedShadowed explains the
// refusal.
void MarkShadowed(QTreeWidgetItem* item, DsnScope scope, const std::string& name,
                  const std::string& shadowedBy) {
    const QString why = DisplayText(ShadowedDsnError(scope, name, shadowedBy).what());
    const QTreeWidget* list = item->treeWidget();
    item->setIcon(0, list->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setData(0, kShadowedRole, why);
    for (int column = 0; column < list->columnCount(); ++column) {
        item->setForeground(column, list->palette().color(QPalette::Disabled, QPalette::Text));
        item->setToolTip(column, why);
    }
}

// Empty for a row that MarkShadowed never touched, which is how callers tell the two kinds apart.
QString ShadowedReason(const QTreeWidgetItem* item) {
    return item->data(0, kShadowedRole).toString();
}

TOdbcAdminDialog::TOdbcAdminDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TOdbcAdminDialog>()) {
    setFont(DialogFont());
    ui_->setupUi(this);
    SetupScopePage(DsnScope::User);
    SetupScopePage(DsnScope::System);
    // The pages were filled after the form: Tab goes through them in page
    // order, then to the drivers and "Zavřít".
    QWidget* previous = ui_->Tabs;
    // Captures previous by reference, so each call links to the widget given in the call before:
    // Tabs to the user list, that list to its add button, and so on.
    auto follow = [&](QWidget* next) {
        setTabOrder(previous, next);
        previous = next;
    };
    for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
        const Ui::TDsnScopePage& page = Page(scope);
        // The element type is spelled out because the list and the buttons have different pointer
        // types, from which none could be deduced.
        for (QWidget* next : std::initializer_list<QWidget*>{
                 page.DsnList, page.AddButton, page.RemoveButton, page.ConfigureButton})
            follow(next);
    }
    follow(ui_->DriverList);
    follow(ui_->CloseButton);
    ApplyProgramIcon(this);
    ApplyButtonPictures(this);
    SetupList(ui_->DriverList, 160, 250);
    connect(ui_->CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last, as it needs both pages set up and may switch tabs or change button states.
    Refresh();
}

TOdbcAdminDialog::~TOdbcAdminDialog() = default;

// Builds one page inside its tab and connects it. Must run for a scope before Page is called with
// it, because Page dereferences the pointer stored here.
void TOdbcAdminDialog::SetupScopePage(DsnScope scope) {
    auto& page = pages_[PageIndex(scope)];
    page = std::make_unique<Ui::TDsnScopePage>();
    const bool system = scope == DsnScope::System;
    page->setupUi(system ? ui_->SystemPage : ui_->UserPage);
    page->Heading->setText(system ? QStringLiteral("&Systémové datové zdroje:")
                                  : QStringLiteral("&Uživatelské datové zdroje:"));
    // Both pages come from the same form, so without this their lists would share one object name.
    page->DsnList->setObjectName(system ? QStringLiteral("SystemDsnList")
                                        : QStringLiteral("UserDsnList"));
    SetupList(page->DsnList, 160, 170);

    // The scope is captured by value, so the handler still knows its page after this method
    // returns.
    connect(page->AddButton, &QPushButton::clicked, this, [this, scope] { AddClicked(scope); });
    connect(page->RemoveButton, &QPushButton::clicked, this,
            [this, scope] { RemoveClicked(scope); });
    connect(page->ConfigureButton, &QPushButton::clicked, this,
            [this, scope] { ConfigureClicked(scope); });
    connect(page->DsnList, &QTreeWidget::itemSelectionChanged, this,
            [this, scope] { UpdateButtons(scope); });
    connect(page->DsnList, &QTreeWidget::itemDoubleClicked, this,
            [this, scope] { ConfigureClicked(scope); });
}

// Hands out a modifiable page even from a const method, since only the pointer array is const
// here, not what it points to.
Ui::TDsnScopePage& TOdbcAdminDialog::Page(DsnScope scope) const {
    return *pages_[PageIndex(scope)];
}

// Passes the name only to its own scope, because both scopes may hold a source of that name. With
// an empty name nothing is selected and the current tab stays.
void TOdbcAdminDialog::Refresh(DsnScope scope, const std::string& select) {
    FillScope(DsnScope::User, scope == DsnScope::User ? select : std::string());
    FillScope(DsnScope::System, scope == DsnScope::System ? select : std::string());
    FillDrivers();
    if (!select.empty()) ui_->Tabs->setCurrentIndex(PageIndex(scope));
}

// Rebuilds one list and its note. If ListDsns throws, the list stays empty and the note carries
// the error; if the listing works but the scope has a write problem, the rows are shown together
// with that problem.
void TOdbcAdminDialog::FillScope(DsnScope scope, const std::string& select) {
    Ui::TDsnScopePage& p = Page(scope);
    p.DsnList->clear();
    const QString path = DisplayText(DsnFilePath(scope));
    QString note = scope == DsnScope::System
                       ? QStringLiteral(
                             "Systémový datový zdroj vidí všichni uživatelé tohoto "
                             "počítače. Systémové zdroje jsou uloženy v souboru %1.")
                             .arg(path)
                       : QStringLiteral(
                             "Uživatelský datový zdroj vidíte jen vy, pod svým účtem na "
                             "tomto počítači. Vaše zdroje jsou uloženy v souboru %1.")
                             .arg(path);
    bool warning = false;
    try {
        for (const DsnSummary& s : ListDsns(scope)) {
            auto* item = new QTreeWidgetItem(p.DsnList, {DisplayText(s.name), DisplayText(s.driver),
                                                         DisplayText(s.description)});
            // Keeps the name's exact bytes, since the displayed text is a conversion and may not
            // lead back to the name. SelectedName reads them from here.
            item->setData(0, Qt::UserRole, QByteArray::fromStdString(s.name));
            // Shadowing is tested first, so a shadowed row is never made current, even when its
            // name equals the one to select.
            if (!s.shadowedBy.empty())
                MarkShadowed(item, scope, s.name, s.shadowedBy);
            else if (s.name == select)
                p.DsnList->setCurrentItem(item);
        }
        if (const std::string problem = ScopeWriteProblem(scope); !problem.empty()) {
            note += QStringLiteral("\n") + DisplayText(problem);
            warning = true;
        }
    } catch (const DsnError& e) {
        note += QStringLiteral("\n") + DisplayText(e.what());
        warning = true;
    }
    SetNote(p.NoteIcon, p.Note, note, warning);
    // Needed even when no row was made current, so that the buttons match the rebuilt list.
    UpdateButtons(scope);
}

void TOdbcAdminDialog::FillDrivers() {
    QTreeWidget* drivers = ui_->DriverList;
    drivers->clear();
    QString note = QStringLiteral(
                       "Ovladače se instalují balíčky systému, například odbc-mariadb, "
                       "odbc-postgresql nebo tdsodbc. Jsou zapsány v souboru %1.")
                       .arg(DisplayText(DriverFilePath()));
    bool warning = false;
    try {
        for (const DriverInfo& d : InstalledDrivers()) {
            auto* item = new QTreeWidgetItem(
                drivers, {DisplayText(d.name), DisplayText(d.library), DisplayText(d.description)});
            // The three columns match the three texts given above; the tooltip shows a text in
            // full where its column cuts it off.
            for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
        }
        // Replaces the widths set in the constructor. When reading the drivers fails, this is
        // skipped and the earlier widths remain.
        drivers->resizeColumnToContents(0);
        drivers->resizeColumnToContents(1);
    } catch (const DsnError& e) {
        note += QStringLiteral("\n") + DisplayText(e.what());
        warning = true;
    }
    SetNote(ui_->DriverNoteIcon, ui_->DriverNote, note, warning);
}

// Looks only at whether a row is selected, so a shadowed row enables the buttons as well.
void TOdbcAdminDialog::UpdateButtons(DsnScope scope) {
    const Ui::TDsnScopePage& p = Page(scope);
    const bool selected = !p.DsnList->selectedItems().isEmpty();
    p.ConfigureButton->setEnabled(selected);
    p.RemoveButton->setEnabled(selected);
}

// An empty result means that nothing is selected, and the callers then stop.
std::string TOdbcAdminDialog::SelectedName(DsnScope scope) const {
    const QList<QTreeWidgetItem*> items = Page(scope).DsnList->selectedItems();
    if (items.isEmpty()) return {};
    return items.first()->data(0, Qt::UserRole).toByteArray().toStdString();
}

// Warns and returns true when the selected row is shadowed. With no selection it returns false, so
// callers must check the name as well.
bool TOdbcAdminDialog::RefusedShadowed(DsnScope scope) const {
    const QList<QTreeWidgetItem*> items = Page(scope).DsnList->selectedItems();
    const QString why = items.isEmpty() ? QString() : ShadowedReason(items.first());
    if (why.isEmpty()) return false;
    WarningDlg(why);
    return true;
}

// The try block also covers the dialog's constructor, which throws DsnError when the drivers
// cannot be read.
void TOdbcAdminDialog::AddClicked(DsnScope scope) {
    try {
        TDsnConfigDialog dialog(this, TDsnConfigDialog::Mode::Create, scope);
        if (dialog.exec() == QDialog::Accepted) {
            // Uses the scope and name held by the dialog, not the page's own, so the new source is
            // shown on the tab where it was saved.
            Refresh(dialog.scope(), dialog.definition().name);
            return;
        }
    } catch (const DsnError& e) {
        WarningDlg(DisplayText(e.what()));
    }
    Refresh(scope);
}

void TOdbcAdminDialog::ConfigureClicked(DsnScope scope) {
    const std::string name = SelectedName(scope);
    // Also needed for double clicks, which arrive here without passing through the button and its
    // enabled state.
    if (name.empty() || RefusedShadowed(scope)) return;
    try {
        // Read again at this moment, because the row may be older than the file; an empty result
        // means the source has gone since the list was filled.
        const std::optional<DsnDefinition> dsn = ReadDsn(scope, name);
        if (!dsn) {
            WarningDlg(QStringLiteral("Datový zdroj \"%1\" už neexistuje.").arg(DisplayText(name)));
        } else {
            TDsnConfigDialog dialog(this, TDsnConfigDialog::Mode::Edit, scope, *dsn);
            if (dialog.exec() == QDialog::Accepted) {
                // The name may have been changed in the dialog, so the new one is selected.
                Refresh(scope, dialog.definition().name);
                return;
            }
        }
    } catch (const DsnError& e) {
        WarningDlg(DisplayText(e.what()));
    }
    // Reached after a cancel, an error or a vanished source. The old name is selected again if it
    // is still listed.
    Refresh(scope, name);
}

void TOdbcAdminDialog::RemoveClicked(DsnScope scope) {
    const std::string name = SelectedName(scope);
    if (name.empty() || RefusedShadowed(scope)) return;
    // This note only informs; the removal still depends on the confirmation that follows.
    if (const std::string twins = DsnTwinNote(scope, name); !twins.empty())
        WarningDlg(DisplayText(twins));
    if (!ConfirmDlg(
            QStringLiteral("Opravdu chcete zrušit datový zdroj \"%1\"?").arg(DisplayText(name))))
        return;
    try {
        RemoveDsn(scope, name);
    } catch (const DsnError& e) {
        WarningDlg(DisplayText(e.what()));
        // After a failure the source stays selected if it still exists; after a success there is
        // no name left to select.
        Refresh(scope, name);
        return;
    }
    Refresh(scope);
}

}  // namespace velmar
