#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {

enum class MessageBoxButtons { Ok, OkCancel, YesNo };
enum class MessageBoxIcon { None, Information, Warning, Critical, Question };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;
};

// Shows a box and returns the answer. Runs only on the GUI thread.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual MessageBoxAnswer present(const MessageBoxRequest& request) = 0;
};

// The one way any code shows a message box.
// On the GUI thread the box is shown at once; from any other thread the request is
// handed to the GUI thread and the caller waits for the answer. Without a
// QCoreApplication the request is written to standard error and answered Ok.
MessageBoxAnswer showMessageBox(const MessageBoxRequest& request);
MessageBoxAnswer showMessageBox(const QString& text, const QString& caption = {},
    MessageBoxButtons buttons = MessageBoxButtons::Ok, MessageBoxIcon icon = MessageBoxIcon::None);

// Shows a box that nobody waits for: the request goes to the GUI thread's queue and this call
// returns at once (from any thread). For reports whose answer changes nothing, so that no
// start-up or capture waits on the operator.
void postMessageBox(const MessageBoxRequest& request);

// True on the thread of the QCoreApplication; false without one.
bool onGuiThread();

// For the GUI thread when it must block on a worker (closing a device): waits until
// finished() is true while still answering the workers' boxes, so a worker waiting
// for an answer cannot deadlock the wait. From other threads it simply polls.
void serviceWhileWaiting(const std::function<bool()>& finished);

// Replaces the presenter (tests install one that answers at once and keeps the texts).
// Returns the previous one. Passing nullptr restores the default one.
std::shared_ptr<MessageBoxPresenter> setMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);

// The default presenter: without one set, boxes are written to standard error and answered
// at once (a program without windows). A program with windows sets the desktop's dialogs
// (see platform/widgets); the presenter in use is replaced too unless a test installed one.
void setDefaultMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);

// The desktop's bell; silent until a program with windows sets it.
void setBeep(std::function<void()> beep);
void beep();

} // namespace platform
