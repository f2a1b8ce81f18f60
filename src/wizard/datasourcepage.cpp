// The data source page: the list of the driver manager's data sources and the
// buttons that create, edit and remove them through the installer.
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <optional>

#include "dialogs/displaytext.h"
#include "dialogs/msgdialog.h"
#include "odbcconfig/datasources.h"
#include "odbcconfig/dsnstore.h"
#include "ui_dbtestform.h"
#include "ui_loginpage.h"
#include "utils/cp1250.h"
#include "wizard/dbtestform.h"
#include "wizard/dsn/odbcadmindialog.h"
#include "wizard/dsn/odbcinstaller.h"
#include "wizard/errordisplay.h"
#include "wizard/formlook.h"

namespace velmar {

namespace {

// Names and drivers are platform text; the bytes are kept for the calls.
constexpr int kBytesRole = Qt::UserRole;
// The scope is kept beside its text (column 2), not read back from it.
constexpr int kSystemRole = Qt::UserRole + 1;

// A copy of what the selected row holds, so nothing here depends on the tree item, which the next
// refresh deletes. The byte fields go to the installer and the store; shownName is only for
// messages.
struct SelectedSource {
    std::string name;
    std::string driver;
    bool system;
    QString shownName;
    QString shadowed;  // why the driver manager never uses it, or ""
};

// Reads the first selected row back from the data that RefreshDataSources put on its item. No
// selection gives nullopt, and the handlers then return without a message.
std::optional<SelectedSource> Selected(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> items = list.selectedItems();
    if (items.isEmpty()) return std::nullopt;
    const QTreeWidgetItem* item = items.first();
    return SelectedSource{item->data(0, kBytesRole).toByteArray().toStdString(),
                          item->data(1, kBytesRole).toByteArray().toStdString(),
                          item->data(2, kSystemRole).toBool(), item->text(0), ShadowedReason(item)};
}

// A row the driver manager never uses is neither logged in to, edited nor
// removed: its name would reach the section that shadows it.
void RefuseShadowed(const SelectedSource& source) {
    if (!source.shadowed.isEmpty()) throw DbError(source.shadowed.toStdString());
}

}  // namespace

void TDbTestForm::BindHandlers() {
    connect(ui_->DSNClose, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(ui_->DSNConnect, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    connect(ui_->Datas, &QTreeWidget::itemDoubleClicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    // Clearing the selection reports here too, so the row buttons go grey again when no row is
    // left selected.
    connect(ui_->Datas, &QTreeWidget::itemSelectionChanged, this,
            Guarded(this, &TDbTestForm::DatasSelectItem));
    connect(ui_->DSNCreate, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNCreateClick));
    connect(ui_->DSNEdit, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DSNEditClick));
    connect(ui_->DSNDelete, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNDeleteClick));
    connect(ui_->DSNManager, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNManagerClick));
}

void TDbTestForm::DatasSelectItem() {
    UpdateDataSourceButtons();
}

// Rebuilds the whole list, so the selection is lost and the row buttons end up disabled until a
// row is picked again.
void TDbTestForm::RefreshDataSources() {
    // The rows read before a failure are shown too; the failure follows.
    std::vector<DataSourceInfo> sources;
    std::exception_ptr failure;
    try {
        // The vector is filled through the reference, so the sources added before an exception are
        // still in it afterwards.
        ListDataSources(sources);
    } catch (...) {
        failure = std::current_exception();
    }

    struct Row {
        QString name, driver;
        const DataSourceInfo* source;
    };
    // Each row points into sources, which must not change while the rows are in use. The display
    // texts are made once here, not again in each comparison of the sort.
    std::vector<Row> rows;
    rows.reserve(sources.size());
    for (const DataSourceInfo& source : sources)
        rows.push_back({DisplayText(source.name), DisplayText(source.driver), &source});
    // Stable, so sources whose names compare equal, such as a user and a system one of the same
    // name, stay in the order they were listed.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });

    QTreeWidget* list = ui_->Datas;
    // No painting until the rows are in, so the list is not drawn half filled.
    list->setUpdatesEnabled(false);
    list->clear();
    for (const Row& row : rows) {
        // The list as parent appends the item and owns it; the next clear() deletes it.
        auto* item = new QTreeWidgetItem(
            list, {row.name, row.driver,
                   row.source->scope == DsnScope::System ? QStringLiteral("System DNS")
                                                         : QStringLiteral("User DNS")});
        item->setData(0, kBytesRole, QByteArray::fromStdString(row.source->name));
        item->setData(1, kBytesRole, QByteArray::fromStdString(row.source->driver));
        item->setData(2, kSystemRole, row.source->scope == DsnScope::System);
        if (!row.source->shadowedBy.empty())
            MarkShadowed(item, row.source->scope, row.source->name, row.source->shadowedBy);
    }
    list->setUpdatesEnabled(true);
    list->update();
    UpdateDataSourceButtons();
    // Thrown last, when the list and the buttons already agree with each other. The caller's guard
    // shows the error; the rows stay.
    if (failure) std::rethrow_exception(failure);
}

