#include "wizard/dsn/dsnconfigdialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "dialogs/blockingcall.h"
#include "dialogs/dialogfont.h"
#include "dialogs/msgdialog.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "odbcconfig/dsnconnect.h"
#include "utils/cp1250.h"
#include "utils/text.h"
#include "wizard/dsn/odbcinstaller.h"

namespace velmar {

namespace {

enum Column { kKeyColumn = 0, kValueColumn = 1, kExplanationColumn = 2 };

QString Text(const std::string& platformText) {
    return QString::fromStdString(TextForDisplay(platformText));
}

std::string Platform(const QString& text) {
    return text.trimmed().toStdString();
}

QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QPushButton* PictureButton(const QString& text, const char* picture, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setIcon(ButtonPicture(QString::fromLatin1(picture)));
    button->setAutoDefault(false);
    return button;
}

// A small note under a field: grey, or dark red for a problem.
void SetNote(QLabel* label, const QString& text, bool problem) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(0xa0, 0x10, 0x10)
                             : QApplication::palette().color(QPalette::PlaceholderText));
    label->setPalette(palette);
    label->setText(text);
}

}  // namespace

TDsnConfigDialog::TDsnConfigDialog(QWidget* parent, Mode mode, DsnScope scope,
                                   const DsnDefinition& preset)
    : QDialog(parent), mode_(mode) {
    setObjectName(QStringLiteral("DsnConfigDialog"));
    setFont(DialogFont());
    setWindowIcon(ProgramIcon());
    setWindowTitle(mode == Mode::Create ? QStringLiteral("Nový datový zdroj ODBC")
                                        : QStringLiteral("Nastavení datového zdroje ODBC"));
    if (mode == Mode::Edit) replacing_ = preset.name;
    drivers_ = InstalledDrivers();

    auto* intro = new QLabel(
        mode == Mode::Create
            ? QStringLiteral(
                  "Datový zdroj určuje, kterým ovladačem a ke kterému serveru a databázi "
                  "se programy připojí. Přihlašovací údaje se v něm neukládají.")
            : QStringLiteral("Změny se uloží po stisknutí tlačítka OK. Přihlašovací údaje se "
                             "v datovém zdroji neukládají."),
        this);
    intro->setWordWrap(true);

    driverBox_ = new QComboBox(this);
    driverBox_->setObjectName(QStringLiteral("DriverBox"));
    for (const DriverInfo& d : drivers_) {
        driverBox_->addItem(Text(d.name), QByteArray::fromStdString(d.name));
        driverBox_->setItemData(
            driverBox_->count() - 1,
            Text(d.library + (d.description.empty() ? "" : "\n" + d.description)), Qt::ToolTipRole);
    }
    if (!preset.driver.empty()) {
        int index = driverBox_->findData(QByteArray::fromStdString(preset.driver));
        if (index < 0) {
            // A source may name its driver by library path or by a name since removed.
            driverBox_->addItem(Text(preset.driver), QByteArray::fromStdString(preset.driver));
            index = driverBox_->count() - 1;
        }
        driverBox_->setCurrentIndex(index);
    }
    driverBox_->setEnabled(mode == Mode::Create);
    driverBox_->setToolTip(
        QStringLiteral("Ovladač ODBC, přes který se programy k serveru připojí"));

    userScope_ = new QRadioButton(QStringLiteral("&Uživatelský"), this);
    userScope_->setToolTip(QStringLiteral("Zdroj uvidíte jen vy pod svým účtem"));
    systemScope_ = new QRadioButton(QStringLiteral("S&ystémový"), this);
    systemScope_->setToolTip(QStringLiteral("Zdroj uvidí všichni uživatelé počítače"));
    auto* scopeGroup = new QButtonGroup(this);
    scopeGroup->addButton(userScope_);
    scopeGroup->addButton(systemScope_);
    (scope == DsnScope::System ? systemScope_ : userScope_)->setChecked(true);
    userScope_->setEnabled(mode == Mode::Create);
    systemScope_->setEnabled(mode == Mode::Create);
    scopeNote_ = new QLabel(this);
    scopeNote_->setWordWrap(true);
    scopeNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    nameEdit_ = new QLineEdit(Text(preset.name), this);
    nameEdit_->setObjectName(QStringLiteral("NameEdit"));
    nameEdit_->setToolTip(
        QStringLiteral("Název, pod kterým se ke zdroji programy připojují; nejvýše 32 bajtů, "
                       "bez znaků [ ] { } ( ) , ; ? * = ! @ \\"));
    descriptionEdit_ = new QLineEdit(Text(preset.description), this);
    descriptionEdit_->setObjectName(QStringLiteral("DescriptionEdit"));
    descriptionEdit_->setToolTip(QStringLiteral("Nepovinný popis pro lidi"));

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setColumnStretch(1, 1);
    auto addLabel = [&](const QString& text, int row, QWidget* buddy) {
        auto* label = new QLabel(text, this);
        if (buddy) label->setBuddy(buddy);
        form->addWidget(label, row, 0);
    };
    addLabel(QStringLiteral("&Ovladač:"), 0, driverBox_);
    form->addWidget(driverBox_, 0, 1);
    addLabel(QStringLiteral("Typ zdroje:"), 1, nullptr);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(userScope_);
    scopeRow->addSpacing(16);
    scopeRow->addWidget(systemScope_);
    scopeRow->addStretch();
    form->addLayout(scopeRow, 1, 1);
    form->addWidget(scopeNote_, 2, 1);
    addLabel(QStringLiteral("&Název:"), 3, nameEdit_);
    form->addWidget(nameEdit_, 3, 1);
    addLabel(QStringLiteral("&Popis:"), 4, descriptionEdit_);
    form->addWidget(descriptionEdit_, 4, 1);

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("AttributeTable"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Klíč"), QStringLiteral("Hodnota"), QStringLiteral("Význam")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(kKeyColumn, QHeaderView::Interactive);
    table_->horizontalHeader()->setSectionResizeMode(kValueColumn, QHeaderView::Interactive);
    table_->horizontalHeader()->setSectionResizeMode(kExplanationColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->setColumnWidth(kKeyColumn, 130);
    table_->setColumnWidth(kValueColumn, 250);
    table_->setWordWrap(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    table_->setToolTip(QStringLiteral("Klíče a hodnoty, které ovladač čte z datového zdroje"));
    // Explanations wrap: row heights follow the column widths.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, table_,
            &QTableWidget::resizeRowsToContents);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == kKeyColumn) Explain(item->row());
    });

    addButton_ = PictureButton(QStringLiteral("Přid&at"), "new", this);
    addButton_->setToolTip(QStringLiteral("Přidat řádek s dalším klíčem"));
    removeButton_ = PictureButton(QStringLiteral("Odeb&rat"), "delete", this);
    removeButton_->setToolTip(QStringLiteral("Odebrat vybrané řádky"));
    removeButton_->setEnabled(false);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { removeButton_->setEnabled(!table_->selectedItems().isEmpty()); });
    connect(addButton_, &QPushButton::clicked, this, &TDsnConfigDialog::AddRow);
    connect(removeButton_, &QPushButton::clicked, this, &TDsnConfigDialog::RemoveRows);

    auto* group = new QGroupBox(QStringLiteral("Parametry ovladače"), this);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(table_, 1);
    auto* rowButtons = new QVBoxLayout;
    rowButtons->addWidget(addButton_);
    rowButtons->addWidget(removeButton_);
    rowButtons->addStretch();
    groupLayout->addLayout(rowButtons);

    testButton_ = PictureButton(QStringLiteral("&Vyzkoušet připojení"), "connect", this);
    testButton_->setToolTip(
        QStringLiteral("Připojit se k serveru s těmito údaji; nic se přitom neuloží"));
    okButton_ = PictureButton(QStringLiteral("OK"), "ok", this);
    okButton_->setDefault(true);
    okButton_->setToolTip(QStringLiteral("Uložit datový zdroj"));
    cancelButton_ = PictureButton(QStringLiteral("&Storno"), "cancel", this);
    cancelButton_->setToolTip(QStringLiteral("Zavřít bez uložení"));
    connect(testButton_, &QPushButton::clicked, this, &TDsnConfigDialog::TestConnectionClicked);
    connect(okButton_, &QPushButton::clicked, this, &TDsnConfigDialog::OkClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(testButton_);
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    resize(760, 540);
    setSizeGripEnabled(true);

    family_ = FamilyOf(driverBox_->currentIndex());
    if (mode == Mode::Create) {
        setAttributes(preset.attributes);
        // The preset's keys stay; the family's other keys are offered besides.
        const DriverFamily family = family_;
        family_ = DriverFamily::Unknown;
        for (const DsnAttribute& a : TemplateAttributes(family)) {
            bool present = false;
            for (int row = 0; row < table_->rowCount(); ++row)
                present = present || EqualsIgnoringAsciiCase(
                                         Platform(CellText(table_, row, kKeyColumn)), a.key);
            if (!present) AppendRow(Text(a.key), Text(a.value));
        }
        family_ = family;
        for (int row = 0; row < table_->rowCount(); ++row) Explain(row);
        connect(driverBox_, &QComboBox::currentIndexChanged, this,
                &TDsnConfigDialog::DriverChanged);
        connect(userScope_, &QRadioButton::toggled, this, &TDsnConfigDialog::UpdateScopeNote);
    } else {
        setAttributes(preset.attributes);
    }
    UpdateScopeNote();
    nameEdit_->setFocus();
}

void TDsnConfigDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    table_->resizeRowsToContents();
}

DriverFamily TDsnConfigDialog::FamilyOf(int index) const {
    if (index < 0) return DriverFamily::Unknown;
    const std::string name = driverBox_->itemData(index).toByteArray().toStdString();
    for (const DriverInfo& d : drivers_)
        if (d.name == name) return FamilyOfDriver(d.name, d.library);
    return FamilyOfDriver(name);
}

DsnScope TDsnConfigDialog::scope() const {
    return systemScope_->isChecked() ? DsnScope::System : DsnScope::User;
}

DsnDefinition TDsnConfigDialog::definition() const {
    DsnDefinition dsn;
    // Not trimmed: blanks around a name are refused with a message instead.
    dsn.name = nameEdit_->text().toStdString();
    dsn.description = Platform(descriptionEdit_->text());
    if (driverBox_->currentIndex() >= 0)
        dsn.driver = driverBox_->currentData().toByteArray().toStdString();
    for (int row = 0; row < table_->rowCount(); ++row) {
        DsnAttribute a{Platform(CellText(table_, row, kKeyColumn)),
                       Platform(CellText(table_, row, kValueColumn))};
        if (!a.key.empty() || !a.value.empty()) dsn.attributes.push_back(std::move(a));
    }
    return dsn;
}

