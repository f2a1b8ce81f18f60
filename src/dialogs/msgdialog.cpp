#include "dialogs/msgdialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "dialogs/dialogfont.h"
#include "dialogs/msgdlgtesthook.h"
#include "dialogs/programresources.h"

namespace velmar {

namespace {

struct ButtonSpec {
    const char* name;
    const char* caption;  // UTF-8, "&" marks the access key
    int result;           // mrNone: pressing it does nothing
    bool escape;          // Esc presses it
    const char* picture;
};

// Indexed by button number.
constexpr std::array<ButtonSpec, kMsgButtonCount> kButtons = {{
    {"YesBtn", "&Ano", mrYes, false, "ok"},
    {"NoBtn", "&Ne", mrNo, true, "no"},
    {"OKBtn", "OK", mrOk, false, "ok"},
    {"CancelBtn", "&Storno", mrCancel, true, "cancel"},
    {"AbortBtn", "Z&rušit", mrAbort, false, "stop"},
    {"RetryBtn", "Z&kusit znovu", mrRetry, false, "retry"},
    {"IgnoreBtn", "&Ignorovat", mrIgnore, false, "ignore"},
    {"AllBtn", "&Všechny", mrAll, false, "all"},
    {"NoToAllBtn", "Ne pro všechn&y", mrNoToAll, true, "noall"},
    {"YesToAllBtn", "Ano pro vš&echny", mrYesToAll, false, "all"},
    {"HelpBtn", "&Nápověda", mrNone, false, "help"},  // there is no help topic
    {"NextBtn", "Pokračovat", mrYesToAll, true, "forward"},
    {"PrevBtn", "Zpět", mrNoToAll, true, "back"},
    {"BrowseBtn", "Jiné umístění", mrAll, true, "browse"},
    {"CloseBtn", "&Zavřít", mrCancel, false, "close"},
    {"AcceptBtn", "Beru na vědomí", mrOk, true, "ok"},
}};

const ButtonSpec& Spec(MsgBtn b) {
    return kButtons[static_cast<int>(b)];
}

QStyle::StandardPixmap KindIcon(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning:
            return QStyle::SP_MessageBoxWarning;
        case MsgKind::Error:
            return QStyle::SP_MessageBoxCritical;
        case MsgKind::Information:
            return QStyle::SP_MessageBoxInformation;
        case MsgKind::Confirmation:
        case MsgKind::Custom:
            break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

const QString& DefaultTitle() {
    static const QString title = QStringLiteral("Hlášení...");
    return title;
}

// The text in lines of at most `width` pixels, as the painter's word wrap
// lays them out, except that a word wider than a line is broken where the
// line ends (a long path or token in a driver's message) instead of
// widening it. Tabs expanded, line breaks kept. Measuring and painting share
// it, so the size measured always holds every line.
QSizeF LayOutMsgText(QTextLayout& layout, const QFont& font, const QString& text, qreal width) {
    QString lines = text;
    lines.replace(u'\r', u' ').replace(u'\n', QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(font);
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The painter's own tab stops: every eight x.
    option.setTabStopDistance(qRound(metrics.horizontalAdvance(u'x') * 8));
    layout.setTextOption(option);
    const qreal leading = metrics.leading();
    qreal height = -leading, widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines start on whole pixels.
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, text.isEmpty() ? metrics.height() : height};
}

}  // namespace

void TMsgText::setText(const QString& text) {
    text_ = text;
    update();
}

void TMsgText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    LayOutMsgText(layout, font(), text_, width());
    layout.draw(&painter, QPointF(0, 0));
}

QSize MeasureMsgText(const QFont& font, const QString& text, int maxWidth) {
    const auto whole = [](QSizeF size) {
        return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    };
    QTextLayout layout;
    const QSize size = whole(LayOutMsgText(layout, font, text, maxWidth));
    // Laid out again in just the width measured, a line may wrap once more;
    // the text is painted in that width, so make room for it.
    const QSize again = whole(LayOutMsgText(layout, font, text, size.width()));
    return {size.width(), std::max(size.height(), again.height())};
}

TMsgDialog::TMsgDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      icon_(new QLabel(this)),
      memo_(new TMsgText(this)) {
    setWindowTitle(DefaultTitle());
    setFont(DialogFont());
    ApplyProgramIcon(this);
    setModal(true);
    icon_->setObjectName(QStringLiteral("Icon"));
    memo_->setObjectName(QStringLiteral("Memo"));

    QFont bold = DialogFont();
    bold.setBold(true);
    for (int n = 0; n < kMsgButtonCount; ++n) {
        const MsgBtn b = static_cast<MsgBtn>(n);
        auto* button = new QPushButton(QString::fromUtf8(Spec(b).caption), this);
        button->setObjectName(QLatin1String(Spec(b).name));
        button->setFont(bold);
        button->setIcon(ButtonPicture(QLatin1String(Spec(b).picture)));
        button->setFixedSize(kMsgButtonSize);
        // The caption comes first: a long one in the wide fallback font leaves no room.
        if (button->sizeHint().width() > kMsgButtonSize.width()) button->setIcon(QIcon());
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, b] { ButtonClicked(b); });
        buttons_[n] = button;
    }
    // Tab moves along the row, left to right.
    for (size_t i = 1; i < kMsgButtonRowOrder.size(); ++i) {
        setTabOrder(button(kMsgButtonRowOrder[i - 1]), button(kMsgButtonRowOrder[i]));
    }
}