// Edit, delete and connect need a row; the other three work without one. A shadowed row enables
// the buttons as well: the click is refused with the reason by RefuseShadowed.
void TDbTestForm::UpdateDataSourceButtons() {
    const bool selected = !ui_->Datas->selectedItems().isEmpty();
    ui_->DSNEdit->setEnabled(selected);
    ui_->DSNDelete->setEnabled(selected);
    ui_->DSNConnect->setEnabled(selected);
    ui_->DSNCreate->setEnabled(true);
    ui_->DSNManager->setEnabled(true);
    ui_->DSNClose->setEnabled(true);
}

// To be called right after an installer call has reported failure. It returns only when the person
// cancelled; every other outcome throws, so the refresh that follows in the callers is then
// skipped.
void TDbTestForm::CheckInstallerError() {
    InstallerErrorCode code{};
    std::string message;
    if (!InstallerError(1, code, message, 512))
        throw DbError(W1250("Instalátor ODBC nevrátil popis chyby."));
    if (code == InstallerErrorCode::UserCanceled) return;
    throw DbError(message);
}

// Opens no connection yet: it stores the chosen name and moves on to the login page. The name is
// set before UpdateLoginControls runs, so the controls are updated for the new source.
void TDbTestForm::DSNConnectClick() {
    const auto source = Selected(*ui_->Datas);
    if (!source) return;
    RefuseShadowed(*source);
    SelectedDsn_ = source->name;
    ShowPage(TSLogin);
    UpdateLoginControls();
    LoginPage().DSUser->setFocus();
}

void TDbTestForm::DSNCreateClick() {
    if (InstallerCreateDataSource(this))
        InfoDlg(QStringLiteral("Datový zdroj byl úspěšně vytvořen."));
    else
        CheckInstallerError();
    // Reached after success and after a cancel; other failures have left through the exception.
    RefreshDataSources();
}

void TDbTestForm::DSNEditClick() {
    const auto source = Selected(*ui_->Datas);
    if (!source) return;
    RefuseShadowed(*source);
    // Held in a local variable because the call below gets a pointer into its characters.
    const std::string attributes = DsnAttributeList(source->name);
    if (!InstallerConfigDataSource(
            ui_->Datas,
            source->system ? InstallerRequest::ConfigSysDsn : InstallerRequest::ConfigDsn,
            source->driver, attributes.c_str()))
        CheckInstallerError();
    RefreshDataSources();
}

// The checks run from refusal through warning to question, and nothing is removed before the
// person has confirmed.
void TDbTestForm::DSNDeleteClick() {
    const auto source = Selected(*ui_->Datas);
    if (!source) return;
    RefuseShadowed(*source);
    // Sections of the same name in the same scope are mentioned before the question, so the answer
    // is given with them in mind.
    const std::string twins =
        DsnTwinNote(source->system ? DsnScope::System : DsnScope::User, source->name);
    if (!twins.empty()) WarningDlg(DisplayText(twins));
    const std::string attributes = DsnAttributeList(source->name);
    if (!ConfirmDlg(QStringLiteral("Opravdu chcete zrušit datový zdroj \"") + source->shownName +
                    QStringLiteral("\"?")))
        return;
    if (InstallerConfigDataSource(
            ui_->Datas,
            source->system ? InstallerRequest::RemoveSysDsn : InstallerRequest::RemoveDsn,
            source->driver, attributes.c_str()))
        InfoDlg(QStringLiteral("Datový zdroj \"") + source->shownName +
                QStringLiteral("\" byl úspěšně zrušen."));
    else
        CheckInstallerError();
    RefreshDataSources();
}

// The manager dialog can create, change and remove sources by itself, so the list is read again
// whatever was done there.
void TDbTestForm::DSNManagerClick() {
    InstallerManageDataSources(this);
    RefreshDataSources();
}

}  // namespace velmar
