#include "password/PasswordDialog.h"

#include "core/SharedState.h"
#include "core/WrongTries.h"
#include "msgbox/MsgBox.h"
#include "msgbox/MsgBoxLayout.h"
#include "password/SecretEdit.h"
#include "password/TryPause.h"
#include "password/codec/PasswordVerifier.h"
#include "platform/base/Log.h"
#include "platform/dialogkit/Beep.h"
#include "platform/dialogkit/DialogKeys.h"
#include "platform/dialogkit/Twips.h"
#include "platform/lock/MonitorPlacement.h"
#include "platform/lock/RunLock.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/InputFocus.h"
#include "platform/x11/KeyboardIndicators.h"
#include "platform/x11/Process.h"
#include "settings/Settings.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

namespace amorella {

namespace {

PasswordDialog *openDialog = nullptr;
std::string storedPassword;
std::function<void()> enterDoneHook;
std::function<EnterAnswer(PasswordDialog &)> enterCheck;
WrongTries wrongTries;
std::function<bool()> runShowing;
std::function<void()> passwordRemoved;

// For the log, so that the pauses between tries can be measured.
long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString WrongTriesMessage(int count)
{
    return count == 1 ? QStringLiteral("1 wrong password was typed since the screen was locked.")
                      : QStringLiteral("%1 wrong passwords were typed since the screen was locked.")
                            .arg(count);
}

// The box's text as bytes for the verifier; the caller wipes it (WipeText).
std::string TypedText(const SecretEdit *box)
{
    const SecretBytes utf8 = box->utf8();
    return std::string(utf8.view());
}

// The Argon2id check takes a noticeable moment.
PasswordCheck Verify(const SecretEdit *box)
{
    qCDebug(lcAmorella) << "password check at" << SteadyMs() << "ms";
    std::string typed = TypedText(box);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const PasswordCheck check = VerifyPassword(storedPassword, typed);
    QGuiApplication::restoreOverrideCursor();
    WipeText(typed);
    return check;
}

// A failure to hash says nothing about the typed text: the user may simply try again.
const char *const NotCheckedMessage = "The password could not be checked. Try again.";

// Until the run has parked the cursor (ReferencePos recorded) it has not moved it either,
// and SavedCursorPos is not yet known: the cursor then stays where it is.
bool CursorParked()
{
    return Shared().ReferencePos.x != -1;
}

[[noreturn]] void RestoreCursorAndEnd()
{
    if (CursorParked()) {
        const Point saved = Shared().SavedCursorPos;
        SetCursorPos(saved.x, saved.y);
    }
    RestoreInputFocus();
    EndProgram(0);
}

} // namespace

std::string &StoredPassword()
{
    return storedPassword;
}

void ResetPasswordState()
{
    WipeText(storedPassword);
    storedPassword.clear();
}

PasswordDialog *frmPassword()
{
    return openDialog;
}

bool PasswordDialog::enterMode()
{
    return runShowing && runShowing();
}

void SetRunShowing(std::function<bool()> showing)
{
    runShowing = std::move(showing);
}

void SetPasswordRemovedHook(std::function<void()> hook)
{
    passwordRemoved = std::move(hook);
}

PasswordDialog::PasswordDialog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    openDialog = this;
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    setFont(MsgBoxFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // At its design place on the monitor that dialogs go to.
    setGeometry(PlaceOnMonitor(TwipsRect(2475, 3375, 4590, 1410), DialogMonitor()));
    setFixedSize(size());
    connect(this, &QDialog::finished, this,
            [](int result) { qCDebug(lcAmorella, "the password dialog closed (%d)", result); });

    const char *captions[] = {"&Old Password:", "&New Password:", "&Retype New Password:"};
    for (int i = 0; i < 3; ++i) {
        const int top = 210 + 390 * i;
        auto *label = new QLabel(QString::fromLatin1(captions[i]), this);
        label->setObjectName(QStringLiteral("Label_Password%1").arg(i));
        label->setGeometry(TwipsRect(135, top, 1740, 195));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *box = new SecretEdit(this);
        box->setObjectName(QStringLiteral("Text_Password%1").arg(i));
        box->setGeometry(TwipsRect(1920, top - 45, 1200, 300));
        box->setMaxLength(MaxLength);
        label->setBuddy(box);
        connect(box, &SecretEdit::textChanged, this, [this, i] { textChanged(i); });
        Label_Password[size_t(i)] = label;
        Text_Password[size_t(i)] = box;
    }
    const char *buttons[] = {"OK", "Cancel", "Help"};
    std::array<QPushButton *, 3> made{};
    for (int i = 0; i < 3; ++i) {
        made[size_t(i)] = new QPushButton(QString::fromLatin1(buttons[i]), this);
        made[size_t(i)]->setObjectName(QStringLiteral("Button_%1").arg(QLatin1String(buttons[i])));
        made[size_t(i)]->setGeometry(TwipsRect(3240, 165 + 390 * i, 1200, 300));
    }
    Button_OK = made[0];
    Button_Cancel = made[1];
    Button_Help = made[2];
    Button_OK->setDefault(true);
    connect(Button_OK, &QPushButton::clicked, this, &PasswordDialog::okClicked);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Help has never done anything.

    QWidget *const tabOrder[] = {Text_Password[0], Text_Password[1], Text_Password[2],
                                 Button_OK,        Button_Cancel,    Button_Help};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The rest of the load; StoredPassword has been read by ShowPasswordDialog.
    if (enterMode()) {
        Label_Password[0]->setText(QStringLiteral("&Enter Password"));
        for (int i = 1; i < 3; ++i) {
            Label_Password[size_t(i)]->hide();
            Text_Password[size_t(i)]->hide();
        }
        setWindowTitle(QStringLiteral("Screen Saver Password"));
        Text_Password[0]->setFocus();
        // A line of its own between the box and the messages: Caps Lock and the layout.
        m_keyboardLine = new QLabel(this);
        m_keyboardLine->setObjectName(QStringLiteral("Label_Keyboard"));
        m_keyboardLine->setGeometry(TwipsRect(135, 600, 3000, 195));
        // Up to the buttons, as far from them as from the left edge.
        m_keyboardLine->setFixedWidth(Button_OK->x() - 2 * m_keyboardLine->x());
        m_keyboard = new KeyboardIndicators(this);
        connect(m_keyboard, &KeyboardIndicators::changed, this, &PasswordDialog::showKeyboardState);
        showKeyboardState();
        m_pause = new TryPause(this, Button_Cancel);
        // What the check said of a refusal stays up in place of the count.
        connect(m_pause, &TryPause::counting, this, [this](int seconds) {
            showMessage(
                !m_refusal.isEmpty()
                    ? m_refusal
                    : QStringLiteral("Incorrect password. Try again in %1 s.").arg(seconds));
        });
        connect(m_pause, &TryPause::ended, this, [this] {
            showMessage(!m_refusal.isEmpty() ? m_refusal
                                             : QStringLiteral("Incorrect password. Try again."));
        });
        if (wrongTries.count > 0)
            showMessage(WrongTriesMessage(wrongTries.count));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            wrongTries.noTryBefore - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            m_pause->start(left);
            // Once the pause is over the user learns how many tries there were.
            connect(
                m_pause, &TryPause::ended, this,
                [this] {
                    if (wrongTries.count > 0)
                        showMessage(WrongTriesMessage(wrongTries.count));
                },
                Qt::SingleShotConnection);
        }
    } else if (!storedPassword.empty()) {
        for (int i = 1; i < 3; ++i) {
            Label_Password[size_t(i)]->setEnabled(false);
            Text_Password[size_t(i)]->setEnabled(false);
        }
    }
}

