// The automatic test's page: the run, its log, the verdict and what to change,
// and the report.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "autotest/remedies.h"
#include "dialogs/msgdialog.h"
#include "platform/files.h"
#include "ui_autopage.h"
#include "ui_dbtestform.h"
#include "wizard/dbtestform.h"
#include "wizard/formlook.h"

namespace velmar {

void TDbTestForm::BuildAutoPage() {
    auto page = std::make_unique<Ui::TAutoPage>();
    page->setupUi(ui_->Pages->widget(TSAuto));
    SetupPageLook(ui_->Pages->widget(TSAuto));
    page->Debug->setFont(LogFont());
    page->IconErr->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxCritical));
    page->IconOK->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxInformation));
    logRect_ = page->Debug->geometry();
    failedBoxRect_ = page->FailedBox->geometry();
    verdictRect_ = page->ChybaScroll->geometry();
    // The scroll area paints what it holds in the window's colour; the
    // verdict is on the box's own, like the remedy under it.
    page->ChybaScroll->viewport()->setAutoFillBackground(false);
    page->Chyba->setAutoFillBackground(false);

    connect(page->Cancel4, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->RerunBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::RunBtnClick));
    connect(page->StopBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::StopBtnClick));
    connect(page->Back4, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::Back4Click));
    connect(page->ReportBtn, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::ReportBtnClick));
    autoPage_ = std::move(page);
    ShowRemedy(std::nullopt);
}

void TDbTestForm::RunBtnClick() {
    if (!ConfirmDlg(QStringLiteral("Test vymaže tabulku 'velmar4_test'. Ostatní tabulky v "
                                   "databázi zůstanou zachovány. Chcete pokračovat?")))
        return;
    // A connection given up on a server that stopped answering is gone: the
    // run logs in again first, with what the login page holds. A failed login
    // shows its error and leaves everything as it was.
    if (!MSConn_->IsOpen()) Connect();
    AutoPage().Debug->clear();
    AutoPage().Back4->setEnabled(false);
    AutoPage().Cancel4->setEnabled(false);
    AutoPage().RerunBtn->setEnabled(false);
    AutoPage().ReportBtn->setEnabled(false);
    AutoPage().ProgressBox->hide();
    AutoPage().SuccessBox->hide();
    AutoPage().FailedBox->hide();
    ShowRemedy(std::nullopt);
    ShowPage(TSAuto);

    if (const ServerKind kind = SelectedServerKind(); kind != UNKNOWN)
        TestThread_->ServerKind = kind;
    TestThread_->UseCp1250 = flags_.UseCp1250;
    TestThread_->UseUtf8 = flags_.UseUtf8;
    TestThread_->Resume();
}

void TDbTestForm::StopBtnClick() {
    TestThread_->StopRequested = true;
}

void TDbTestForm::Back4Click() {
    ShowPage(TSTest);
}

void TDbTestForm::TestThreadStart(std::int32_t stepCount) {
    // Below the range's minimum of 1: the bar shows empty.
    AutoPage().ProgressBar->reset();
    AutoPage().ProgressBar->setMaximum(stepCount);
    report_.log.clear();
    report_.started = std::chrono::system_clock::now();
    runStart_ = std::chrono::steady_clock::now();
    if (!runCursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        runCursor_ = true;
    }
    AutoPage().ProgressBox->show();
}

void TDbTestForm::TestThreadMessage(const std::string& text, std::int32_t step) {
    AutoPage().ProgressBar->setValue(step);
    report_.log.push_back(text);
    AutoPage().Debug->appendPlainText(DisplayText(text));
}

void TDbTestForm::TestThreadDone(bool failed, const std::string& text) {
    if (runCursor_) {
        QGuiApplication::restoreOverrideCursor();
        runCursor_ = false;
    }
    AutoPage().ProgressBox->hide();
    AutoPage().Back4->setEnabled(true);
    AutoPage().Cancel4->setEnabled(true);
    AutoPage().RerunBtn->setEnabled(true);
    AutoPage().ReportBtn->setEnabled(true);
    AutoPage().SuccessBox->setVisible(!failed);
    AutoPage().FailedBox->setVisible(failed);
    const QString shown = DisplayText(text);
    AutoPage().Uspech->setText(shown);
    AutoPage().Chyba->setText(shown);
    report_.chosenKind = TestThread_->ServerKind;
    report_.failed = failed;
    report_.verdict = text;
    report_.remedy = RunRemedy(TestThread_->LastFailure(), report_.dsn, report_.user);
    report_.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - runStart_);
    ShowRemedy(report_.remedy);
}

void TDbTestForm::ShowRemedy(const std::optional<std::string>& remedy) {
    constexpr int kGap = 6, kMinLogHeight = 80;
    Ui::TAutoPage& page = AutoPage();
    page.Napoveda->setVisible(remedy.has_value());
    if (remedy) page.Napoveda->setText(DisplayText(RemedyLine(*remedy)));
    const int width = verdictRect_.width();
    const int remedyHeight = remedy ? kGap + page.Napoveda->heightForWidth(width) : 0;
    // The box's edge under its texts; the texts are placed inside the box.
    const int below = failedBoxRect_.height() - 1 - verdictRect_.bottom();
    const int needed =
        verdictRect_.top() + page.Chyba->heightForWidth(width) + remedyHeight + below;
    const int grow = std::clamp(needed - failedBoxRect_.height(), 0,
                                failedBoxRect_.top() - logRect_.top() - kMinLogHeight);
    const int verdictHeight = verdictRect_.height() + grow - remedyHeight;
    page.ChybaScroll->setGeometry(verdictRect_.x(), verdictRect_.y(), width, verdictHeight);
    // A verdict taller than its room is read with the scroll bar beside it.
    int textWidth = width;
    if (page.Chyba->heightForWidth(width) > verdictHeight)
        textWidth -= page.ChybaScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    page.Chyba->resize(textWidth, page.Chyba->heightForWidth(textWidth));
    page.ChybaScroll->verticalScrollBar()->setValue(0);
    if (remedy)
        page.Napoveda->setGeometry(verdictRect_.x(), verdictRect_.y() + verdictHeight + kGap, width,
                                   remedyHeight - kGap);
    page.Debug->setGeometry(logRect_.adjusted(0, 0, 0, -grow));
    page.FailedBox->setGeometry(failedBoxRect_.adjusted(0, -grow, 0, 0));
    // The verdict at the log's end stays in sight.
    page.Debug->verticalScrollBar()->setValue(page.Debug->verticalScrollBar()->maximum());
}

void TDbTestForm::ReportBtnClick() {
    // The documents folder; the home folder where there is none, rather than
    // whatever folder the program was started in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Uložit zprávu o testu"),
        QDir(folder).filePath(QString::fromStdString(ReportFileName(report_))),
        QStringLiteral("Textové soubory (*.txt);;Všechny soubory (*)"));
    if (path.isEmpty()) return;
    // The report stays as it is: a failed write can be tried again elsewhere.
    const std::string problem =
        platform::ReplaceWholeFile(QFile::encodeName(path).toStdString(), ReportText(report_))
            .problem;
    if (!problem.empty())
        throw std::runtime_error("Zprávu o testu nelze uložit do souboru " +
                                 path.toUtf8().toStdString() + ": " + problem + ".");
}

}  // namespace velmar
