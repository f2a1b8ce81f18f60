// Asks for the user name and password of a connection test; keeps neither.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TDsnLoginDialog;
}  // namespace Ui

namespace velmar {

class TDsnLoginDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TDsnLoginDialog(QWidget* parent);
    ~TDsnLoginDialog() override;

    QString userName() const;
    QString password() const;

  private:
    std::unique_ptr<Ui::TDsnLoginDialog> ui_;
};

}  // namespace velmar
