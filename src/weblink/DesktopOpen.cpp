/*
 * Hands an address to the desktop, and supplies the steps for doing without it. PortalOpenUri
 * makes one D-Bus call on a connection of its own and waits for the reply in a local event loop.
 * For the other way, CreateProbeFile makes a small web page file, FindExecutable turns its
 * extension into the command of the associated program, and StartBrowser fills the target into
 * that command and starts it. The functions share no state; the caller chains them and removes the
 * probe file.
 */
#include "weblink/DesktopOpen.h"

#include "platform/base/Log.h"

#include "weblink/DefaultApplication.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QRandomGenerator>
#include <QUuid>
#include <QVariantMap>

namespace amorella {

namespace {

// The session bus as the environment names it now; libdbus reads the variable only once
// per process, so the address is taken here.
QString SessionBusAddress()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without the address variable, the socket in the runtime folder is used if it exists. An
    // empty result makes PortalOpenUri give up before connecting.
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

QString ParentWindowHandle(QWidget *parent)
{
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const QWidget *window = parent->window();
    // winId() would create a native window for a widget that has none yet, so such a widget gets
    // the empty handle. Window 0x1e00007 becomes "x11:1e00007".
    if (!window->testAttribute(Qt::WA_WState_Created))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

} // namespace

bool PortalOpenUri(const QString &uri, QWidget *parent, int timeoutMs)
{
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
        qCDebug(lcAmorella) << "no session bus: the portal is not asked";
        return false;
    }
    // A connection of its own for each request: it follows the environment of the moment.
    const QString name =
        QStringLiteral("amorella-openuri-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool answered = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
            call << ParentWindowHandle(parent) << uri << QVariantMap();
            QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
            QDBusPendingCallWatcher watcher(pending);
            QEventLoop wait;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &wait,
                             &QEventLoop::quit);
            // A call that is already finished needs neither the loop nor the pointer. Otherwise
            // the loop ends on the watcher's signal, which an error or the time-out raises as
            // well.
            if (!pending.isFinished()) {
                // The program stays usable meanwhile, so not the hourglass.
                if (qGuiApp)
                    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
                wait.exec();
                if (qGuiApp)
                    QGuiApplication::restoreOverrideCursor();
            }
            // The content of the reply is not read: true means that the call was answered, not
            // that a page was seen to open.
            answered = !pending.isError() && pending.reply().type() == QDBusMessage::ReplyMessage;
            if (!answered)
                qCDebug(lcAmorella)
                    << "the portal did not open the address:" << pending.error().name()
                    << pending.error().message();
        } else {
            qCDebug(lcAmorella) << "cannot connect to the session bus:"
                                << bus.lastError().message();
        }
    }
    // The block has ended, so the connection object, the pending call and the watcher are gone
    // before the name is given up.
    QDBusConnection::disconnectFromBus(name);
    return answered;
}

QString CreateProbeFile()
{
    const QString dir = QDir::tempPath(); // empty when the folder does not exist
    if (dir.isEmpty())
        return {};
    // The search starts at a random number and wraps, trying each of the 65536 names at most once:
    // after FFFF the mask leads to 0000.
    const quint32 start = QRandomGenerator::global()->bounded(0x10000u);
    for (quint32 i = 0; i < 0x10000u; ++i) {
        const QString number =
            QStringLiteral("%1").arg((start + i) & 0xffffu, 4, 16, QLatin1Char('0')).toUpper();
        QString path = dir + QStringLiteral("/z") + number + QStringLiteral(".HTM");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The text is 10 bytes long. Flushing pushes it out of the buffer, so that a full disk
            // shows here and the incomplete file is removed.
            const bool written = file.write("temp file\n") == 10 && file.flush();
            file.close();
            if (written)
                return path;
            file.remove();
            return {};
        }
        if (!file.exists())
            return {}; // not a clash: the folder refuses new files
    }
    return {};
}

QStringList FindExecutable(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return {};
    // The extension alone decides; the content is not examined. The default type stands for an
    // unknown extension and has no use here.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return DefaultApplicationCommand(type.name());
}

bool StartBrowser(const QStringList &command, const QString &target)
{
    if (command.isEmpty() || command.front().isEmpty())
        return false;
    QStringList args;
    bool placed = false;
    for (qsizetype n = 1; n < command.size(); ++n) {
        const QString &arg = command.at(n);
        QString expanded;
        // Tells an argument emptied by its codes, which is dropped, from one that was empty to
        // begin with, which stays. With target T, the arguments "--new", "%i", "%u" become
        // "--new", "T".
        bool sawCode = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            const QChar c = arg.at(i);
            // A '%' at the very end has no code after it and is kept as it is. "%%" gives a single
            // '%' and does not count as a code.
            if (c != QLatin1Char('%') || i + 1 == arg.size()) {
                expanded += c;
                continue;
            }
            const QChar code = arg.at(++i);
            if (code == QLatin1Char('%')) {
                expanded += code;
                continue;
            }
            sawCode = true;
            // Only the first of these codes takes the target, also inside an argument
            // ("--url=%u"); later ones vanish, so the address is passed once.
            if (QStringLiteral("uUfF").contains(code) && !placed) {
                expanded += target;
                placed = true;
            }
            // Every other field code (icon, name, location, deprecated ones) drops out.
        }
        if (!sawCode || !expanded.isEmpty())
            args << expanded;
    }
    if (!placed)
        args << target;
    return QProcess::startDetached(command.front(), args);
}

} // namespace amorella