void TDsnConfigDialog::setAttributes(const std::vector<DsnAttribute>& attributes) {
    table_->setRowCount(0);
    for (const DsnAttribute& a : attributes) AppendRow(Text(a.key), Text(a.value));
}

void TDsnConfigDialog::AppendRow(const QString& key, const QString& value) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    auto* keyItem = new QTableWidgetItem(key);
    keyItem->setTextAlignment(alignment);
    table_->setItem(row, kKeyColumn, keyItem);
    auto* valueItem = new QTableWidgetItem(value);
    valueItem->setTextAlignment(alignment);
    table_->setItem(row, kValueColumn, valueItem);
    auto* explanation = new QTableWidgetItem;
    explanation->setTextAlignment(alignment);
    explanation->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    explanation->setForeground(QApplication::palette().color(QPalette::PlaceholderText));
    table_->setItem(row, kExplanationColumn, explanation);
    Explain(row);
}

void TDsnConfigDialog::Explain(int row) {
    QTableWidgetItem* explanation = table_->item(row, kExplanationColumn);
    if (!explanation) return;
    const QString text = Text(KeyExplanation(family_, Platform(CellText(table_, row, kKeyColumn))));
    const QSignalBlocker block(table_);
    explanation->setText(text);
    for (int column : {kKeyColumn, kValueColumn, kExplanationColumn})
        if (QTableWidgetItem* item = table_->item(row, column)) item->setToolTip(text);
    table_->resizeRowToContents(row);
}

void TDsnConfigDialog::DriverChanged() {
    const DriverFamily family = FamilyOf(driverBox_->currentIndex());
    if (family == family_) return;
    // Rows the old driver offered and nobody changed give way to the new driver's.
    const std::vector<DsnAttribute> old = TemplateAttributes(family_);
    for (int row = table_->rowCount() - 1; row >= 0; --row) {
        const DsnAttribute a{Platform(CellText(table_, row, kKeyColumn)),
                             Platform(CellText(table_, row, kValueColumn))};
        for (const DsnAttribute& t : old)
            if (EqualsIgnoringAsciiCase(t.key, a.key) && t.value == a.value) {
                table_->removeRow(row);
                break;
            }
    }
    family_ = family;
    for (const DsnAttribute& t : TemplateAttributes(family)) {
        bool present = false;
        for (int row = 0; row < table_->rowCount(); ++row)
            present = present ||
                      EqualsIgnoringAsciiCase(Platform(CellText(table_, row, kKeyColumn)), t.key);
        if (!present) AppendRow(Text(t.key), Text(t.value));
    }
    for (int row = 0; row < table_->rowCount(); ++row) Explain(row);
}

