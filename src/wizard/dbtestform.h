// The wizard's main window: data sources, login, manual tests and the
// automatic test, four pages of one fixed-size dialog window.
#pragma once

#include <QDialog>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "autotest/dbtestthread.h"
#include "autotest/report.h"
#include "connection/database.h"
#include "connection/setup.h"
#include "connection/sqltext.h"
#include "wizard/guithreadgate.h"

class QPushButton;
class QTreeWidgetItem;

namespace Ui {
class TDbTestForm;
class TLoginPage;
class TTestPage;
class TAutoPage;
}  // namespace Ui

namespace velmar {

class TDbTestForm : public QDialog {
    Q_OBJECT
  public:
    // Page indexes of `Pages`.
    enum Page { TSConnection = 0, TSLogin = 1, TSTest = 2, TSAuto = 3 };

    // Takes the database connection to use; none means the ODBC one. The
    // data source list is filled and the runner created here; an error of
    // the list is shown and start-up goes on.
    explicit TDbTestForm(std::unique_ptr<Connection> connection = nullptr,
                         QWidget* parent = nullptr);
    // Winds the runner down (stop, cancel the statement under way, join)
    // before the connection goes.
    ~TDbTestForm() override;

    // The state the handlers share, read-only for callers.
    const std::string& SelectedDsn() const { return SelectedDsn_; }
    bool UseCp1250() const { return flags_.UseCp1250; }
    bool UseUtf8() const { return flags_.UseUtf8; }
    Connection& MSConn() const { return *MSConn_; }
    TDbTestThread& TestThread() const { return *TestThread_; }

    // A page of `Pages`. The pages after the first are built when first
    // needed (shown or asked for here), not with the window.
    QWidget* PageWidget(int page);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Start-up and navigation.
    void FormCreate();
    void SetupLook();
    void BindHandlers();
    // What every page gets when it is built: fonts of its texts, pictures of
    // its buttons.
    void SetupPageLook(QWidget* page);
    Ui::TLoginPage& LoginPage() const;
    Ui::TTestPage& TestPage() const;
    Ui::TAutoPage& AutoPage() const;
    void BuildLoginPage();
    void BuildTestPage();
    void ShowConnectionFacts(const ConnectionFacts& facts);
    void BuildAutoPage();
    // Builds the pages up to `last` that are not built yet.
    void EnsurePages(Page last);
    void ShowPage(Page page);
    void CloseBtnClick();
    void DSNConnectClick();
    void DatasSelectItem();
    void ZpetClick();
    void DSUserChange();
    void UpdateLoginControls();
    void RunBtnClick();
    void StopBtnClick();
    void Back4Click();
    QPushButton* CancelButtonOfPage() const;

    // Login and connection.
    void ConfNextClick();
    // The login with the wait dialog: connects and settles the character set;
    // throws, the cursor restored and the dialog gone, when it fails.
    void Connect();
    ServerKind SelectedServerKind() const;

    // The runner's events, run on the GUI thread.
    void TestThreadStart(std::int32_t stepCount);
    void TestThreadMessage(const std::string& text, std::int32_t step);
    void TestThreadDone(bool failed, const std::string& text);
    // What to change, under the failure's verdict. The failure box grows
    // upwards into the log as far as its texts need; beyond that the verdict
    // scrolls, and the remedy stays in sight.
    void ShowRemedy(const std::optional<std::string>& remedy);
    // Saves the report of the run that ended where the person chooses.
    void ReportBtnClick();
    void BeginShutdown();

    // Data sources (datasourcepage.cpp).
    void RefreshDataSources();
    void UpdateDataSourceButtons();
    void CheckInstallerError();
    void DSNCreateClick();
    void DSNEditClick();
    void DSNDeleteClick();
    void DSNManagerClick();

    // Manual tests (manualtests.cpp). Their statements run off the window's
    // thread (RunStatements).
    void RunStatements(const std::function<void()>& work);
    void ExecSql(const std::string& statement);
    std::unique_ptr<Query> NewQuery();
    std::string FromDbText(std::string_view text) const;
    // Insert and Delete: runs the statement made from the second group's
    // names with the value bound to it; how many rows it changed (-1: the
    // driver does not say).
    using ValueStatementBuilder = decltype(&InsertSql);
    std::int64_t ValueStatement(ValueStatementBuilder build, const std::string& value);
    void CreateTableClick();
    void DropTableClick();
    void InsertClick();
    void DeleteClick();
    void SelectClick();

    std::unique_ptr<Ui::TDbTestForm> ui_;
    std::unique_ptr<Ui::TLoginPage> loginPage_;
    std::unique_ptr<Ui::TTestPage> testPage_;
    std::unique_ptr<Ui::TAutoPage> autoPage_;
    // Page 3 as laid out, before the failure's texts made room for themselves.
    QRect logRect_, failedBoxRect_, verdictRect_;
    std::unique_ptr<Connection> MSConn_;
    std::string SelectedDsn_;
    // The login's part of the report, then the run's as it goes; the user
    // name as the connection was opened serves the remedies too.
    TestReport report_;
    std::chrono::steady_clock::time_point runStart_;
    CodePageFlags flags_;
    TGuiThreadGate gate_;
    bool runCursor_ = false;
    // Declared last: destroyed first, while the connection is still there.
    std::unique_ptr<TDbTestThread> TestThread_;
};

}  // namespace velmar
