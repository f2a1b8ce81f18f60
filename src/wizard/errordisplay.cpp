#include "wizard/errordisplay.h"

#include "autotest/remedies.h"
#include "connection/database.h"
#include "dialogs/msgdialog.h"
#include "utils/cp1250.h"

namespace velmar {

std::string TypedText(const QString& text) {
    return Utf8ToCp1250Typed(text.toUtf8().toStdString());
}

void ShowErrorBox(std::string_view message, std::string_view remedy) {
    QString text = DisplayText(message);
    if (!remedy.empty()) {
        // One blank line between, whatever line break the driver's message ends
        // with; each part converted by itself: the message may be Windows-1250,
        // the remedy is UTF-8.
        while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        text += QStringLiteral("\n\n") + DisplayText(RemedyLine(remedy));
    }
    TMsgDialog dialog;
    ShowMsgDlg(dialog, QString(), text, MsgKind::Error, MsgBit(MsgBtn::OK), MsgBtn::OK);
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const TErrorWithRemedy& e) {
        ShowErrorBox(e.what(), e.Remedy());
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox(W1250("Neznámá chyba."));
    }
}

}  // namespace velmar
