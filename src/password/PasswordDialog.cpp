#include "password/PasswordDialog.h"

#include "msgbox/MsgBox.h"
#include "msgbox/MsgBoxLayout.h"
#include "options/OptionsDialog.h"
#include "password/PasswordEchoStyle.h"
#include "password/PasswordVerifier.h"
#include "platform/Beep.h"
#include "platform/Cursor.h"
#include "platform/InputGrab.h"
#include "platform/Process.h"
#include "shell/SaverWindow.h"
#include "shell/Settings.h"
#include "shell/SharedState.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace amorella {

namespace {

PasswordDialog *openDialog = nullptr;
std::string storedPassword;
constexpr int GrabRetryMs = 100;

QRect TwipsRect(int left, int top, int width, int height)
{
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

// The box's text as bytes for the verifier; the caller wipes it.
std::string TypedText(const QLineEdit *box)
{
    QByteArray utf8 = box->text().toUtf8();
    std::string typed(utf8.constData(), size_t(utf8.size()));
    utf8.fill('\0');
    return typed;
}

// The Argon2id check takes a noticeable moment.
bool Verify(const QLineEdit *box)
{
    std::string typed = TypedText(box);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool matches = VerifyPassword(storedPassword, typed);
    QGuiApplication::restoreOverrideCursor();
    WipeText(typed);
    return matches;
}

// While it lives, each window the program shows takes the input grab over as soon as it
// can, so that a message shown during a run gets the keys and clicks.
class GrabFollower : public QObject
{
public:
    GrabFollower()
    {
        qApp->installEventFilter(this);
        m_retry.setInterval(GrabRetryMs);
        connect(&m_retry, &QTimer::timeout, this, &GrabFollower::tryGrab);
    }
    ~GrabFollower() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow()) {
                m_target = widget;
                // Mapped after this event: try on the next turn of the loop.
                m_retry.start();
                QTimer::singleShot(0, this, &GrabFollower::tryGrab);
            }
        }
        return false;
    }

private:
    void tryGrab()
    {
        if (!m_target || !m_target->isVisible()) {
            m_retry.stop();
            return;
        }
        m_target->activateWindow();
        if (GrabInput(m_target->windowHandle()))
            m_retry.stop();
    }

    QPointer<QWidget> m_target;
    QTimer m_retry;
};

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
    const SaverWindow *saver = frmScreenSaver();
    return saver && saver->isVisible();
}

