#include "password/LoginPrompt.h"

#include "msgbox/MsgBox.h"
#include "password/LoginCheck.h"
#include "password/PasswordDialog.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

namespace amorella {

namespace {

// PAM's texts end in a blank or a line break, made for a terminal.
QString Words(const std::string &text)
{
    return QString::fromUtf8(text).trimmed();
}

class DialogConversation : public LoginConversation
{
public:
    explicit DialogConversation(PasswordDialog &dialog) : m_dialog(dialog) {}

    std::optional<SecretBytes> ask(const std::string &question, bool) override
    {
        QGuiApplication::restoreOverrideCursor();
        std::optional<SecretBytes> answer = m_dialog.ask(Words(question));
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return answer;
    }

    void tell(const std::string &message, bool error) override
    {
        const QString line = Words(message);
        if (error)
            m_error = line;
        m_dialog.showMessage(line);
    }

    // The last error PAM told (an account locked after too many tries, say), which a
    // refusal keeps on the line.
    const QString &error() const { return m_error; }

private:
    PasswordDialog &m_dialog;
    QString m_error;
};

EnterAnswer CheckTyped(PasswordDialog &dialog)
{
    const SecretBytes typed = dialog.Text_Password[0]->utf8();
    DialogConversation conversation(dialog);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const LoginResult result = CheckLoginPassword(typed.view(), conversation);
    QGuiApplication::restoreOverrideCursor();
    switch (result.kind) {
    case LoginResult::Accepted:
        return {PasswordCheck::Match, {}};
    case LoginResult::Refused:
    case LoginResult::Unanswered:
        return {PasswordCheck::NoMatch, conversation.error()};
    case LoginResult::Failed:
        break;
    }
    std::fprintf(stderr, "amorella: %s\n", result.why.c_str());
    // Once the dialog has sounded and shown its line: that is no wrong password.
    QTimer::singleShot(0, &dialog, [why = QString::fromStdString(result.why)] {
        ShowMessageBox(why, MB_ICONHAND | MB_OK, QStringLiteral("Password Not Checked"), 0);
    });
    return {PasswordCheck::Failed, QStringLiteral("The login password could not be checked.")};
}

} // namespace

void ShowLoginPrompt()
{
    ShowEnterPrompt(CheckTyped, LoginAnswerLength);
}

} // namespace amorella
