#pragma once

namespace platform {

// The desktop's own boxes and bell for a program with windows: message boxes become
// QMessageBox dialogs and beeps the desktop's bell. A program without windows (the station's
// tests) keeps the plain ones: boxes written to standard error and answered at once.
// GUI thread, once, after the QApplication exists.
void useWidgetDialogs();

} // namespace platform
