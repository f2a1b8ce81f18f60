#include "wizard/dsn/odbcadmindialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/dialogfont.h"
#include "dialogs/msgdialog.h"
#include "dialogs/programresources.h"
#include "utils/cp1250.h"
#include "wizard/dsn/dsnconfigdialog.h"

namespace velmar {

namespace {

QString Text(const std::string& platformText) {
    return QString::fromStdString(TextForDisplay(platformText));
}

QPushButton* PictureButton(const QString& text, const char* picture, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setIcon(ButtonPicture(QString::fromLatin1(picture)));
    button->setAutoDefault(false);
    return button;
}

QTreeWidget* MakeList(const QStringList& headings, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(headings);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(0, 160);
    list->setColumnWidth(1, 170);
    return list;
}

// An explanation under a list, with an information or a warning sign.
QWidget* MakeNote(QLabel*& note, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("NoteIcon"));
    icon->setPixmap(box->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    note = new QLabel(box);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(note, 1);
    return box;
}

void SetNote(QLabel* note, const QString& text, bool warning) {
    note->setText(text);
    if (auto* icon = note->parentWidget()->findChild<QLabel*>(QStringLiteral("NoteIcon")))
        icon->setPixmap(note->style()
                            ->standardIcon(warning ? QStyle::SP_MessageBoxWarning
                                                   : QStyle::SP_MessageBoxInformation)
                            .pixmap(32, 32));
}

int PageIndex(DsnScope scope) {
    return scope == DsnScope::System ? 1 : 0;
}

}  // namespace

TOdbcAdminDialog::TOdbcAdminDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OdbcAdminDialog"));
    setFont(DialogFont());
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Správce zdrojů dat ODBC"));

    tabs_ = new QTabWidget(this);
    tabs_->addTab(MakeScopePage(DsnScope::User), QStringLiteral("Uživatelské DSN"));
    tabs_->addTab(MakeScopePage(DsnScope::System), QStringLiteral("Systémové DSN"));
    tabs_->addTab(MakeDriverPage(), QStringLiteral("Ovladače"));

    close_ = PictureButton(QStringLiteral("&Zavřít"), "close", this);
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    resize(660, 460);
    setSizeGripEnabled(true);

    Refresh();
}

QWidget* TOdbcAdminDialog::MakeScopePage(DsnScope scope) {
    auto* page = new QWidget(this);
    ScopePage& p = pages_[PageIndex(scope)];
    const bool system = scope == DsnScope::System;
    auto* heading = new QLabel(system ? QStringLiteral("&Systémové datové zdroje:")
                                      : QStringLiteral("&Uživatelské datové zdroje:"),
                               page);
    p.list = MakeList({QStringLiteral("Název"), QStringLiteral("Ovladač"), QStringLiteral("Popis")},
                      page);
    p.list->setObjectName(system ? QStringLiteral("SystemDsnList") : QStringLiteral("UserDsnList"));
    heading->setBuddy(p.list);
    p.add = PictureButton(QStringLiteral("&Přidat..."), "new", page);
    p.add->setToolTip(QStringLiteral("Vytvořit nový datový zdroj"));
    p.remove = PictureButton(QStringLiteral("&Odebrat"), "delete", page);
    p.remove->setToolTip(QStringLiteral("Zrušit vybraný datový zdroj"));
    p.configure = PictureButton(QStringLiteral("&Konfigurovat..."), "edit", page);
    p.configure->setToolTip(QStringLiteral("Změnit nastavení vybraného datového zdroje"));

    connect(p.add, &QPushButton::clicked, this, [this, scope] { AddClicked(scope); });
    connect(p.remove, &QPushButton::clicked, this, [this, scope] { RemoveClicked(scope); });
    connect(p.configure, &QPushButton::clicked, this, [this, scope] { ConfigureClicked(scope); });
    connect(p.list, &QTreeWidget::itemSelectionChanged, this,
            [this, scope] { UpdateButtons(scope); });
    connect(p.list, &QTreeWidget::itemDoubleClicked, this,
            [this, scope] { ConfigureClicked(scope); });

    auto* side = new QVBoxLayout;
    side->addWidget(p.add);
    side->addWidget(p.remove);
    side->addWidget(p.configure);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(p.list, 1);
    row->addLayout(side);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addLayout(row, 1);
    layout->addWidget(MakeNote(p.note, page));
    return page;
}

QWidget* TOdbcAdminDialog::MakeDriverPage() {
    auto* page = new QWidget(this);
    auto* heading =
        new QLabel(QStringLiteral("Ovladače ODBC nainstalované v tomto počítači:"), page);
    drivers_ = MakeList(
        {QStringLiteral("Název"), QStringLiteral("Knihovna"), QStringLiteral("Popis")}, page);
    drivers_->setObjectName(QStringLiteral("DriverList"));
    drivers_->setColumnWidth(1, 250);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addWidget(drivers_, 1);
    layout->addWidget(MakeNote(driverNote_, page));
    return page;
}

