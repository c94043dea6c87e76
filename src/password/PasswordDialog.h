#pragma once

#include "password/SecretEdit.h"

#include <QDialog>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace amorella {

class KeyboardIndicators;
class TryPause;

// Shows the password dialog modally and returns when it has closed (or ends the
// program). It is in enter mode while the saver window is showing, in change mode
// otherwise: enter mode asks for the stored password to end the run; change mode sets,
// changes or removes it.
void ShowPasswordDialog(QWidget *owner = nullptr);

// Enter mode for a protected run's prompt process: asks for the password of the given
// verifier (read once when the run locked, never from the settings again); ends the
// program with 0 when it is typed, returns when the dialog is cancelled.
void ShowEnterPrompt(std::string verifier);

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

    // True while the saver window is showing, and in a protected run's prompt.
    static bool enterMode();

    void done(int result) override;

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
    // The line under the box in enter mode.
    void showMessage(const QString &text);
    void showKeyboardState();
    void wipeBoxes();

    TryPause *m_pause = nullptr;
    KeyboardIndicators *m_keyboard = nullptr;
    QLabel *m_keyboardLine = nullptr;
    bool m_focusFlag = false;
    bool m_closing = false;
};

// The password dialog while it is open, else null.
PasswordDialog *frmPassword();

} // namespace amorella