void TDsnConfigDialog::UpdateScopeNote() {
    const std::string problem = ScopeWriteProblem(scope());
    if (!problem.empty())
        SetNote(scopeNote_, Text(problem), true);
    else
        SetNote(scopeNote_,
                (mode_ == Mode::Create ? QStringLiteral("Uloží se do souboru %1.")
                                       : QStringLiteral("Zdroj je uložen v souboru %1."))
                    .arg(Text(DsnFilePath(scope()))),
                false);
}

void TDsnConfigDialog::AddRow() {
    AppendRow({}, {});
    const int row = table_->rowCount() - 1;
    table_->setCurrentCell(row, kKeyColumn);
    table_->editItem(table_->item(row, kKeyColumn));
}

void TDsnConfigDialog::RemoveRows() {
    QList<int> rows;
    for (const QTableWidgetItem* item : table_->selectedItems())
        if (!rows.contains(item->row())) rows.append(item->row());
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) table_->removeRow(row);
}

void TDsnConfigDialog::TestConnectionClicked() {
    const DsnDefinition dsn = definition();
    if (dsn.driver.empty()) {
        WarningDlg(QStringLiteral("Vyberte ovladač."));
        return;
    }
    TDsnLoginDialog login(this);
    if (login.exec() != QDialog::Accepted) return;
    std::string user = login.userEdit()->text().toStdString();
    std::string password = login.passwordEdit()->text().toStdString();
    login.passwordEdit()->clear();

    ShowWait(QStringLiteral("Zkouším připojení k serveru"));
    ConnectionTestResult result;
    try {
        result =
            RunBlocking([&] { return TestConnection(dsn.driver, dsn.attributes, user, password); });
    } catch (...) {
        HideWait();
        std::fill(password.begin(), password.end(), '\0');
        throw;
    }
    HideWait();
    std::fill(password.begin(), password.end(), '\0');
    if (result.connected)
        InfoDlg(QStringLiteral("Připojení k serveru se podařilo."));
    else
        WarningDlg(
            QStringLiteral("Připojení k serveru se nezdařilo:\n%1").arg(Text(result.message)));
}

void TDsnConfigDialog::OkClicked() {
    const DsnDefinition dsn = definition();
    try {
        CheckDsnForSave(scope(), dsn, replacing_);
    } catch (const DsnError& e) {
        // Something the person can put right here: the dialog stays.
        WarningDlg(QString::fromStdString(TextForDisplay(e.what())));
        if (e.code() == InstallerErrorCode::InvalidDsn)
            nameEdit_->setFocus();
        else if (e.code() == InstallerErrorCode::InvalidKeywordValue)
            table_->setFocus();
        return;
    }
    try {
        SaveDsn(scope(), dsn, replacing_);
    } catch (const DsnError& e) {
        failure_.emplace(e);
        done(kSaveFailed);
        return;
    }
    accept();
}

TDsnLoginDialog::TDsnLoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DsnLoginDialog"));
    setFont(DialogFont());
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Zkouška připojení"));

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* text = new QLabel(
        QStringLiteral(
            "Zadejte uživatele a heslo pro přihlášení k serveru. Použijí se jen pro tuto "
            "zkoušku a nikam se neuloží."),
        this);
    text->setWordWrap(true);
    userEdit_ = new QLineEdit(this);
    userEdit_->setObjectName(QStringLiteral("UserEdit"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("PasswordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password);

    auto* form = new QGridLayout;
    auto* userLabel = new QLabel(QStringLiteral("&Uživatel:"), this);
    userLabel->setBuddy(userEdit_);
    auto* passwordLabel = new QLabel(QStringLiteral("&Heslo:"), this);
    passwordLabel->setBuddy(passwordEdit_);
    form->addWidget(userLabel, 0, 0);
    form->addWidget(userEdit_, 0, 1);
    form->addWidget(passwordLabel, 1, 0);
    form->addWidget(passwordEdit_, 1, 1);

    connectButton_ = PictureButton(QStringLiteral("&Připojit"), "connect", this);
    connectButton_->setDefault(true);
    cancelButton_ = PictureButton(QStringLiteral("&Storno"), "cancel", this);
    connect(connectButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(connectButton_);
    buttons->addWidget(cancelButton_);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setFixedWidth(380);
    userEdit_->setFocus();
}

}  // namespace velmar
