#pragma once

#include "password/SecretEdit.h"
#include "password/codec/PasswordVerifier.h"

#include <QDialog>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QEventLoop;
class QLabel;
class QPushButton;

namespace amorella {

class KeyboardIndicators;
class TryPause;

// Shows the password dialog modally and returns when it has closed (or ends the
// program). It is in enter mode while a run shows (see SetRunShowing), in change mode
// otherwise: enter mode asks for the stored password to end the run; change mode sets,
// changes or removes it.
void ShowPasswordDialog(QWidget *owner = nullptr);

// Tells the dialog whether a run shows: the saver window, or a protected run's prompt.
// The shell, which has those, sets it; until then the dialog is in change mode.
void SetRunShowing(std::function<bool()> showing);

// Called once a removal of the password is stored, before its message (the options
// window unticks its box); an empty function for none.
void SetPasswordRemovedHook(std::function<void()> hook);

// Enter mode for a protected run's prompt process: asks for the password of the given
// verifier (read once when the run locked, never from the settings again); ends the
// program with 0 when it is typed, returns when the dialog is cancelled.
void ShowEnterPrompt(std::string verifier);

class PasswordDialog;

// What the prompt's check of the typed text came to; line, when not empty, is shown for a
// refusal in place of the usual text.
struct EnterAnswer
{
    PasswordCheck check = PasswordCheck::NoMatch;
    QString line;
};

// Enter mode for a run that another check protects (the login password): check is asked
// with the dialog when OK is pressed, and may put its questions and messages in it (ask,
// showMessage); the box takes maxLength characters. Ends the program with 0 on a match,
// returns when the dialog is cancelled.
void ShowEnterPrompt(std::function<EnterAnswer(PasswordDialog &dialog)> check, int maxLength);

// Called as the dialog in enter mode begins to close, before anything of it goes from the
// screen (a prompt's process hands its input back then); an empty function for none.
void SetEnterDoneHook(std::function<void()> hook);

// The wrong passwords of the run before this prompt, and when the pause after the last
// ends: the prompt keeps counting and reports each new one.
struct WrongTries
{
    int count = 0;
    std::chrono::steady_clock::time_point noTryBefore;
    std::function<void()> report;
};
void SetWrongTries(WrongTries tries);

// The verifier of the stored password as the dialog last read it; empty: not protected.
std::string &StoredPassword();
// Wipes StoredPassword (tests, and a fresh process).
void ResetPasswordState();

// The password dialog, one instance per showing.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxLength = 8;

    explicit PasswordDialog(QWidget *owner = nullptr);
    ~PasswordDialog() override;

    // True while a run shows (SetRunShowing): the saver window, or a protected run's prompt.
    static bool enterMode();

    void done(int result) override;

    // For a check that asks more than the typed text: shows the question in place of the
    // first row's caption, empties the box and waits for OK. The answer, or nothing when
    // the dialog closed meanwhile; the box is emptied and the caption restored either way.
    std::optional<SecretBytes> ask(const QString &question);
    // The line under the box in enter mode: why a password was refused, or what the
    // check says.
    void showMessage(const QString &text);

    std::array<QLabel *, 3> Label_Password{};
    std::array<SecretEdit *, 3> Text_Password{};
    QPushButton *Button_OK = nullptr;
    QPushButton *Button_Cancel = nullptr;
    QPushButton *Button_Help = nullptr;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void textChanged(int index);
    void okClicked();
    void okEnter();
    void okChange();
    void showKeyboardState();
    void wipeBoxes();

    TryPause *m_pause = nullptr;
    KeyboardIndicators *m_keyboard = nullptr;
    QLabel *m_keyboardLine = nullptr;
    bool m_focusFlag = false;
    bool m_closing = false;
    QEventLoop *m_question = nullptr; // while ask() waits for its answer
    QString m_refusal;                // what the check said of the last refusal
};

// The password dialog while it is open, else null.
PasswordDialog *frmPassword();

} // namespace amorella
