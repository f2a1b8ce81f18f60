// The test page's statements tried by hand: a table with one text column,
// and a value inserted, deleted and selected back.
#include <QTimer>
#include <vector>

#include "connection/calls.h"
#include "connection/sqltext.h"
#include "dialogs/blockingcall.h"
#include "dialogs/msgdialog.h"
#include "dialogs/waitdialog.h"
#include "ui_dbtestform.h"
#include "ui_loginpage.h"
#include "ui_testpage.h"
#include "utils/cp1250.h"
#include "utils/text.h"
#include "wizard/busycursor.h"
#include "wizard/dbtestform.h"
#include "wizard/errordisplay.h"
#include "wizard/formlook.h"

namespace velmar {

namespace {

// A statement that answers at once shows no wait dialog; one that keeps the
// person waiting gets it, like the login.
constexpr int kWaitDialogAfterMs = 700;

}  // namespace

// Each handler is connected through Guarded, so the handlers below simply throw and leave the
// error box to it.
void TDbTestForm::BuildTestPage() {
    auto page = std::make_unique<Ui::TTestPage>();
    page->setupUi(ui_->Pages->widget(TSTest));
    SetupPageLook(ui_->Pages->widget(TSTest));

    connect(page->Close3, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->Back3, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ZpetClick));
    connect(page->CreateTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::CreateTableClick));
    connect(page->DropTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DropTableClick));
    connect(page->Insert, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::InsertClick));
    connect(page->Delete, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DeleteClick));
    connect(page->Select, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::SelectClick));
    connect(page->RunBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::RunBtnClick));
    testPage_ = std::move(page);
}

// Runs `work` through RunBlocking, off the GUI thread, and returns when it has finished. The work
// must therefore not touch widgets: callers read the fields beforehand and show their messages
// afterwards.
void TDbTestForm::RunStatements(const std::function<void()>& work) {
    // Being local, the timer is cancelled on return or throw. A statement that takes 300 ms never
    // shows the wait dialog; one that takes two seconds gets it after 700 ms.
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, this,
            [this] { ShowWait(QStringLiteral("Čekám na odpověď databáze"), 0, this); });
    later.start(kWaitDialogAfterMs);
    // Runs on every way out, also when the timer never fired and no dialog was shown.
    const struct WaitDialogCleanup {
        ~WaitDialogCleanup() { HideWait(); }
    } cleanup;
    try {
        RunBlocking(work);
    } catch (const StatementTimeout& e) {
        // A statement that certainly did not run can be repeated, so its timeout passes on
        // unchanged. Otherwise the error is rebuilt with the advice added and the same SQL state.
        if (!e.MayHaveRun()) throw;
        // Repeated blindly, an Insert that ran after all would be there twice.
        throw DbError(std::string(e.what()) +
                          W1250(" Než příkaz zopakujete, podívejte se tlačítkem Select, zda se "
                                "neprovedl."),
                      e.SqlState());
    }
}

void TDbTestForm::ExecSql(const std::string& statement) {
    // Checked before RunStatements, so that the work never dereferences a null connection.
    if (!MSConn_) throw DbError(W1250("Databáze není připojena."));
    RunStatements([&] { MSConn_->Execute(statement); });
}

// The query gets a plain pointer while MSConn_ keeps ownership, so it must not outlive the
// connection.
std::unique_ptr<Query> TDbTestForm::NewQuery() {
    return std::make_unique<Query>(MSConn_.get());
}

std::string TDbTestForm::FromDbText(std::string_view text) const {
    // The qualifier is needed: inside the class the bare name finds this one-argument member,
    // which hides the free function.
    return velmar::FromDbText(text, flags_.UseUtf8);
}

void TDbTestForm::CreateTableClick() {
    TBusyCursor busy;
    const std::string table = TypedText(TestPage().Table1->text());
    const std::string field = TypedText(TestPage().Field1->text());
    ExecSql(CreateTableSql(SelectedServerKind(), table, field));
    InfoDlg(DisplayText(
        Format(W1250("Tabulka '%s' byla vytvořena. Obsahuje jedno textové pole s názvem '%s'."),
               {table, field})));
    // Reached only after a successful create, since a failure throws out of ExecSql. Insert,
    // Delete and Select read these second fields, so the new table is ready for them.
    TestPage().Table2->setText(TestPage().Table1->text());
    TestPage().Field2->setText(TestPage().Field1->text());
}