void TOdbcAdminDialog::Refresh(DsnScope scope, const std::string& select) {
    FillScope(DsnScope::User, scope == DsnScope::User ? select : std::string());
    FillScope(DsnScope::System, scope == DsnScope::System ? select : std::string());
    FillDrivers();
    if (!select.empty()) tabs_->setCurrentIndex(PageIndex(scope));
}

void TOdbcAdminDialog::FillScope(DsnScope scope, const std::string& select) {
    const ScopePage& p = Page(scope);
    p.list->clear();
    const QString path = Text(DsnFilePath(scope));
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
            auto* item =
                new QTreeWidgetItem(p.list, {Text(s.name), Text(s.driver), Text(s.description)});
            item->setData(0, Qt::UserRole, QByteArray::fromStdString(s.name));
            if (s.name == select) p.list->setCurrentItem(item);
        }
        if (const std::string problem = ScopeWriteProblem(scope); !problem.empty()) {
            note += QStringLiteral("\n") + Text(problem);
            warning = true;
        }
    } catch (const DsnError& e) {
        note += QStringLiteral("\n") + Text(e.what());
        warning = true;
    }
    SetNote(p.note, note, warning);
    UpdateButtons(scope);
}

void TOdbcAdminDialog::FillDrivers() {
    drivers_->clear();
    QString note = QStringLiteral(
                       "Ovladače se instalují balíčky systému, například odbc-mariadb, "
                       "odbc-postgresql nebo tdsodbc. Jsou zapsány v souboru %1.")
                       .arg(Text(DriverFilePath()));
    bool warning = false;
    try {
        for (const DriverInfo& d : InstalledDrivers()) {
            auto* item =
                new QTreeWidgetItem(drivers_, {Text(d.name), Text(d.library), Text(d.description)});
            for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
        }
        drivers_->resizeColumnToContents(0);
        drivers_->resizeColumnToContents(1);
    } catch (const DsnError& e) {
        note += QStringLiteral("\n") + Text(e.what());
        warning = true;
    }
    SetNote(driverNote_, note, warning);
}

void TOdbcAdminDialog::UpdateButtons(DsnScope scope) {
    const ScopePage& p = Page(scope);
    const bool selected = !p.list->selectedItems().isEmpty();
    p.configure->setEnabled(selected);
    p.remove->setEnabled(selected);
}

std::string TOdbcAdminDialog::SelectedName(DsnScope scope) const {
    const QList<QTreeWidgetItem*> items = Page(scope).list->selectedItems();
    if (items.isEmpty()) return {};
    return items.first()->data(0, Qt::UserRole).toByteArray().toStdString();
}

void TOdbcAdminDialog::AddClicked(DsnScope scope) {
    try {
        TDsnConfigDialog dialog(this, TDsnConfigDialog::Mode::Create, scope);
        const int result = dialog.exec();
        if (result == QDialog::Accepted) {
            Refresh(dialog.scope(), dialog.definition().name);
            return;
        }
        if (dialog.failure()) WarningDlg(Text(dialog.failure()->what()));
    } catch (const DsnError& e) {
        WarningDlg(Text(e.what()));
    }
    Refresh(scope);
}

void TOdbcAdminDialog::ConfigureClicked(DsnScope scope) {
    const std::string name = SelectedName(scope);
    if (name.empty()) return;
    try {
        const std::optional<DsnDefinition> dsn = ReadDsn(scope, name);
        if (!dsn) {
            WarningDlg(QStringLiteral("Datový zdroj \"%1\" už neexistuje.").arg(Text(name)));
        } else {
            TDsnConfigDialog dialog(this, TDsnConfigDialog::Mode::Edit, scope, *dsn);
            const int result = dialog.exec();
            if (result == QDialog::Accepted) {
                Refresh(scope, dialog.definition().name);
                return;
            }
            if (dialog.failure()) WarningDlg(Text(dialog.failure()->what()));
        }
    } catch (const DsnError& e) {
        WarningDlg(Text(e.what()));
    }
    Refresh(scope, name);
}

void TOdbcAdminDialog::RemoveClicked(DsnScope scope) {
    const std::string name = SelectedName(scope);
    if (name.empty()) return;
    if (!ConfirmDlg(QStringLiteral("Opravdu chcete zrušit datový zdroj \"%1\"?").arg(Text(name))))
        return;
    try {
        RemoveDsn(scope, name);
    } catch (const DsnError& e) {
        WarningDlg(Text(e.what()));
        Refresh(scope, name);
        return;
    }
    Refresh(scope);
}

}  // namespace velmar