void TMsgDialog::Arrange(const QString& caption, const QString& text, MsgKind kind,
                         MsgButtons buttons, MsgBtn defaultButton) {
    if (!caption.isEmpty()) setWindowTitle(caption);
    kind_ = kind;

    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize textSize = MeasureMsgText(font(), text, scr->geometry().width() / 2);

    for (MsgBtn b : kMsgButtonRowOrder) {
        QPushButton* btn = button(b);
        const bool shown = HasButton(buttons, b);
        btn->setVisible(shown);
        btn->setEnabled(shown);
        btn->setDefault(b == defaultButton);
        if (shown && b == defaultButton) btn->setFocus();
    }

    const QPixmap pixmap =
        style()->standardIcon(KindIcon(kind)).pixmap(kMsgIconSize, devicePixelRatioF());
    icon_->setPixmap(pixmap);

    const MsgLayout layout = LayoutMsgDialog(textSize, kMsgIconSize, buttons);
    setFixedSize(layout.client);
    icon_->setGeometry(QRect(layout.icon, kMsgIconSize));
    memo_->setGeometry(QRect(layout.text, textSize));
    memo_->setText(text);
    for (int n = 0; n < kMsgButtonCount; ++n) buttons_[n]->move(layout.buttons[n]);
}

void TMsgDialog::reject() {
    done(mrCancel);
}

bool TMsgDialog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) PlayMsgSound(kind_);
    return QDialog::event(event);
}

void TMsgDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses the first shown button that has that role; without one it does nothing.
        for (MsgBtn b : kMsgButtonRowOrder) {
            if (Spec(b).escape && button(b)->isVisible() && button(b)->isEnabled()) {
                button(b)->click();
                break;
            }
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMsgDialog::ButtonClicked(MsgBtn b) {
    const int result = Spec(b).result;
    if (result != mrNone) done(result);
}

int ShowMsgDlg(TMsgDialog& dialog, const QString& caption, const QString& text, MsgKind kind,
               MsgButtons buttons, MsgBtn defaultButton) {
    dialog.Arrange(caption, text, kind, buttons, defaultButton);
    if (auto answer =
            MsgDlgTestHook::Answer(kind, dialog.windowTitle(), text, buttons, defaultButton)) {
        return *answer;
    }
    return dialog.exec();
}

namespace {

int RunFreshDialog(const QString& text, MsgKind kind, MsgButtons buttons, MsgBtn defaultButton) {
    TMsgDialog dialog;
    return ShowMsgDlg(dialog, QString(), text, kind, buttons, defaultButton);
}

}  // namespace

void WarningDlg(const QString& text) {
    RunFreshDialog(text, MsgKind::Warning, MsgBit(MsgBtn::OK), MsgBtn::OK);
}

void InfoDlg(const QString& text) {
    RunFreshDialog(text, MsgKind::Information, MsgBit(MsgBtn::OK), MsgBtn::OK);
}

bool ConfirmDlg(const QString& text) {
    return RunFreshDialog(text, MsgKind::Confirmation, MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No),
                          MsgBtn::Yes) == mrYes;
}

void PlayMsgSound(MsgKind) {
    QApplication::beep();
}

}  // namespace velmar
