#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace amorella {

// Style word of ShowMessageBox: one value of each group, added.
enum MsgBoxStyle : int16_t {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_ABORTRETRYIGNORE = 2,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_RETRYCANCEL = 5,
    MB_CUSTOM = 6, // captions from the title argument, comma-separated
    MB_ICONHAND = 16,
    MB_ICONQUESTION = 32,
    MB_ICONEXCLAMATION = 48,
    MB_ICONASTERISK = 64,
    MB_ICONKEYPAD = 80,
    MB_ICONOWNER = 96, // the owner window's icon, in place of the keypad
    MB_DEFBUTTON2 = 256,
    MB_DEFBUTTON3 = 512,
};

// Return codes; any other caption returns its position in the row, from 1.
enum MsgBoxCode : int16_t {
    IDCLOSED = -1, // closed without a button
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// What the box and its callers share; one copy for the whole program.
struct MsgBoxState
{
    int16_t MsgBoxResult = IDCLOSED;
    QString MsgBoxInputText;
    QPointer<QWidget> MsgBoxOwner;
    QString MsgBoxAllowedChars; // lower case; empty accepts anything
};

MsgBoxState &MsgBoxShared();
// Back to the state of a fresh process (tests).
void ResetMsgBoxState();

// Shows the program's message box and returns the code of the button that closed it,
// once it has closed. "\n" (backslash, n) in the message is a line break. With no
// running widget application nothing is shown and -1 comes back.
int16_t ShowMessageBox(const QString &message, int16_t style, const QString &title,
                       int16_t timeoutSeconds);

// Asks for a text with "OK" and "Cancel"; returns the text when "OK" closed the box,
// otherwise an empty text. MaxLength above 50 gives a multi-line field.
QString ShowInputBox(const QString &prompt, const QString &title, const QString &defaultText,
                     const QString &passwordChar, const QString &allowedChars, int16_t maxLength,
                     int16_t timeoutSeconds);

// The sound of a character the input field refuses. Tests replace it; an empty function
// restores the system beep.
void SetMsgBoxBeep(std::function<void()> beep);
void MsgBoxBeep();

} // namespace amorella
