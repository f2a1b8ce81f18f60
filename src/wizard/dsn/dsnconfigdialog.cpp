/*
 * Shows one ODBC data source for creating or editing, lets the person try a connection with it and
 * saves it on OK. The constructor fills the widgets from a preset; from then on the widgets hold
 * the current state, and definition() reads them back for both the test and the save. The driver's
 * family decides which keys are offered and how each key is explained, so family_ has to be right
 * before rows are added. When editing, original_ is the baseline against which changes are saved,
 * and a conflict with the file moves that baseline. A close request during a test is put off until
 * the test has ended.
 */
#include "wizard/dsn/dsnconfigdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <functional>

#include "autotest/remedies.h"
#include "dialogs/blockingcall.h"
#include "dialogs/dialogfont.h"
#include "dialogs/displaytext.h"
#include "dialogs/msgdialog.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "odbcconfig/dsnconnect.h"
#include "ui_dsnconfigdialog.h"
#include "utils/secret.h"
#include "utils/text.h"
#include "wizard/dsn/dsnlogindialog.h"
#include "wizard/dsn/odbcinstaller.h"

namespace velmar {

namespace {

// The kind of server a driver family leads to, for the remedies.
ServerKind ServerKindOfFamily(DriverFamily family) {
    // Without a default label, so compilers that check enum switches can report a family added
    // later and not handled here.
    switch (family) {
        case DriverFamily::MariaDb:
            return MYSQL4;
        case DriverFamily::PostgreSql:
            return PGSQL8;
        case DriverFamily::FreeTds:
            return MSSQL7;
        case DriverFamily::Unknown:
            break;
    }
    return UNKNOWN;
}

// Only the first two columns are read back into the definition; the third is derived from the key.
enum Column { kKeyColumn = 0, kValueColumn = 1, kExplanationColumn = 2 };

// Widget text as UTF-8 with the blanks around it removed: " localhost " becomes "localhost".
std::string Platform(const QString& text) {
    return text.trimmed().toStdString();
}

// A cell that has no item yet reads as empty text.
QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// A row of the table as the store takes it: key and value trimmed.
DsnAttribute RowAttribute(const QTableWidget* table, int row) {
    return {Platform(CellText(table, row, kKeyColumn)),
            Platform(CellText(table, row, kValueColumn))};
}

// Tab and Shift+Tab in a cell's editor keep what was typed and leave the
// table, as they do from the table itself: the view's own handling would
// move to the next cell and round again, for ever.
class TTabLeavesDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The view installs its delegate as event filter on the cell editors, so the editor's keys
    // pass here first. The view is found through parent(), so the delegate has to be created with
    // the table as its parent. Tab with Ctrl or Alt is left to the base class.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        if (event->type() == QEvent::KeyPress && editor && view) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Commit comes before close: once the editor is closed, the typed text could no
                // longer be taken from it. NoHint keeps the view from opening another cell.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // The view, no longer editing, passes the key to the focus chain.
                QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers());
                // Delivered at once, so the event may live on the stack. Returning true then ends
                // the original key press, which would otherwise be handled a second time.
                QCoreApplication::sendEvent(view, &again);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

// A small note under a field: grey, or dark red for a problem.
void SetNote(QLabel* label, const QString& text, bool problem) {
    // The colour is set on each call, so a note that was red turns grey again once its problem is
    // gone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(0xa0, 0x10, 0x10)
                             : QApplication::palette().color(QPalette::PlaceholderText));
    label->setPalette(palette);
    label->setText(text);
}

}  // namespace

