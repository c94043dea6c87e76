// A desktop for the web-link tests: a private session bus with a fake OpenURI portal, XDG
// folders of the test's own, fake browsers that record their arguments, and a driver
// that answers the message boxes that come up.
#pragma once

#include "msgbox/QZMsgBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace fake {

// A bus of the test's own, without activatable services: nothing real can answer on it.
class PrivateBus
{
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<busconfig><type>session</type>"
                                  "<listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                  "</policy></busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return false;
        const QStringList lines =
            QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (lines.size() < 2)
            return false;
        m_address = lines.at(0).trimmed();
        m_pid = lines.at(1).trimmed().toInt();
        return !m_address.isEmpty() && m_pid > 0;
    }
    ~PrivateBus()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
    }
    const QString &address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QString m_address;
    int m_pid = 0;
};

// org.freedesktop.portal.OpenURI on a connection of its own; records what it was asked.
class Portal : public QDBusVirtualObject
{
public:
    static constexpr const char *Service = "org.freedesktop.portal.Desktop";

    bool attach(const QString &address)
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")));
        return m_bus->isConnected() && m_bus->registerVirtualObject(
                                           QStringLiteral("/org/freedesktop/portal/desktop"), this);
    }
    void detach()
    {
        if (m_bus)
            m_bus->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    // Present: owns the portal's name; failing: answers with an error; silent: never
    // answers.
    void setUp(bool present, bool failing, bool silent = false)
    {
        const QMutexLocker lock(&m_mutex);
        m_failing = failing;
        m_silent = silent;
        m_calls.clear();
        if (present)
            m_bus->registerService(QLatin1String(Service));
        else
            m_bus->unregisterService(QLatin1String(Service));
    }
    QStringList calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QMutexLocker lock(&m_mutex);
        if (message.interface() != QLatin1String("org.freedesktop.portal.OpenURI") ||
            message.member() != QLatin1String("OpenURI") || message.arguments().size() != 3)
            return false;
        m_calls << message.arguments().at(1).toString();
        if (m_silent)
            return true;
        connection.send(m_failing
                            ? message.createErrorReply(QStringLiteral("org.freedesktop.portal."
                                                                      "Error.NotAllowed"),
                                                       QStringLiteral("refused"))
                            : message.createReply(QVariant::fromValue(QDBusObjectPath(
                                  QStringLiteral("/org/freedesktop/portal/desktop/request/1")))));
        return true;
    }

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QDBusConnection> m_bus;
    QStringList m_calls;
    bool m_failing = false;
    bool m_silent = false;
};