PasswordDialog::~PasswordDialog()
{
    wipeBoxes();
    if (openDialog == this)
        openDialog = nullptr;
}

void PasswordDialog::wipeBoxes()
{
    for (SecretEdit *box : Text_Password) {
        const QSignalBlocker quiet(box);
        box->clear();
    }
}

bool PasswordDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_focusFlag) {
        m_focusFlag = true;
        if (enterMode())
            Text_Password[0]->setFocus();
    }
    return QDialog::event(event);
}

void PasswordDialog::keyPressEvent(QKeyEvent *event)
{
    // The system menu's Close is a Cancel; during a run the keys never reach a window
    // manager.
    if (IsCloseKey(event)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PasswordDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // During a run the saver's lock keeps the dialog on top and gives it the keys.
    if (enterMode() && !event->spontaneous())
        activateWindow();
}

void PasswordDialog::textChanged(int index)
{
    if (enterMode()) {
        Label_Password[2]->setText(QString());
        return;
    }
    if (index == 0 && !Text_Password[0]->isEmpty()) {
        for (int i = 1; i < 3; ++i) {
            Label_Password[size_t(i)]->setEnabled(true);
            Text_Password[size_t(i)]->setEnabled(true);
        }
    }
}

void PasswordDialog::okClicked()
{
    if (enterMode())
        okEnter();
    else
        okChange();
}

void PasswordDialog::showMessage(const QString &text)
{
    qCDebug(lcAmorella) << "the prompt says" << text;
    QLabel *label = Label_Password[2];
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sized to fit its text; on two lines where one would run under the buttons (kept
    // as far from them as the label is from the left edge).
    const int room = Button_OK->x() - label->x() - label->x();
    label->setWordWrap(label->fontMetrics().horizontalAdvance(label->text()) > room);
    if (label->wordWrap())
        label->resize(room, label->heightForWidth(room));
    else
        label->adjustSize();
    label->show();
    // A check may keep the process busy after it said this.
    label->repaint();
}

void PasswordDialog::showKeyboardState()
{
    QStringList parts;
    if (m_keyboard->capsLock())
        parts << QStringLiteral("Caps Lock is on.");
    if (const QString layout = m_keyboard->layout(); !layout.isEmpty())
        parts << QStringLiteral("Layout: %1").arg(layout);
    const QString text = parts.join(QStringLiteral("  "));
    if (text == m_keyboardLine->text())
        return;
    qCDebug(lcAmorella) << "the keyboard line says" << text;
    m_keyboardLine->setText(text);
}

void PasswordDialog::okEnter()
{
    // The answer to a question of the check's own.
    if (m_question) {
        m_question->quit();
        return;
    }
    if (m_pause && m_pause->active())
        return;
    EnterAnswer answer;
    if (enterCheck)
        answer = enterCheck(*this);
    else
        answer.check = Verify(Text_Password[0]);
    // Cancelled while the check asked something.
    if (m_closing)
        return;
    const PasswordCheck check = answer.check;
    if (check == PasswordCheck::Failed) {
        Beep();
        showMessage(!answer.line.isEmpty() ? answer.line : QString::fromLatin1(NotCheckedMessage));
        return;
    }
    if (check != PasswordCheck::Match) {
        Beep();
        ++wrongTries.count;
        if (wrongTries.report)
            wrongTries.report();
        const auto pause = PauseAfterWrongTry(wrongTries.count);
        qCDebug(lcAmorella) << "wrong password at" << SteadyMs() << "ms; no try for"
                            << pause.count() << "ms";
        m_refusal = answer.line;
        showMessage(!m_refusal.isEmpty() ? m_refusal
                                         : QStringLiteral("Incorrect password. Try again."));
        // Started before the events that came during the check are seen: they are dropped.
        m_pause->start(pause);
        return;
    }
    done(Accepted);
    RestoreCursorAndEnd();
}

std::optional<SecretBytes> PasswordDialog::ask(const QString &question)
{
    if (m_closing || m_question)
        return std::nullopt;
    QLabel *caption = Label_Password[0];
    SecretEdit *box = Text_Password[0];
    const QString before = caption->text();
    const QRect design = caption->geometry();
    // The check's words, with no access key in them.
    caption->setText(QString(question).replace(u'&', QStringLiteral("&&")));
    if (caption->fontMetrics().horizontalAdvance(question) > design.width()) {
        // Two lines at most, beside the box.
        caption->setWordWrap(true);
        const int height = std::min(caption->heightForWidth(design.width()),
                                    2 * caption->fontMetrics().lineSpacing());
        caption->setGeometry(design.x(), box->geometry().center().y() - height / 2, design.width(),
                             height);
    }
    const auto emptyBox = [box] {
        const QSignalBlocker quiet(box);
        box->clear();
    };
    emptyBox();
    box->setFocus();
    QEventLoop loop;
    m_question = &loop;
    // PAM's words, never the answer: tests type it once this is logged.
    qCDebug(lcAmorella, "the prompt asks \"%s\"", qUtf8Printable(question));
    const QMetaObject::Connection closed =
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(closed);
    m_question = nullptr;
    std::optional<SecretBytes> answer;
    if (!m_closing)
        answer = box->utf8();
    emptyBox();
    caption->setWordWrap(false);
    caption->setGeometry(design);
    caption->setText(before);
    return answer;
}

void PasswordDialog::okChange()
{
    QString message;
    QString title = QStringLiteral("Incorrect Password");
    const PasswordCheck old = Verify(Text_Password[0]);
    if (old == PasswordCheck::Failed) {
        message = QString::fromLatin1(NotCheckedMessage);
        title = QStringLiteral("Password Not Checked");
    } else if (old == PasswordCheck::NoMatch) {
        message = QStringLiteral("The value for Old Password is not correct.");
    } else if (!Text_Password[1]->sameText(*Text_Password[2])) {
        message =
            QStringLiteral("The new and confirmed password do not match. Please type them again.");
    }
    if (!message.isEmpty()) {
        ShowMessageBox(message, MB_ICONHAND | MB_OK, title, 15);
        return;
    }
    // Made in place from the box, so that no unwiped temporary copy is left behind.
    SettingValue chosen(std::in_place_type<std::string>, Text_Password[1]->utf8().view());
    WriteFailure failure = WriteFailure::NotSaved;
    const bool stored = WriteSetting("Password", chosen, &failure);
    WipeText(std::get<std::string>(chosen));
    if (!stored) {
        // Claiming success here would leave the user with a password that was never
        // stored; the dialog stays open so that they can try again or cancel.
        const QString why =
            failure == WriteFailure::NotHashed
                ? QStringLiteral("The password could not be set: there is not enough memory.")
                : QString::fromStdString(NotSavedMessage("password", failure));
        ShowMessageBox(why, MB_ICONHAND | MB_OK, QStringLiteral("Password Not Saved"), 0);
        return;
    }
    // Only once the removal is stored: the box shows what the file holds.
    if (Text_Password[1]->isEmpty() && passwordRemoved)
        passwordRemoved();
    ShowMessageBox(QStringLiteral("The password has been changed."), MB_ICONASTERISK | MB_OK,
                   QString(), 15);
    done(Accepted);
}

void PasswordDialog::done(int result)
{
    if (m_closing)
        return;
    m_closing = true;
    if (enterMode() && enterDoneHook)
        enterDoneHook();
    if (enterMode()) {
        // The cursor goes back onto the parked pixel, where the move it causes does not
        // wake the saver.
        if (CursorParked()) {
            const Point parked = Shared().ReferencePos;
            SetCursorPos(parked.x, parked.y);
        }
    }
    wipeBoxes();
    QDialog::done(result);
}

void SetEnterDoneHook(std::function<void()> hook)
{
    enterDoneHook = std::move(hook);
}

void SetWrongTries(WrongTries tries)
{
    wrongTries = std::move(tries);
}

void ShowEnterPrompt(std::string verifier)
{
    ResetPasswordState();
    storedPassword = std::move(verifier);
    {
        PasswordDialog dialog;
        dialog.exec();
    }
    ResetPasswordState();
}

void ShowEnterPrompt(std::function<EnterAnswer(PasswordDialog &)> check, int maxLength)
{
    ResetPasswordState();
    enterCheck = std::move(check);
    {
        PasswordDialog dialog;
        dialog.Text_Password[0]->setMaxLength(maxLength);
        dialog.exec();
    }
    enterCheck = nullptr;
}

void ShowPasswordDialog(QWidget *owner)
{
    if (frmPassword())
        return;
    const bool enter = PasswordDialog::enterMode();
    ResetPasswordState();
    // A damaged stored value is reported here in a message box, over the saver during a run.
    storedPassword = SettingText(ReadSetting("Password", SettingType::Text, 0, 0, std::string()));
    if (enter && storedPassword.empty())
        RestoreCursorAndEnd();
    const QPointer<QWidget> ownerFocus = owner ? owner->focusWidget() : nullptr;
    {
        PasswordDialog dialog(owner);
        dialog.exec();
    }
    ResetPasswordState();
    ReturnFocus(owner, ownerFocus);
}

} // namespace amorella
