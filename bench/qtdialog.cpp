// The least a Qt Widgets program does to show a window: one dialog with a
// label and a button, for the wizard's start-up benchmark. An argument WxH
// gives it a fixed size (the wizard's, so that both paint as many pixels).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Velmar 4 - Test databáze"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Vyberte zdroj dat ODBC.")));
    auto* close = new QPushButton(QStringLiteral("&Konec"));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close);
    const QStringList size = app.arguments().value(1).split('x');
    if (size.size() == 2) dialog.setFixedSize(size[0].toInt(), size[1].toInt());
    dialog.show();
    return app.exec();
}
