// The test page's statements tried by hand: a table with one text column,
// and a value inserted, deleted and selected back.
#include <vector>

#include "connection/sqltext.h"
#include "dialogs/msgdialog.h"
#include "ui_loginpage.h"
#include "ui_testpage.h"
#include "utils/cp1250.h"
#include "utils/text.h"
#include "wizard/busycursor.h"
#include "wizard/dbtestform.h"
#include "wizard/errordisplay.h"

using namespace velmar;

void TDbTestForm::ExecSql(const std::string& statement) {
    if (!MSConn_) throw DbError(W1250("Databáze není připojena."));
    MSConn_->Execute(statement);
}

std::unique_ptr<Query> TDbTestForm::NewQuery() {
    return std::make_unique<Query>(MSConn_.get());
}

std::string TDbTestForm::EscapeString(std::string_view value) const {
    return velmar::EscapeString(value, LoginPage().DSMsSQL->isChecked() ? MSSQL7 : MYSQL4,
                                flags_.UseUtf8);
}

std::string TDbTestForm::FromDbText(std::string_view text) const {
    return velmar::FromDbText(text, flags_.UseUtf8);
}

void TDbTestForm::CreateTableClick() {
    TBusyCursor busy;
    const std::string table = TypedText(TestPage().Table1->text());
    const std::string field = TypedText(TestPage().Field1->text());
    if (LoginPage().DSMySQL->isChecked())
        ExecSql(
            Format("CREATE TABLE %s (%s varchar (255) NOT NULL DEFAULT '' PRIMARY KEY) "
                   "ENGINE = INNODB",
                   {table, field}));
    else if (LoginPage().DSPgSQL->isChecked())
        ExecSql(Format("CREATE TABLE %s (%s varchar (255) NOT NULL DEFAULT '' PRIMARY KEY)",
                       {table, field}));
    else if (LoginPage().DSMsSQL->isChecked())
        ExecSql(
            Format("CREATE TABLE [dbo].[%s] ([%s] [varchar] (255) NOT NULL DEFAULT '' "
                   "PRIMARY KEY)",
                   {table, field}));
    InfoDlg(DisplayText(
        Format(W1250("Tabulka '%s' byla vytvořena. Obsahuje jedno textové pole s názvem '%s'."),
               {table, field})));
    TestPage().Table2->setText(TestPage().Table1->text());
    TestPage().Field2->setText(TestPage().Field1->text());
}

void TDbTestForm::DropTableClick() {
    const std::string table = TypedText(TestPage().Table1->text());
    if (!ConfirmDlg(DisplayText(Format(W1250("Opravdu chcete vymazat tabulku '%s'?"), {table}))))
        return;
    TBusyCursor busy;
    ExecSql(Format(LoginPage().DSMsSQL->isChecked() ? "DROP TABLE [dbo].[%s]" : "DROP TABLE %s",
                   {table}));
    InfoDlg(DisplayText(Format(W1250("Tabulka '%s' byla zrušena."), {table})));
    TestPage().Table2->clear();
    TestPage().Field2->clear();
}

void TDbTestForm::InsertClick() {
    TBusyCursor busy;
    const std::string value = TypedText(TestPage().Value2->text());
    ExecSql(Format("INSERT INTO %s (%s) VALUES ('%s')",
                   {TypedText(TestPage().Table2->text()), TypedText(TestPage().Field2->text()),
                    EscapeString(value)}));
    InfoDlg(DisplayText(Format(W1250("Hodnota '%s' byla vložena do tabulky."), {value})));
}

void TDbTestForm::DeleteClick() {
    TBusyCursor busy;
    const std::string value = TypedText(TestPage().Value2->text());
    ExecSql(Format("DELETE FROM %s WHERE (%s='%s')",
                   {TypedText(TestPage().Table2->text()), TypedText(TestPage().Field2->text()),
                    EscapeString(value)}));
    InfoDlg(DisplayText(Format(W1250("Hodnota '%s' byla vymazána z tabulky."), {value})));
}

void TDbTestForm::SelectClick() {
    TBusyCursor busy;
    const std::string table = TypedText(TestPage().Table2->text());
    const std::string field = TypedText(TestPage().Field2->text());
    const std::unique_ptr<Query> query = NewQuery();
    std::vector<std::string> values;
    query->SetSql(Format("SELECT %s FROM %s", {field, table}));
    query->Open();
    while (!query->Eof()) {
        values.push_back(FromDbText(query->FieldByName(field).AsVariantText()));
        query->Next();
    }
    if (!values.empty())
        InfoDlg(DisplayText(Format(W1250("Tabulka '%s' obsahuje tyto hodnoty:"), {table}) + "\r\n" +
                            CommaText(values)));
    else
        WarningDlg(DisplayText(Format(W1250("Tabulka '%s' je prázdná."), {table})));
}