void TDbTestForm::DropTableClick() {
    const std::string table = TypedText(TestPage().Table1->text());
    // A name that cannot be sent is refused before the question.
    RequireTableName(SelectedServerKind(), table);
    if (!ConfirmDlg(DisplayText(Format(W1250("Opravdu chcete vymazat tabulku '%s'?"), {table}))))
        return;
    // Set only after the question, so that the person answers it with the normal cursor.
    TBusyCursor busy;
    ExecSql(DropTableSql(SelectedServerKind(), table));
    InfoDlg(DisplayText(Format(W1250("Tabulka '%s' byla zrušena."), {table})));
    TestPage().Table2->clear();
    TestPage().Field2->clear();
}

// Shared by Insert and Delete, which differ only in the builder they pass. The names come from the
// second pair of fields, and the result is the row count ExecuteBound reports.
std::int64_t TDbTestForm::ValueStatement(ValueStatementBuilder build, const std::string& value) {
    const ServerKind kind = SelectedServerKind();
    const std::string table = TypedText(TestPage().Table2->text());
    const std::string field = TypedText(TestPage().Field2->text());
    // Refused before anything is sent.
    const std::string statement = build(kind, table, field);
    // The value is a bound parameter: whatever the session's character set
    // and literal rules, none of its bytes is read as part of the statement.
    const std::vector<std::string> parameters{ToDbText(value, flags_.UseUtf8)};
    std::int64_t rows = 0;
    RunStatements([&] { rows = MSConn_->ExecuteBound(statement, parameters); });
    return rows;
}

void TDbTestForm::InsertClick() {
    TBusyCursor busy;
    const std::string value = TypedText(TestPage().Value2->text());
    // The row count is not needed here: a failed insert throws and so skips the message below.
    ValueStatement(InsertSql, value);
    InfoDlg(DisplayText(Format(W1250("Hodnota '%s' byla vložena do tabulky."), {value})));
}

void TDbTestForm::DeleteClick() {
    TBusyCursor busy;
    const std::string value = TypedText(TestPage().Value2->text());
    // Saying "deleted" when no row held the value would be a failure told as
    // success.
    if (ValueStatement(DeleteSql, value) == 0)
        WarningDlg(DisplayText(
            Format(W1250("Tabulka neobsahuje hodnotu '%s', nic nebylo vymazáno."), {value})));
    else
        InfoDlg(DisplayText(Format(W1250("Hodnota '%s' byla vymazána z tabulky."), {value})));
}

void TDbTestForm::SelectClick() {
    TBusyCursor busy;
    const std::string table = TypedText(TestPage().Table2->text());
    const std::string field = TypedText(TestPage().Field2->text());
    // Created outside the work, so the query is destroyed on this thread when the handler ends,
    // not inside the blocking call.
    const std::unique_ptr<Query> query = NewQuery();
    std::vector<std::string> values;
    query->SetSql(SelectSql(SelectedServerKind(), table, field));
    // Opening and fetching both wait for the server, so the whole loop is in the work. Values are
    // converted as they are read, by the same `UseUtf8` flag that ValueStatement uses for sending.
    RunStatements([&] {
        query->Open();
        while (!query->Eof()) {
            values.push_back(FromDbText(query->FieldByName(field).AsVariantText()));
            query->Next();
        }
    });
    // Counts rows, not text: a table whose one row holds an empty string gives one value and is
    // listed, not reported as empty.
    if (!values.empty())
        InfoDlg(DisplayText(Format(W1250("Tabulka '%s' obsahuje tyto hodnoty:"), {table}) + "\r\n" +
                            CommaText(values)));
    else
        WarningDlg(DisplayText(Format(W1250("Tabulka '%s' je prázdná."), {table})));
}

}  // namespace velmar
