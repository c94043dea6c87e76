/*
 * Takes the user to the web site and shows the About box, which can lead there too. OpenWebSite
 * tries the desktop portal first, then the program named in WIN.INI, then the default application
 * for a probe file; the last two ask the user before starting anything. Each way is tried only
 * when the one before it is not available, and the failure message comes at the end. Message boxes
 * take their title from the shared AppTitle, so it is swapped for the display name around them and
 * put back afterwards.
 */
#include "weblink/WebLink.h"

#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "settings/Settings.h"
#include "weblink/DesktopOpen.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QStandardPaths>

#ifndef AMORELLA_SITE_URL
#error "AMORELLA_SITE_URL is set by the build"
#endif
#ifndef AMORELLA_CONTACT_EMAIL
#error "AMORELLA_CONTACT_EMAIL is set by the build"
#endif

namespace amorella {

namespace {

// The doubled backslash leaves the two characters \n in the text, which the message box shows as a
// line break.
const char *const AskToLaunch =
    "I will now launch your web browser to connect to the Quillmere web site.\\n\\n"
    "Note: If you connect to the Internet by modem and you are not currently online, you "
    "should go online before continuing.\\n\\nContinue?";
const char *const CannotControl =
    "Your web browser is probably already open, but I can't take control of it.";

// The hourglass for as long as it lives, unless given back early.
class WaitCursor
{
public:
    WaitCursor()
    {
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            m_shown = false;
    }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    // Override pointers form a stack, so each one set must be taken off exactly once. m_shown sees
    // to that when the destructor follows an early call.
    void restore()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
        m_shown = false;
    }

private:
    bool m_shown = true;
};

// AppTitle becomes the display name while it lives, and is put back afterwards.
class DisplayTitle
{
public:
    // The old title is copied before it is overwritten. As a local object this restores it on
    // every way out of the scope.
    DisplayTitle() : m_saved(Shared().AppTitle) { Shared().AppTitle = SaverDisplayName(m_saved); }
    ~DisplayTitle() { Shared().AppTitle = m_saved; }
    DisplayTitle(const DisplayTitle &) = delete;
    DisplayTitle &operator=(const DisplayTitle &) = delete;

private:
    std::string m_saved;
};

bool AskToLaunchBrowser()
{
    const DisplayTitle title;
    return ShowMessageBox(QString::fromLatin1(AskToLaunch), MB_YESNO + MB_ICONQUESTION, QString(),
                          0) == IDYES;
}

// The program of the WIN.INI association, when it is a runnable file of more than 1024 bytes.
QString IniBrowser()
{
    // A value that is not held as text counts as empty, like a missing one.
    auto read = [](const char *key) {
        const SettingValue value = ReadIniValue("Extensions", key, std::string(), "WIN.INI");
        const std::string *text = std::get_if<std::string>(&value);
        return text ? QString::fromStdString(*text) : QString();
    };
    QString value = read("htm");
    if (value.isEmpty())
        value = read("html");
    // Only the part before the first space is used: "/usr/bin/browser -x" gives
    // "/usr/bin/browser", and the arguments are dropped.
    const QString program = value.section(QLatin1Char(' '), 0, 0);
    if (program.isEmpty())
        return {};
    // Resolved once, as starting it would (a bare name through PATH), so that the file
    // checked here is the file started.
    QString path = program.contains(QLatin1Char('/')) ? QFileInfo(program).absoluteFilePath()
                                                      : QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    // An empty path means that PATH has no such program. A file of exactly 1024 bytes is still
    // refused.
    if (path.isEmpty() || !info.isFile() || !info.isExecutable() || info.size() <= 1024)
        return {};
    return path;
}

enum class Failure { NoBrowser, Reason, NoReason };

void ShowFailure(Failure failure, const QString &target)
{
    QString text;
    switch (failure) {
    case Failure::NoBrowser:
        text = QStringLiteral("I was unable to detect a web browser. If you have one installed, "
                              "you will have to visit our site on your own at:\\n\\n");
        break;
    case Failure::Reason:
        text = QStringLiteral("I was unable to launch a web browser automatically because of "
                              "the following problem:\\n\\n") +
               QString::fromLatin1(CannotControl) +
               QStringLiteral("\\n\\nYou will have to visit our site on your own at:\\n");
        break;
    case Failure::NoReason:
        text = QStringLiteral("I was unable to launch a web browser automatically. You will "
                              "have to visit our site on your own at:\\n\\n");
        break;
    }
    const DisplayTitle title;
    ShowMessageBox(text + target, MB_OK + MB_ICONEXCLAMATION, QString(), 0);
}

} // namespace