// The preset is what the widgets show; read is what the file held and matters only when editing.
// Most signals are connected after the fill, and the order of the steps near the end matters.
TDsnConfigDialog::TDsnConfigDialog(QWidget* parent, Mode mode, DsnScope scope,
                                   const DsnDefinition& preset,
                                   const std::optional<DsnDefinition>& read)
    : QDialog(parent), ui_(std::make_unique<Ui::TDsnConfigDialog>()), mode_(mode) {
    setFont(DialogFont());
    ui_->setupUi(this);
    ApplyProgramIcon(this);
    ApplyButtonPictures(this);
    if (mode == Mode::Create) {
        setWindowTitle(QStringLiteral("Nový datový zdroj ODBC"));
        ui_->IntroLabel->setText(
            QStringLiteral("Datový zdroj určuje, kterým ovladačem a ke kterému serveru a databázi "
                           "se programy připojí. Přihlašovací údaje se v něm neukládají."));
    } else {
        setWindowTitle(QStringLiteral("Nastavení datového zdroje ODBC"));
        ui_->IntroLabel->setText(
            QStringLiteral("Změny se uloží po stisknutí tlačítka OK. Přihlašovací údaje se "
                           "v datovém zdroji neukládají."));
        // The baseline for SaveDsnChanges. It is the file's state where the caller passes one,
        // since the preset may already differ from it; otherwise the preset itself.
        original_ = read.value_or(preset);
    }
    // Loaded before the driver box is filled and before FamilyOf, which looks the drivers up here.
    drivers_ = InstalledDrivers();

    QComboBox* driverBox = ui_->DriverBox;
    // The box shows converted text but carries the driver's name as bytes. Lookups and the saved
    // definition use the bytes, so the conversion for display cannot alter a name.
    for (const DriverInfo& d : drivers_) {
        driverBox->addItem(DisplayText(d.name), QByteArray::fromStdString(d.name));
        driverBox->setItemData(
            driverBox->count() - 1,
            DisplayText(d.library + (d.description.empty() ? "" : "\n" + d.description)),
            Qt::ToolTipRole);
    }
    if (!preset.driver.empty()) {
        int index = driverBox->findData(QByteArray::fromStdString(preset.driver));
        if (index < 0) {
            // A source may name its driver by library path or by a name since removed.
            driverBox->addItem(DisplayText(preset.driver),
                               QByteArray::fromStdString(preset.driver));
            index = driverBox->count() - 1;
        }
        driverBox->setCurrentIndex(index);
    }
    // Driver and scope are fixed for an existing source, which is why their change signals are
    // connected only when creating.
    driverBox->setEnabled(mode == Mode::Create);
    (scope == DsnScope::System ? ui_->SystemScopeButton : ui_->UserScopeButton)->setChecked(true);
    ui_->UserScopeButton->setEnabled(mode == Mode::Create);
    ui_->SystemScopeButton->setEnabled(mode == Mode::Create);
    ui_->NameEdit->setText(DisplayText(preset.name));
    ui_->DescriptionEdit->setText(DisplayText(preset.description));

    QTableWidget* table = ui_->AttributeTable;
    // The table does not take ownership of a delegate it is given; as the parent it deletes it,
    // and the delegate finds its view the same way.
    table->setItemDelegate(new TTabLeavesDelegate(table));
    table->setColumnWidth(kKeyColumn, 130);
    table->setColumnWidth(kValueColumn, 250);
    // Explanations wrap: row heights follow the column widths.
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
            &QTableWidget::resizeRowsToContents);
    // Only a changed key calls for a new explanation; edits of values are ignored.
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == kKeyColumn) Explain(item->row());
    });
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        ui_->RemoveButton->setEnabled(!ui_->AttributeTable->selectedItems().isEmpty());
    });
    connect(ui_->AddButton, &QPushButton::clicked, this, &TDsnConfigDialog::AddRow);
    connect(ui_->RemoveButton, &QPushButton::clicked, this, &TDsnConfigDialog::RemoveRows);
    connect(ui_->TestButton, &QPushButton::clicked, this, &TDsnConfigDialog::TestConnectionClicked);
    connect(ui_->OkButton, &QPushButton::clicked, this, &TDsnConfigDialog::OkClicked);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Set before the rows are made, because AppendRow explains each key for this family.
    family_ = FamilyOf(driverBox->currentIndex());
    SetAttributes(preset.attributes);
    if (mode == Mode::Create) {
        // The preset's keys stay; the family's other keys are offered besides.
        OfferTemplateKeys();
        // Connected only now: filling the box already changes its index, as the first item added
        // becomes current, and DriverChanged must not run on a half-filled dialog.
        connect(driverBox, &QComboBox::currentIndexChanged, this, &TDsnConfigDialog::DriverChanged);
        connect(ui_->UserScopeButton, &QRadioButton::toggled, this,
                &TDsnConfigDialog::UpdateScopeNote);
    }
    UpdateScopeNote();
    ui_->NameEdit->setFocus();
}

// Defined here, where the Ui class is complete, as the unique_ptr's deleter needs it.
TDsnConfigDialog::~TDsnConfigDialog() = default;

// Heights computed while the rows were being added rest on the column widths before layout, so
// they are worked out again once the dialog is shown.
void TDsnConfigDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->AttributeTable->resizeRowsToContents();
}

// A listed driver is judged by its name and its library. A driver missing from the list, such as
// one added from the preset, has only its name to go by. Index -1, no driver chosen, gives
// Unknown.
DriverFamily TDsnConfigDialog::FamilyOf(int index) const {
    if (index < 0) return DriverFamily::Unknown;
    const std::string name = ui_->DriverBox->itemData(index).toByteArray().toStdString();
    for (const DriverInfo& d : drivers_)
        if (d.name == name) return FamilyOfDriver(d.name, d.library);
    return FamilyOfDriver(name);
}

