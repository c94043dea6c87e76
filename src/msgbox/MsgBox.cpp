/*
 * Two blocking calls, one for a message and one for a text, each build a fresh QZMsgBox, prepare
 * it, run it and destroy it before returning. The active window goes into the shared state first,
 * because the prepare call takes its owner from there. The shared state and the beep hook last as
 * long as the program, so a test puts them and the timer source back with ResetMsgBoxState.
 */
#include "msgbox/MsgBox.h"

#include "msgbox/MsgBoxTimer.h"
#include "msgbox/QZMsgBox.h"
#include "platform/dialogkit/Beep.h"

#include <QApplication>
#include <cerrno>
#include <memory>

namespace amorella {

namespace {

MsgBoxState state;
std::function<void()> beepHook;

bool HaveWidgets()
{
    // The cast gives null for no application object as well as for one without widgets.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

MsgBoxState &MsgBoxShared()
{
    return state;
}

void ResetMsgBoxState()
{
    state = MsgBoxState();
    beepHook = nullptr;
    SetMsgBoxTimerSource(nullptr);
}

void SetMsgBoxBeep(std::function<void()> beep)
{
    beepHook = std::move(beep);
}

void MsgBoxBeep()
{
    if (beepHook)
        beepHook();
    else
        Beep();
}

int16_t ShowMessageBox(const QString &message, int16_t style, const QString &title,
                       int16_t timeoutSeconds)
{
    if (!HaveWidgets())
        return IDCLOSED;
    // The caller's pending error stays as it was.
    const int savedErrno = errno;
    state.MsgBoxOwner = QApplication::activeWindow();
    auto box = std::make_unique<QZMsgBox>();
    box->prepareMessageBox(message, style, title, timeoutSeconds);
    const int16_t result = box->run();
    box.reset();
    errno = savedErrno;
    return result;
}

QString ShowInputBox(const QString &prompt, const QString &title, const QString &defaultText,
                     const QString &passwordChar, const QString &allowedChars, int16_t maxLength,
                     int16_t timeoutSeconds)
{
    if (!HaveWidgets())
        return {};
    const int savedErrno = errno;
    state.MsgBoxOwner = QApplication::activeWindow();
    auto box = std::make_unique<QZMsgBox>();
    box->prepareInputBox(prompt, title, defaultText, passwordChar, allowedChars, maxLength,
                         timeoutSeconds);
    // The box's own copy: a box opened meanwhile cannot change it.
    QString text = box->run() == IDOK ? box->inputText() : QString();
    // Destroyed before errno is restored, as its teardown may change it too.
    box.reset();
    errno = savedErrno;
    return text;
}

} // namespace amorella
