// The login page: user, password, server kind and character set, and the login.
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <vector>

#include "autotest/remedies.h"
#include "dialogs/blockingcall.h"
#include "dialogs/msgdialog.h"
#include "dialogs/waitdialog.h"
#include "ui_dbtestform.h"
#include "ui_loginpage.h"
#include "ui_testpage.h"
#include "wizard/busycursor.h"
#include "wizard/dbtestform.h"
#include "wizard/formlook.h"

namespace velmar {

void TDbTestForm::BuildLoginPage() {
    auto page = std::make_unique<Ui::TLoginPage>();
    page->setupUi(ui_->Pages->widget(TSLogin));
    SetupPageLook(ui_->Pages->widget(TSLogin));
    page->IconQ->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxQuestion));
    page->DSPassword->setStyle(NewStarPasswordStyle(this));

    connect(page->ConfClose, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->ConfPrev, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ZpetClick));
    connect(page->DSUser, &QLineEdit::textChanged, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(page->DSPassword, &QLineEdit::textChanged, this,
            Guarded(this, &TDbTestForm::DSUserChange));
    for (QRadioButton* radio :
         {page->DSMySQL, page->DSMsSQL, page->DSPgSQL, page->CPAuto, page->CP1250, page->CPUTF8})
        connect(radio, &QRadioButton::clicked, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(page->ConfNext, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::ConfNextClick));
    loginPage_ = std::move(page);
}

void TDbTestForm::DSUserChange() {
    UpdateLoginControls();
}

void TDbTestForm::UpdateLoginControls() {
    const bool serverChosen = LoginPage().DSMySQL->isChecked() ||
                              LoginPage().DSMsSQL->isChecked() || LoginPage().DSPgSQL->isChecked();
    LoginPage().ConfNext->setEnabled(!LoginPage().DSUser->text().isEmpty() && serverChosen);
    const bool mysql = LoginPage().DSMySQL->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LoginPage().CodePage, LoginPage().CPAuto,
                                                      LoginPage().CP1250, LoginPage().CPUTF8})
        w->setEnabled(mysql);
}

ServerKind TDbTestForm::SelectedServerKind() const {
    if (LoginPage().DSMsSQL->isChecked()) return MSSQL7;
    if (LoginPage().DSMySQL->isChecked()) return MYSQL4;
    if (LoginPage().DSPgSQL->isChecked()) return PGSQL8;
    return UNKNOWN;
}

void TDbTestForm::ConfNextClick() {
    Connect();
    ShowPage(TSTest);
}

void TDbTestForm::Connect() {
    TBusyCursor busy;
    // Destroyed before `busy`: the wait dialog goes first, then the cursor.
    struct WaitDialogCleanup {
        ~WaitDialogCleanup() { HideWait(); }
    } waitCleanup;

    // The login closes the connection first, off this thread.
    flags_ = {};
    ShowWait(QStringLiteral("Probíhá připojení k databázi"), 0, this);

    LoginRequest request;
    request.dsn = SelectedDsn_;
    request.user = LoginPage().DSUser->text().toUtf8().toStdString();
    request.password = TypedSecret(LoginPage().DSPassword->text());
    request.serverKind = LoginPage().DSMySQL->isChecked() ? MYSQL4 : SelectedServerKind();
    request.charset = LoginPage().CP1250->isChecked()   ? CharsetChoice::Cp1250
                      : LoginPage().CPUTF8->isChecked() ? CharsetChoice::Utf8
                                                        : CharsetChoice::Auto;

    // The connect blocks; off the GUI thread the wait dialog's clock keeps
    // moving. The warnings have to wait for the GUI thread; they are shown
    // also when the connection then fails, before its error.
    std::vector<std::string> warnings;
    auto showWarnings = [&warnings] {
        for (const std::string& warning : warnings) WarningDlg(DisplayText(warning));
    };
    try {
        RunBlocking([&] {
            ConnectDatabase(*MSConn_, request, flags_,
                            [&warnings](const std::string& text) { warnings.push_back(text); });
        });
    } catch (const DbError& error) {
        showWarnings();
        if (const auto remedy = LoginRemedy(request, *MSConn_, error))
            throw TErrorWithRemedy(error.what(), *remedy);
        throw;
    }
    showWarnings();
    report_ = ReportOfLogin("velmar4-dbtest", request);
    report_.facts = MSConn_->Facts();
    report_.warnings = warnings;
    ShowConnectionFacts(report_.facts);
}

void TDbTestForm::ShowConnectionFacts(const ConnectionFacts& facts) {
    // The server with its own version and the session's security, where the
    // tests begin; every fact the report has in the tooltip.
    const auto lines = FactLines(facts);
    QStringList all;
    for (const auto& [label, value] : lines)
        all << QString::fromUtf8(label) + QStringLiteral(": ") + QString::fromUtf8(value);
    QLabel* label = TestPage().FactsLabel;
    label->setText(QString::fromUtf8(lines.front().second) + QLatin1Char('\n') +
                   QStringLiteral("Spojení: ") + QString::fromUtf8(SecurityText(facts.security)));
    label->setToolTip(all.join(QLatin1Char('\n')));
}

}  // namespace velmar