DsnScope TDsnConfigDialog::scope() const {
    return ui_->SystemScopeButton->isChecked() ? DsnScope::System : DsnScope::User;
}

// Takes the widgets as they stand at the moment of the call, so each test or save sees the latest
// input. A driver box without a selection leaves the driver empty.
DsnDefinition TDsnConfigDialog::definition() const {
    DsnDefinition dsn;
    // Not trimmed: blanks around a name are refused with a message instead.
    dsn.name = ui_->NameEdit->text().toStdString();
    dsn.description = Platform(ui_->DescriptionEdit->text());
    if (ui_->DriverBox->currentIndex() >= 0)
        dsn.driver = ui_->DriverBox->currentData().toByteArray().toStdString();
    for (int row = 0; row < ui_->AttributeTable->rowCount(); ++row) {
        // Wholly empty rows, such as one just added and not filled in, are dropped. A row with
        // only a key or only a value is kept as typed.
        DsnAttribute a = RowAttribute(ui_->AttributeTable, row);
        if (!a.key.empty() || !a.value.empty()) dsn.attributes.push_back(std::move(a));
    }
    return dsn;
}

void TDsnConfigDialog::SetAttributes(const std::vector<DsnAttribute>& attributes) {
    ui_->AttributeTable->setRowCount(0);
    for (const DsnAttribute& a : attributes) AppendRow(DisplayText(a.key), DisplayText(a.value));
}

// Makes all three items of the row, then explains it. Explain and TakeTheirs rely on these items
// being there.
void TDsnConfigDialog::AppendRow(const QString& key, const QString& value) {
    const int row = ui_->AttributeTable->rowCount();
    ui_->AttributeTable->insertRow(row);
    const Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    auto* keyItem = new QTableWidgetItem(key);
    keyItem->setTextAlignment(alignment);
    ui_->AttributeTable->setItem(row, kKeyColumn, keyItem);
    auto* valueItem = new QTableWidgetItem(value);
    valueItem->setTextAlignment(alignment);
    ui_->AttributeTable->setItem(row, kValueColumn, valueItem);
    auto* explanation = new QTableWidgetItem;
    explanation->setTextAlignment(alignment);
    // Without the editable flag: the cell can be selected, also to remove its row, but not typed
    // in.
    explanation->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    explanation->setForeground(QApplication::palette().color(QPalette::PlaceholderText));
    ui_->AttributeTable->setItem(row, kExplanationColumn, explanation);
    Explain(row);
}

void TDsnConfigDialog::Explain(int row) {
    QTableWidgetItem* explanation = ui_->AttributeTable->item(row, kExplanationColumn);
    // Placing the key item can already report a change, before AppendRow has made the third item;
    // its own call at the end then does the work.
    if (!explanation) return;
    const QString text =
        DisplayText(KeyExplanation(family_, RowAttribute(ui_->AttributeTable, row).key));
    // The tooltip set on the key cell would count as a change in the key column and call this
    // method again. Only the table's signals are held back, not its model's, so the view still
    // repaints.
    const QSignalBlocker block(ui_->AttributeTable);
    explanation->setText(text);
    for (int column : {kKeyColumn, kValueColumn, kExplanationColumn})
        if (QTableWidgetItem* item = ui_->AttributeTable->item(row, column)) item->setToolTip(text);
    ui_->AttributeTable->resizeRowToContents(row);
}

// Swaps the offered keys when the new driver belongs to another family. Between two drivers of one
// family the rows stay untouched.
void TDsnConfigDialog::DriverChanged() {
    const DriverFamily family = FamilyOf(ui_->DriverBox->currentIndex());
    if (family == family_) return;
    // Rows the old driver offered and nobody changed give way to the new driver's.
    QTableWidget* table = ui_->AttributeTable;
    const std::vector<DsnAttribute> old = TemplateAttributes(family_);
    // From the last row up, so a removal shifts only rows already looked at. Keys match in any
    // letter case, values exactly: if the old template offered Port=5432, an untouched row goes,
    // while one changed to 5433 stays and keeps the new template from offering its own Port.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        const DsnAttribute a = RowAttribute(table, row);
        for (const DsnAttribute& t : old)
            if (EqualsIgnoringAsciiCase(t.key, a.key) && t.value == a.value) {
                table->removeRow(row);
                break;
            }
    }
    // Switched only after the old family's rows are gone and before the new ones are offered, as
    // both steps depend on it.
    family_ = family;
    OfferTemplateKeys();
}

