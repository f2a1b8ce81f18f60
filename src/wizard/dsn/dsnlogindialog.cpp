/*
 * Shows a form for a user name and a password; its two buttons only accept or reject, and the
 * caller reads the fields while the dialog still exists.
 */
#include "wizard/dsn/dsnlogindialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dialogfont.h"
#include "dialogs/programresources.h"
#include "ui_dsnlogindialog.h"

namespace velmar {

TDsnLoginDialog::TDsnLoginDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TDsnLoginDialog>()) {
    setFont(DialogFont());
    ui_->setupUi(this);
    ApplyProgramIcon(this);
    ApplyButtonPictures(this);
    ui_->Icon->setPixmap(ProgramIcon().pixmap(32, 32));
    connect(ui_->ConnectButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ui_->UserEdit->setFocus();
}

// Defined here, where the form class is complete, because unique_ptr must delete it.
TDsnLoginDialog::~TDsnLoginDialog() = default;

QString TDsnLoginDialog::userName() const {
    return ui_->UserEdit->text();
}

// Returned exactly as typed, without trimming.
QString TDsnLoginDialog::password() const {
    return ui_->PasswordEdit->text();
}

}  // namespace velmar