QString SiteAddress()
{
    return QStringLiteral(AMORELLA_SITE_URL);
}

QString ContactAddress()
{
    return QStringLiteral(AMORELLA_CONTACT_EMAIL);
}

QString VersionText(int16_t version)
{
    // 10001 gives 1, then 100 % 100 = 0 padded to "00", then "01". The largest int16_t, 32767,
    // gives "3.27.67".
    const int value = version;
    return QStringLiteral("%1.%2.%3")
        .arg(value / 10000)
        .arg(value / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(value % 100, 2, 10, QLatin1Char('0'));
}

void OpenWebSite(QWidget *owner, const QString &page)
{
    // Events run while the desktop is asked; a second click then must not open a second
    // browser.
    static bool pending = false;
    if (pending)
        return;
    // Resets the flag on each return below, so a later click works again.
    const QScopedValueRollback<bool> busy(pending, true);
    WaitCursor hourglass;
    QString target = SiteAddress();
    // The site address has no trailing slash: page "faq" is joined as "/faq", while an empty page
    // leaves the address as it is.
    if (!page.isEmpty() && !page.startsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    target += page;

    if (PortalOpenUri(target, owner))
        return;

    if (const QString browser = IniBrowser(); !browser.isEmpty()) {
        // A failure to start this one is not reported.
        if (AskToLaunchBrowser())
            StartBrowser({browser}, target);
        // A usable WIN.INI browser settles the matter: after a "no" the default application is not
        // tried.
        return;
    }

    Failure failure = Failure::NoBrowser;
    if (const QString probe = CreateProbeFile(); probe.isEmpty()) {
        failure = Failure::NoReason;
    } else {
        // FindExecutable wants an existing file, which is all the probe is for. It is removed
        // before the question, so it does not lie around while the user decides.
        const QStringList command = FindExecutable(probe);
        QFile::remove(probe);
        if (!command.isEmpty()) {
            // A "no" ends quietly, just like a successful start; only a failed start goes on to
            // the message.
            if (!AskToLaunchBrowser() || StartBrowser(command, target))
                return;
            failure = Failure::Reason;
        }
    }
    // Given back by hand, because the destructor would run only after the user had closed the
    // message.
    hourglass.restore();
    ShowFailure(failure, target);
}

void ShowAboutBox(QWidget *owner)
{
    std::string saved = Shared().AppTitle;
    const std::string display = SaverDisplayName(saved);
    const QString text =
        QString::fromStdString(display) + QLatin1Char(' ') + VersionText(ProgramVersion) +
        QStringLiteral("\\nCopyright \u00a9 1996, 2026 Quillmere\\n\\n") + SiteAddress() +
        QStringLiteral("\\n") + ContactAddress() +
        QStringLiteral("\\n\\nVisit our website to download other neat Quillmere products or "
                       "learn about our programming and web services.");
    Shared().AppTitle = display;
    const int16_t result =
        ShowMessageBox(text, MB_CUSTOM + MB_ICONASTERISK, QStringLiteral("&OK,&Visit site"), 0);
    // Must come before OpenWebSite, whose own message boxes save and replace whatever title they
    // find.
    Shared().AppTitle = saved;
    // The buttons count from 1 in the order of the list, so 2 is "&Visit site".
    if (result == 2)
        OpenWebSite(owner, QString());
}

} // namespace amorella
