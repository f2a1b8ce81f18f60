#include "wizard/formlook.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include "dialogs/dialogfont.h"
#include "dialogs/programresources.h"
#include "ui_dbtestform.h"
#include "wizard/dbtestform.h"

namespace velmar {

namespace {

constexpr QSize kClientSize{532, 353};
constexpr int kIconSize = 32;

// The side texts' lines were laid out for the narrow bitmap face; the
// condensed cut of the same family at its size keeps each to one line in 124
// pixels.
QFont SideTextFont() {
    QFont font = WindowFont();
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(10);
    return font;
}

class TStarPasswordStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QFont WindowFont() {
    QFont font = DialogFont();
    font.setPixelSize(11);
    return font;
}

QFont LogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return font;
}

QPixmap MessageIcon(const QWidget* window, QStyle::StandardPixmap which) {
    return window->style()->standardIcon(which).pixmap(QSize(kIconSize, kIconSize),
                                                       window->devicePixelRatioF());
}

QStyle* NewStarPasswordStyle(QObject* owner) {
    auto* style = new TStarPasswordStyle;
    style->setParent(owner);
    return style;
}

void TDbTestForm::SetupLook() {
    ApplyProgramIcon(this);
    setFixedSize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // One default button per page; QDialog keeps a single one, so it follows
    // the page shown.
    connect(ui_->Pages, &QStackedWidget::currentChanged, this, [this] {
        for (auto* button : ui_->Pages->currentWidget()->findChildren<QPushButton*>())
            if (button->property("pageDefault").toBool()) button->setDefault(true);
    });
    for (auto* button : ui_->Pages->widget(TSConnection)->findChildren<QPushButton*>())
        if (button->property("pageDefault").toBool()) button->setDefault(true);

    SetupPageLook(ui_->Pages->widget(TSConnection));

    QHeaderView* header = ui_->Datas->header();
    header->setSectionsMovable(false);
    header->resizeSection(0, 110);
    header->resizeSection(1, 160);
    header->resizeSection(2, 80);
    // The name gets the width the three columns leave over (at least its
    // 110 pixels), so that longer names are not cut short.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The selection stays visible when the list has no focus.
    QPalette palette = ui_->Datas->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ui_->Datas->setPalette(palette);
}

void TDbTestForm::SetupPageLook(QWidget* page) {
    for (auto* memo : page->findChildren<QPlainTextEdit*>()) {
        if (!memo->property("sideText").toBool()) continue;
        memo->setFont(SideTextFont());
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->document()->setDocumentMargin(2);
    }
    ApplyButtonPictures(page);
}

}  // namespace velmar
