/*
 * Shows the program's message boxes and beeps through Qt widgets. useWidgetDialogs() installs a
 * presenter and a beep function as the defaults; from then on a request given to the presenter
 * becomes a QMessageBox, and the button pressed goes back as a MessageBoxAnswer.
 */
#include "platform/widgets/WidgetDialogs.h"

#include "platform/MessageBoxService.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

class QtMessageBoxPresenter final : public MessageBoxPresenter {
public:
    // Blocks in exec(), which runs an event loop of its own, until the box is closed; the request
    // is read before that and once more after it.
    MessageBoxAnswer present(const MessageBoxRequest& request) override
    {
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowTitle(request.caption.isEmpty() ? QCoreApplication::applicationName() : request.caption);
        box.setText(request.text);
        switch (request.icon) {
        case MessageBoxIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageBoxIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageBoxIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageBoxIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageBoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        switch (request.buttons) {
        case MessageBoxButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageBoxButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageBoxButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Cancel:
            return MessageBoxAnswer::Cancel;
        case QMessageBox::Yes:
            return MessageBoxAnswer::Yes;
        case QMessageBox::No:
            return MessageBoxAnswer::No;
        default:
            // A press on Ok ends here, having no case of its own. For a yes/no box any result
            // other than Yes counts as No, so an unexpected one is never taken as consent.
            return request.buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
        }
    }
};

} // namespace

void useWidgetDialogs()
{
    setDefaultMessageBoxPresenter(std::make_shared<QtMessageBoxPresenter>());
    setBeep([] { QApplication::beep(); });
}

} // namespace platform