PasswordDialog::PasswordDialog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_echoStyle(std::make_unique<PasswordEchoStyle>())
{
    openDialog = this;
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    setFont(MsgBoxFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setGeometry(TwipsRect(2475, 3375, 4590, 1410));
    setFixedSize(size());

    const char *captions[] = {"&Old Password:", "&New Password:", "&Retype New Password:"};
    for (int i = 0; i < 3; ++i) {
        const int top = 210 + 390 * i;
        auto *label = new QLabel(QString::fromLatin1(captions[i]), this);
        label->setObjectName(QStringLiteral("Label_Password%1").arg(i));
        label->setGeometry(TwipsRect(135, top, 1740, 195));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("Text_Password%1").arg(i));
        box->setGeometry(TwipsRect(1920, top - 45, 1200, 300));
        box->setEchoMode(QLineEdit::Password);
        box->setMaxLength(MaxLength);
        box->setStyle(m_echoStyle.get());
        label->setBuddy(box);
        connect(box, &QLineEdit::textChanged, this, [this, i] { textChanged(i); });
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

    m_grabRetry.setInterval(GrabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &PasswordDialog::tryGrab);

    // The rest of the load; StoredPassword has been read by ShowPasswordDialog.
    if (enterMode()) {
        Label_Password[0]->setText(QStringLiteral("&Enter Password"));
        for (int i = 1; i < 3; ++i) {
            Label_Password[size_t(i)]->hide();
            Text_Password[size_t(i)]->hide();
        }
        setWindowTitle(QStringLiteral("Screen Saver Password"));
        Text_Password[0]->setFocus();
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
    // The boxes must not outlive their style.
    for (QLineEdit *box : Text_Password)
        box->setStyle(nullptr);
    if (openDialog == this)
        openDialog = nullptr;
}

void PasswordDialog::wipeBoxes()
{
    for (QLineEdit *box : Text_Password) {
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

void PasswordDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (enterMode() && !event->spontaneous()) {
        if (SaverWindow *saver = frmScreenSaver()) {
            // Above the saver window for a window manager too.
            if (windowHandle())
                windowHandle()->setTransientParent(saver);
            saver->setGrabSuspended(true);
        }
        activateWindow();
        // The window is mapped after this event: grab on the next turn of the loop.
        QTimer::singleShot(0, this, &PasswordDialog::tryGrab);
    }
}

void PasswordDialog::tryGrab()
{
    // Until granted, the saver window keeps the grab it has: the same client may take
    // it over, another one cannot.
    if (GrabInput(windowHandle()))
        m_grabRetry.stop();
    else if (!m_grabRetry.isActive())
        m_grabRetry.start();
}

void PasswordDialog::textChanged(int index)
{
    if (enterMode()) {
        Label_Password[2]->setText(QString());
        return;
    }
    if (index == 0 && !Text_Password[0]->text().isEmpty()) {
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

void PasswordDialog::okEnter()
{
    if (!Verify(Text_Password[0])) {
        Beep();
        QLabel *label = Label_Password[2];
        label->setText(QStringLiteral("Incorrect password. Try again."));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->adjustSize();
        label->show();
        return;
    }
    done(Accepted);
    RestoreCursorAndEnd();
}

void PasswordDialog::okChange()
{
    QString message;
    if (!Verify(Text_Password[0]))
        message = QStringLiteral("The value for Old Password is not correct.");
    else if (Text_Password[1]->text() != Text_Password[2]->text())
        message =
            QStringLiteral("The new and confirmed password do not match. Please type them again.");
    if (!message.isEmpty()) {
        ShowMessageBox(message, MB_ICONHAND | MB_OK, QStringLiteral("Incorrect Password"), 15);
        return;
    }
    if (Text_Password[1]->text().isEmpty()) {
        if (OptionsDialog *options = frmOptions())
            options->Check_Password->setChecked(false);
    }
    std::string chosen = TypedText(Text_Password[1]);
    WriteSetting("Password", chosen);
    WipeText(chosen);
    ShowMessageBox(QStringLiteral("The password has been changed."), MB_ICONASTERISK | MB_OK,
                   QString(), 15);
    done(Accepted);
}

void PasswordDialog::done(int result)
{
    if (m_closing)
        return;
    m_closing = true;
    if (enterMode()) {
        m_grabRetry.stop();
        // The saver window takes the grab over before this window goes, so that no other
        // client can take it in between; the cursor goes back onto the parked pixel, where
        // the move it causes does not wake the saver.
        if (SaverWindow *saver = frmScreenSaver())
            saver->setGrabSuspended(false);
        if (CursorParked()) {
            const Point parked = Shared().ReferencePos;
            SetCursorPos(parked.x, parked.y);
        }
    }
    wipeBoxes();
    QDialog::done(result);
}

void ShowPasswordDialog(QWidget *owner)
{
    if (frmPassword())
        return;
    const bool enter = PasswordDialog::enterMode();
    SaverWindow *saver = enter ? frmScreenSaver() : nullptr;
    ResetPasswordState();
    {
        // A damaged stored value is reported in a message box while the run holds the
        // input: the box has to hold it instead.
        std::unique_ptr<GrabFollower> follower;
        if (saver) {
            saver->setGrabSuspended(true);
            follower = std::make_unique<GrabFollower>();
        }
        storedPassword =
            SettingText(ReadSetting("Password", SettingType::Text, 0, 0, std::string()));
    }
    if (saver) {
        if (storedPassword.empty())
            RestoreCursorAndEnd();
        saver->setGrabSuspended(false);
    }
    {
        PasswordDialog dialog(owner);
        dialog.exec();
    }
    ResetPasswordState();
}

} // namespace amorella
