#include "wizard/errordisplay.h"

#include "autotest/dbtestthread.h"
#include "dialogs/msgdialog.h"
#include "utils/cp1250.h"

std::string TypedText(const QString& text) {
    return velmar::Utf8ToCp1250Typed(text.toUtf8().toStdString());
}

void ShowErrorBox(std::string_view message) {
    TMsgDialog dialog;
    ShowMsgDlg(dialog, QString(), DisplayText(message), MsgKind::Error, MsgBit(MsgBtn::OK),
               MsgBtn::OK);
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const velmar::EAbort&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox(velmar::W1250("Neznámá chyba."));
    }
}
