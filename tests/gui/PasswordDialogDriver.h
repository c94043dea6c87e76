// Drives the password dialog and the message boxes it shows, against the settings folder
// of the test: each modal loop is entered by the test and answered from a timer.
#pragma once

#include "msgbox/QZMsgBox.h"
#include "password/PasswordDialog.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

namespace dialogdriver {

// The message box on top, if any.
inline amorella::QZMsgBox *topBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<amorella::QZMsgBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Calls act once on the first visible widget that find returns, while show() blocks.
// Whatever is still open after the limit is closed, so a fault cannot hang the run.
template <typename Window>
void whileShown(const std::function<void()> &show, const std::function<Window *()> &find,
                const std::function<void(Window &)> &act, bool &acted)
{
    acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Window *window = find();
        if (!acted && window && window->isVisible()) {
            acted = true;
            act(*window);
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        if (amorella::QZMsgBox *box = topBox())
            box->close();
        if (amorella::PasswordDialog *dialog = amorella::frmPassword())
            dialog->reject();
    });
    poll.start();
    limit.start(20000);
    show();
}

// What a message box showed before it was answered with Enter.
struct Shown
{
    QString text;
    QString title;
    int picture = 0;
    int timeoutMs = 0;
};

// Runs act (which may block in a modal loop) and answers the first message box it shows.
inline std::optional<Shown> answeringBox(const std::function<void()> &act)
{
    std::optional<Shown> shown;
    bool acted = false;
    whileShown<amorella::QZMsgBox>(
        act, topBox,
        [&](amorella::QZMsgBox &box) {
            shown = Shown{box.messageLabel()->lines().join(QString()), box.windowTitle(),
                          box.pictureShown(), box.timer().interval()};
            QTest::keyClick(&box, Qt::Key_Return);
        },
        acted);
    return shown;
}

// Presses OK of the dialog and answers the message box that follows, if any.
inline std::optional<Shown> pressOk(amorella::PasswordDialog &dialog)
{
    return answeringBox([&] { QTest::mouseClick(dialog.Button_OK, Qt::LeftButton); });
}

// Runs the dialog (modal) and calls act on it once it is up; a dialog that act leaves
// open is cancelled.
inline void withPasswordDialog(const std::function<void(amorella::PasswordDialog &)> &act,
                               QWidget *owner = nullptr)
{
    bool acted = false;
    whileShown<amorella::PasswordDialog>(
        [owner] { amorella::ShowPasswordDialog(owner); }, amorella::frmPassword,
        [&](amorella::PasswordDialog &dialog) {
            act(dialog);
            if (amorella::PasswordDialog *open = amorella::frmPassword())
                open->reject();
        },
        acted);
    QVERIFY2(acted, "the dialog was never shown");
}

// The stored password's verifier, empty for none.
inline std::string storedVerifier()
{
    using namespace amorella;
    return SettingText(ReadSetting("Password", SettingType::Text, 0, 0, std::string()));
}

} // namespace dialogdriver
