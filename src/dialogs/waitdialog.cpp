#include "dialogs/waitdialog.h"

#include <qdrawutil.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "dialogs/clockanimation.h"
#include "dialogs/dialogfont.h"
#include "dialogs/programresources.h"

namespace velmar {

namespace {

TDlgCekej* instance = nullptr;

}  // namespace

TDlgCekej::TDlgCekej()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      title_(new QLabel(QStringLiteral("Chvíli strpení . . ."), this)),
      message_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      clock_(new TClockAnimation(this)) {
    setObjectName(QStringLiteral("DlgCekej"));
    setWindowTitle(QStringLiteral("Chvíli strpení"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Never the reason the program ends, whatever else is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(DialogFont());
    ApplyProgramIcon(this);
    setFixedSize(kWidth, kHeight);

    clock_->setObjectName(QStringLiteral("Hodiny"));
    clock_->setGeometry(5, 5, 100, 85);

    title_->setObjectName(QStringLiteral("LNadpis"));
    QFont titleFont = DialogFont();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setGeometry(108, 10, 245, 30);

    message_->setObjectName(QStringLiteral("LZprava"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setGeometry(108, 35, 317, 41);

    progress_->setObjectName(QStringLiteral("Progres"));
    progress_->setTextVisible(false);
    progress_->setGeometry(108, 74, 310, 12);

    instance = this;
}

TDlgCekej::~TDlgCekej() {
    if (instance == this) instance = nullptr;
}

TDlgCekej* TDlgCekej::Instance() {
    return instance;
}

void TDlgCekej::Present(const QString& message, int maximum) {
    message_->setText(message + QStringLiteral(" . . ."));
    setFixedHeight(kHeight);
    progress_->setRange(0, maximum > 0 ? maximum : 0);
    progress_->setValue(0);
    progress_->setVisible(maximum > 0);

    if (!isVisible()) {
        const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
        move(scr->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    clock_->Restart();

    // Paint now: the caller is about to block this thread.
    repaint();
    QCoreApplication::processEvents();
}

void TDlgCekej::closeEvent(QCloseEvent* event) {
    // A person's close request means the wait, and so the window that waits: it decides.
    if (event->spontaneous() && owner_) {
        event->ignore();
        owner_->close();
        return;
    }
    // Closed some other way than HideWait: it is on its way out, so the next ShowWait makes a
    // new one.
    if (instance == this) instance = nullptr;
    QWidget::closeEvent(event);
}

void TDlgCekej::paintEvent(QPaintEvent*) {
    // The panel: a raised outer bevel, one pixel of face, a sunken inner bevel.
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), false, 1, &palette().brush(QPalette::Window));
    qDrawShadePanel(&painter, outer.adjusted(2, 2, -2, -2), palette(), true, 1);
}

void ShowWait(const QString& message, int maximum, QWidget* owner) {
    TDlgCekej* dialog = TDlgCekej::Instance();
    if (!dialog) {
        dialog = new TDlgCekej;
        // A dialog still open when the event loop ends goes with it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog, [] { HideWait(); });
    }
    dialog->SetOwner(owner);
    dialog->Present(message, maximum);
}

void HideWait() {
    delete TDlgCekej::Instance();
}

}  // namespace velmar