// Adds the family's keys that the table lacks; a key already there keeps its value. Then every row
// is explained again, because rows kept from before still carry the previous family's text.
void TDsnConfigDialog::OfferTemplateKeys() {
    for (const DsnAttribute& t : TemplateAttributes(family_))
        if (!HasKey(t.key)) AppendRow(DisplayText(t.key), DisplayText(t.value));
    for (int row = 0; row < ui_->AttributeTable->rowCount(); ++row) Explain(row);
}

bool TDsnConfigDialog::HasKey(const std::string& key) const {
    for (int row = 0; row < ui_->AttributeTable->rowCount(); ++row)
        if (EqualsIgnoringAsciiCase(RowAttribute(ui_->AttributeTable, row).key, key)) return true;
    return false;
}

// A scope that cannot be written is the more pressing news and replaces the file note altogether.
// The twin note is looked up by the name the source had when opened, not by what is in the name
// field now.
void TDsnConfigDialog::UpdateScopeNote() {
    const std::string problem = ScopeWriteProblem(scope());
    if (!problem.empty()) {
        SetNote(ui_->ScopeNote, DisplayText(problem), true);
        return;
    }
    QString note = (mode_ == Mode::Create ? QStringLiteral("Uloží se do souboru %1.")
                                          : QStringLiteral("Zdroj je uložen v souboru %1."))
                       .arg(DisplayText(DsnFilePath(scope())));
    // Said before the save: the file has sections of the same name that the
    // driver manager does not use.
    const std::string twins = mode_ == Mode::Edit ? DsnTwinNote(scope(), original_.name) : "";
    if (!twins.empty()) note += QLatin1Char('\n') + DisplayText(twins);
    SetNote(ui_->ScopeNote, note, !twins.empty());
}

// Opens the key cell for typing at once. A row left empty does no harm, since definition() skips
// it.
void TDsnConfigDialog::AddRow() {
    AppendRow({}, {});
    const int row = ui_->AttributeTable->rowCount() - 1;
    ui_->AttributeTable->setCurrentCell(row, kKeyColumn);
    ui_->AttributeTable->editItem(ui_->AttributeTable->item(row, kKeyColumn));
}

void TDsnConfigDialog::RemoveRows() {
    QList<int> rows;
    // The selection lists cells, so a fully selected row turns up three times; each row number is
    // kept once.
    for (const QTableWidgetItem* item : ui_->AttributeTable->selectedItems())
        if (!rows.contains(item->row())) rows.append(item->row());
    // Highest first, so the numbers still to come stay valid. With rows 1 and 3 selected, removing
    // 1 first would move row 3 to place 2, and the second removal would hit the former row 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) ui_->AttributeTable->removeRow(row);
}

// Tries what the dialog holds now, saved or not, and saves nothing itself. Only a driver is
// required; the source's name plays no part in connecting.
void TDsnConfigDialog::TestConnectionClicked() {
    const DsnDefinition dsn = definition();
    if (dsn.driver.empty()) {
        WarningDlg(QStringLiteral("Vyberte ovladač."));
        return;
    }
    std::string user;
    Secret password;
    {
        // Gone, with the password in its field, before the connection is tried.
        TDsnLoginDialog login(this);
        if (login.exec() != QDialog::Accepted) return;
        user = login.userName().toStdString();
        password = TypedSecret(login.password());
    }

    // A connection of its own, living only for this test, so the main window's connection is not
    // touched.
    OdbcConnection connection(TimeoutsFromEnvironment());
    ConnectionTestResult result;
    bool stopped = false;
    {
        // A close request while the test waits cancels it; the dialog closes
        // once it has ended.
        testing_ = &connection;
        // Clears testing_ on every way out, exceptions included. A pointer left behind would
        // outlive the connection, and closeEvent would go on refusing to close. It refers to the
        // member itself, so the reset reaches the dialog.
        const struct Done {
            OdbcConnection*& testing;
            ~Done() {
                testing = nullptr;
                HideWait();
            }
        } done{testing_};
        ShowWait(QStringLiteral("Zkouším připojení k serveru"), 0, this);
        try {
            result = RunBlocking([&] {
                return TestConnection(connection, dsn.driver, dsn.attributes, user, password);
            });
        } catch (const EAbort&) {
            // Closed meanwhile, this dialog or the program.
            stopped = true;
        }
    }
    // Looked at before the result: whoever asked to close gets no message box, even if the
    // connection succeeded. testing_ is null again by now.
    if (closeWanted_) {
        closeWanted_ = false;
        reject();
        return;
    }
    // Given up without a close request to this dialog, so there is no result to report.
    if (stopped) return;
    if (result.connected) {
        InfoDlg(QStringLiteral("Připojení k serveru se podařilo."));
        return;
    }
    QString text =
        QStringLiteral("Připojení k serveru se nezdařilo:\n%1").arg(DisplayText(result.message));
    // The same remedy as the login page's and the headless runner's for the
    // same failure; the kind is the driver's.
    if (result.error) {
        const LoginTarget target{dsn.name, user, ServerKindOfFamily(family_), CharsetChoice::Auto};
        if (const auto remedy = LoginRemedy(target, connection, *result.error)) {
            while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
            // Line breaks at the message's end were cut off first, so exactly one blank line
            // separates it from the remedy.
            text += QStringLiteral("\n\n") + DisplayText(RemedyLine(*remedy));
        }
    }
    WarningDlg(text);
}

