#include "weblink/DesktopOpen.h"

#include "platform/ProfileFile.h"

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
#include <QStandardPaths>
#include <QUuid>
#include <QVariantMap>

namespace amorella {

namespace {

// The session bus as the environment names it now; libdbus reads the variable only once
// per process, so the address is taken here.
QString SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

QString ParentWindowHandle(QWidget *parent)
{
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const QWidget *window = parent->window();
    if (!window->testAttribute(Qt::WA_WState_Created))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

QString ReadFileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString Lookup(const QString &text, const char *section, const QString &key)
{
    return QString::fromStdString(
        ProfileLookup(text.toStdString(), section, key.toStdString(), std::string(), 65536));
}

// The desktop entry files of applications, most important folder first.
QStringList ApplicationDirs()
{
    QStringList dirs;
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

// The Exec arguments of an installed, not hidden desktop entry; empty otherwise.
QStringList DesktopEntryCommand(const QString &desktopId)
{
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return {};
    for (const QString &dir : ApplicationDirs()) {
        const QString path = dir + QLatin1Char('/') + desktopId;
        if (!QFileInfo(path).isFile())
            continue;
        // The first entry of that name hides the later ones, also when it is unusable.
        const QString text = ReadFileText(path);
        if (Lookup(text, "Desktop Entry", QStringLiteral("Hidden")) == QLatin1String("true"))
            return {};
        return SplitExecLine(Lookup(text, "Desktop Entry", QStringLiteral("Exec")));
    }
    return {};
}

// The association files in the order of the XDG MIME applications rules.
QStringList MimeAppsFiles()
{
    QStringList names;
    for (const QString &desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names << desktop.toLower() + QStringLiteral("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    QStringList files;
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        for (const QString &name : names)
            files << dir + QLatin1Char('/') + name;
    for (const QString &dir : ApplicationDirs())
        for (const QString &name : names)
            files << dir + QLatin1Char('/') + name;
    return files;
}

QStringList FirstInstalled(const QString &value)
{
    for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList command = DesktopEntryCommand(id.trimmed());
        if (!command.isEmpty())
            return command;
    }
    return {};
}

QStringList DefaultApplication(const QStringList &mimeTypes)
{
    const QStringList files = MimeAppsFiles();
    QStringList texts;
    for (const QString &file : files)
        texts << ReadFileText(file);
    for (const char *section : {"Default Applications", "Added Associations"})
        for (const QString &text : texts)
            for (const QString &type : mimeTypes)
                if (QStringList command = FirstInstalled(Lookup(text, section, type));
                    !command.isEmpty())
                    return command;
    for (const QString &dir : ApplicationDirs()) {
        const QString text = ReadFileText(dir + QStringLiteral("/mimeinfo.cache"));
        for (const QString &type : mimeTypes)
            if (QStringList command = FirstInstalled(Lookup(text, "MIME Cache", type));
                !command.isEmpty())
                return command;
    }
    return {};
}

} // namespace

bool PortalOpenUri(const QString &uri, QWidget *parent, int timeoutMs)
{
    const QString address = SessionBusAddress();
    if (address.isEmpty())
        return false;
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
            if (!pending.isFinished())
                wait.exec();
            answered = !pending.isError() && pending.reply().type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answered;
}

QString CreateProbeFile()
{
    const QString dir = QDir::tempPath(); // empty when the folder does not exist
    if (dir.isEmpty())
        return {};
    const quint32 start = QRandomGenerator::global()->bounded(0x10000u);
    for (quint32 i = 0; i < 0x10000u; ++i) {
        const QString number =
            QStringLiteral("%1").arg((start + i) & 0xffffu, 4, 16, QLatin1Char('0')).toUpper();
        const QString path = dir + QStringLiteral("/z") + number + QStringLiteral(".HTM");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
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
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return DefaultApplication(QStringList{type.name()} + type.aliases());
}

QStringList SplitExecLine(const QString &exec)
{
    // First the escapes of a desktop entry's string values, then the quoting of Exec.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c != QLatin1Char('\\') || i + 1 == exec.size()) {
            value += c;
            continue;
        }
        const QChar next = exec.at(++i);
        switch (next.unicode()) {
        case 's':
            value += QLatin1Char(' ');
            break;
        case 'n':
            value += QLatin1Char('\n');
            break;
        case 't':
            value += QLatin1Char('\t');
            break;
        case 'r':
            value += QLatin1Char('\r');
            break;
        case '\\':
            value += QLatin1Char('\\');
            break;
        default:
            value += c;
            value += next;
            break;
        }
    }
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < value.size())
                current += value.at(++i);
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current;
    return args;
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
        bool sawCode = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            const QChar c = arg.at(i);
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