// XDG folders, the settings folder and the temporary folder inside one test folder. GLib
// takes the XDG folders from the environment once per process and GIO watches them, so
// every sandbox of a process has the same folders and starts with them emptied.
class Sandbox
{
public:
    Sandbox()
    {
        // Emptied, not removed: GIO's watch on a removed folder comes back only late.
        empty(rootPath(), QString());
        for (const QString &sub : layout())
            QDir(rootPath()).mkpath(sub);
        // The desktop's file types, without its applications.
        QFile::link(QStringLiteral("/usr/share/mime"), path("share/mime"));
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", path("etc").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_DATA_DIRS", path("share").toUtf8());
        qputenv("TMPDIR", path("tmp").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    QString path(const char *relative) const
    {
        return rootPath() + QLatin1Char('/') + QLatin1String(relative);
    }
    static void write(const QString &file, const QByteArray &text)
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }
    void writeWinIni(const QByteArray &text) const { write(path("config/amorella/WIN.INI"), text); }
    // A program that writes its name and arguments, one a line, into the log; exactly
    // size bytes long.
    QString writeBrowser(const char *name, qint64 size, const char *interpreter = "/bin/sh") const
    {
        const QString file = path("bin") + QLatin1Char('/') + QLatin1String(name);
        QByteArray text = QByteArray("#!") + interpreter + "\nprintf '%s\\n' \"$0\" \"$@\" > '" +
                          log().toUtf8() + ".part' && mv '" + log().toUtf8() + ".part' '" +
                          log().toUtf8() + "'\n#";
        text += QByteArray(qMax<qint64>(0, size - text.size() - 1), 'x') + '\n';
        write(file, text);
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);
        return file;
    }
    QString log() const { return path("browser.log"); }
    QStringList logged() const
    {
        QFile in(log());
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList probes() const
    {
        return QDir(path("tmp")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

private:
    static QStringList layout()
    {
        return {"config/amorella", "etc", "data/applications", "share/applications", "tmp", "bin"};
    }
    // Removes everything under dir but the folders of the layout, which it empties.
    static void empty(const QString &dir, const QString &relative)
    {
        const QDir folder(dir);
        for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden | QDir::System)) {
            const QString entry = folder.filePath(name);
            const QString sub = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            const QFileInfo info(entry);
            const QStringList kept = layout();
            const bool inLayout = std::any_of(kept.begin(), kept.end(), [&](const QString &k) {
                return k == sub || k.startsWith(sub + QLatin1Char('/'));
            });
            if (inLayout && info.isDir() && !info.isSymLink())
                empty(entry, sub);
            else
                removeAll(entry);
        }
    }
    static void removeAll(const QString &entry)
    {
        const QFileInfo info(entry);
        if (info.isDir() && !info.isSymLink()) {
            QFile::setPermissions(entry, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(entry).removeRecursively();
        } else {
            QFile::remove(entry);
        }
    }
    // In the temporary folder of the start, kept for the whole process.
    static QString rootPath()
    {
        static const QTemporaryDir root(QDir::tempPath() +
                                        QStringLiteral("/amorella-weblink-XXXXXX"));
        return root.path();
    }
};

// What a box showed, taken when it came up.
struct SeenBox
{
    QString title;
    QString text; // the wrapped lines joined by "\n"
    QStringList captions;
    int picture = 0;
    int defaultIndex = -1;
    int focusIndex = -1;
    int cursorShape = -1; // of the override cursor, -1 for none
    QStringList probes;   // files in the temporary folder
    bool openAfterFirstKey = false;
};

inline void pressKey(amorella::QZMsgBox &box, const QString &key)
{
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
    if (key == QLatin1String("Enter"))
        QTest::keyClick(focus, Qt::Key_Return);
    else if (key == QLatin1String("Esc"))
        QTest::keyClick(focus, Qt::Key_Escape);
    else if (key == QLatin1String("Click2"))
        QTest::mouseClick(box.buttons().at(1), Qt::LeftButton);
    else
        QTest::keyClicks(focus, key);
}

// Runs show() and answers the boxes that come up with keys, in turn ("Enter", "Esc",
// "Click2" for the second button, or characters); a box still up when the keys have run
// out is closed, so a fault cannot hang the test.
inline std::vector<SeenBox> answerBoxes(const std::function<void()> &show, QStringList keys,
                                        const Sandbox *sandbox = nullptr)
{
    std::vector<SeenBox> seen;
    QPointer<amorella::QZMsgBox> last;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<amorella::QZMsgBox *>(QApplication::activeWindow());
        if (!box || !box->isVisible())
            return;
        const bool fresh = box != last;
        if (fresh) {
            last = box;
            SeenBox info;
            info.title = box->windowTitle();
            info.text = box->messageLabel()->lines().join(QLatin1Char('\n'));
            for (QPushButton *button : box->buttons())
                if (button->isVisible())
                    info.captions << button->text();
            info.picture = box->pictureShown();
            info.defaultIndex = box->defaultIndex();
            for (size_t i = 0; i < box->buttons().size(); ++i)
                if (box->buttons()[i]->hasFocus())
                    info.focusIndex = int(i);
            if (const QCursor *cursor = QGuiApplication::overrideCursor())
                info.cursorShape = cursor->shape();
            if (sandbox)
                info.probes = sandbox->probes();
            if (const QString dir = qEnvironmentVariable("WEBLINK_SHOTS"); !dir.isEmpty())
                box->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(dir, QLatin1String(QTest::currentTestFunction()),
                                          QString::fromLatin1(QTest::currentDataTag())
                                              .replace(QLatin1Char(' '), QLatin1Char('_')))
                                     .arg(seen.size()));
            seen.push_back(info);
        }
        if (keys.isEmpty()) {
            box->close();
            return;
        }
        pressKey(*box, keys.takeFirst());
        if (fresh)
            seen.back().openAfterFirstKey = box->isVisible();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeWindow())
            box->close();
    });
    poll.start();
    limit.start(20000);
    show();
    return seen;
}

// Starts the private bus before the application connects to anything, then runs the test.
template <typename Test> int runWithPrivateBus(int argc, char **argv)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    PrivateBus bus;
    if (!bus.start()) {
        qCritical("cannot start dbus-daemon");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QApplication app(argc, argv);
    Test test(bus.address());
    return QTest::qExec(&test, argc, argv);
}

} // namespace fake