// While a test runs the event is refused, because TestConnectionClicked is still on the stack and
// uses this dialog. It is told to finish through Cancel, and it rejects the dialog itself when it
// sees closeWanted_.
void TDsnConfigDialog::closeEvent(QCloseEvent* event) {
    if (testing_) {
        closeWanted_ = true;
        testing_->Cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Each pass reads the widgets anew and tries to save; only success leaves the loop for accept().
// After a confirmed conflict the file's values become the baseline and the save is repeated: with
// a read at first, b now in the file and c typed, the second pass saves c as a change from b.
void TDsnConfigDialog::OkClicked() {
    for (;;) {
        try {
            if (mode_ == Mode::Create)
                SaveDsn(scope(), definition());
            else
                SaveDsnChanges(scope(), original_, definition());
            break;
        } catch (const DsnConflictError& e) {
            if (!ConfirmDlg(DisplayText(e.what()) +
                            QStringLiteral("\n\nPřepsat tyto klíče vašimi hodnotami? Při odpovědi "
                                           "Ne se do tabulky načtou hodnoty ze souboru a nic se "
                                           "neuloží."))) {
                // The dialog stays open with the file's values in it, so they can be looked over
                // before the next OK.
                TakeTheirs(e.conflicts());
                return;
            }
            // Yes: the person's values, now as changes from the file's.
            for (const DsnConflict& c : e.conflicts()) original_.Set(c.key, c.theirs);
        } catch (const DsnError& e) {
            // Whatever failed, the dialog stays with what was typed: the person
            // may put it right, try again or cancel.
            WarningDlg(DisplayText(e.what()));
            // The focus goes to the field the error is about; for other errors it stays where it
            // was.
            if (e.code() == InstallerErrorCode::InvalidDsn)
                ui_->NameEdit->setFocus();
            else if (e.code() == InstallerErrorCode::InvalidKeywordValue)
                ui_->AttributeTable->setFocus();
            return;
        }
    }
    accept();
}

// Takes over the file's value for each conflicting key, in the baseline as well as in the widgets,
// so the next save no longer sees a difference there. What was typed for other keys stays.
void TDsnConfigDialog::TakeTheirs(const std::vector<DsnConflict>& conflicts) {
    QTableWidget* table = ui_->AttributeTable;
    for (const DsnConflict& c : conflicts) {
        original_.Set(c.key, c.theirs);
        // No value means that the key is gone from the file; the description then becomes empty.
        const QString value = DisplayText(c.theirs.value_or(""));
        if (EqualsIgnoringAsciiCase(c.key, DsnDefinition::kDescriptionKey)) {
            ui_->DescriptionEdit->setText(value);
            continue;
        }
        if (EqualsIgnoringAsciiCase(c.key, DsnDefinition::kDriverKey)) {
            const int index =
                ui_->DriverBox->findData(QByteArray::fromStdString(c.theirs.value_or("")));
            if (index >= 0) ui_->DriverBox->setCurrentIndex(index);
            continue;
        }
        // Searched from the end, leaving -1 when no row has the key.
        int row = table->rowCount() - 1;
        while (row >= 0 && !EqualsIgnoringAsciiCase(RowAttribute(table, row).key, c.key)) --row;
        if (!c.theirs) {
            // The key is gone from the file, so its row goes too; without such a row nothing is
            // left to do.
            if (row >= 0) table->removeRow(row);
        } else if (row >= 0) {
            table->item(row, kValueColumn)->setText(value);
        } else {
            // The person had removed or renamed the row, but the file still has the key, so it
            // comes back with the file's value.
            AppendRow(DisplayText(c.key), value);
        }
    }
}

}  // namespace velmar
