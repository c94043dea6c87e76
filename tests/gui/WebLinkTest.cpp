// The web site launcher against a fake desktop: portal, WIN.INI, the desktop's default
// application for web pages, and the messages of each way it can fail.
#include "weblink/WebLink.h"
#include "FakeDesktop.h"
#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "weblink/DesktopOpen.h"

#include <sys/stat.h>

using namespace amorella;

namespace {

// The tests compare only the openings of the messages, after flat() has joined the lines, so the
// wording further on and the places where the box breaks its lines do not matter here.
const QString Unable = QStringLiteral("I was unable to detect a web browser.");
// NoReason and WithReason share their first words and part only at "automatically". The text kept
// after that word is what tells the two messages apart, so neither may be shortened to the common
// part.
const QString NoReason = QStringLiteral("I was unable to launch a web browser automatically. You");
const QString WithReason = QStringLiteral(
    "I was unable to launch a web browser automatically because of the following problem:");
const QString Reason =
    QStringLiteral("Your web browser is probably already open, but I can't take control of it.");
const QString Ask = QStringLiteral("I will now launch your web browser");

// Joins a message into one line with single spaces, so "a\n\nb" becomes "a b". Line breaks are
// lost, so checks that the address stands on a line of its own use the raw text instead.
QString flat(const QString &text)
{
    return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

} // namespace

// Qt Test calls init(), one test function and cleanup() for each data row, so every row starts
// with a new sandbox and the portal switched off. A test then sets up the portal, WIN.INI or the
// desktop's association and runs OpenWebSite() inside fake::answerBoxes(), which presses the given
// keys and returns the boxes seen. What was asked of the portal is read from m_portal, and what
// was started from the log in m_sandbox.
class WebLinkTest : public QObject
{
    Q_OBJECT

public:
    explicit WebLinkTest(const QString &busAddress) : m_busAddress(busAddress) {}

private:
    // Kept for the whole run because init() must put the address back into the environment: a row
    // of iniBrowser() points the variable at a bus that does not exist.
    QString m_busAddress;
    fake::Portal m_portal;
    // Made anew in init() and dropped at the end of cleanup(), so files of one row cannot reach
    // the next. The portal above stays attached for the whole run and is only set up again.
    std::unique_ptr<fake::Sandbox> m_sandbox;

    // Appends page as it is and adds no slash, so expected addresses must bring their own:
    // OpenWebSite() is given "a", but the result is compared with site("/a").
    QString site(const char *page = "") const { return SiteAddress() + QLatin1String(page); }

    // The default application for web pages, through the user's mimeapps.list; command is
    // what the desktop then gives for it.
    void setDefaultBrowser(const QByteArray &exec, const QByteArray &ids,
                           const QStringList &command)
    {
        // exec goes into the entry unchanged, so quotes around a path with spaces must already be
        // in it. The entry is written before the list that names it.
        fake::Sandbox::write(m_sandbox->path("share/applications/fake.desktop"),
                             "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + exec + "\n");
        // ids may be a list parted by semicolons, and may name entries that are not installed.
        fake::Sandbox::write(m_sandbox->path("config/mimeapps.list"),
                             "[Default Applications]\ntext/html=" + ids + "\n");
        // Without this wait a test could run against the association of the moment before and pass
        // or fail by chance.
        settle(command);
    }
    // GIO learns of changed files from a watch, a moment later: wait until it has.
    void settle(const QStringList &command)
    {
        // The lookup goes by a page made for this purpose, and polling it with FindExecutable()
        // shows when the new association has arrived. The page is removed afterwards so that it
        // does not stay in the sandbox.
        const QString page = m_sandbox->path("page.htm");
        fake::Sandbox::write(page, "<html></html>\n");
        QTRY_COMPARE_WITH_TIMEOUT(FindExecutable(page), command, 20000);
        QFile::remove(page);
    }

private slots:
    void initTestCase() { QVERIFY(m_portal.attach(m_busAddress)); }
    void cleanupTestCase() { m_portal.detach(); }
    void init()
    {
        ResetSharedState();
        ResetMsgBoxState();
        // Set again for each row, since a row may have replaced it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        m_sandbox = std::make_unique<fake::Sandbox>();
        m_portal.setUp(false, false);
        // An empty command means no association. This waits until GIO has forgotten the default
        // application that an earlier row set up.
        settle({});
    }
    void cleanup()
    {
        // These checks follow every row: no override cursor is left on the application, the title
        // is as it was, no probe file remains and no window is still active. A test that changes
        // the title must therefore put it back itself.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(Shared().AppTitle, std::string("SCRNSAVE:Amorella"));
        QCOMPARE(m_sandbox->probes(), QStringList());
        QCOMPARE(QApplication::activeWindow(), nullptr);
        // Comes last, because the probe check above still needs the sandbox.
        m_sandbox.reset();
    }

    void portalAnswers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("target");
        QTest::newRow("home page") << "" << site();
        // A slash is put between site and page only where the page lacks one: "news.html" and
        // "/news.html" give the same address, while an empty page adds nothing at all.
        QTest::newRow("page gets a slash") << "news.html" << site("/news.html");
        QTest::newRow("page with slash") << "/news.html" << site("/news.html");
        QTest::newRow("slash only") << "/" << site("/");
    }
    // Done at once: a browser in WIN.INI is neither asked for nor started.
    void portalAnswers()
    {
        QFETCH(QString, page);
        QFETCH(QString, target);
        m_portal.setUp(true, false);
        // At 4000 bytes this browser is large enough to be accepted, so if it stays unused, that
        // is due to the portal's answer and not to the browser being turned down.
        const QString browser = m_sandbox->writeBrowser("browser", 4000);
        m_sandbox->writeWinIni("[Extensions]\nhtm=" + browser.toUtf8() + " ^.htm\n");
        QWidget owner;
        // No keys are given because no box may appear.
        const auto boxes = fake::answerBoxes([&] { OpenWebSite(&owner, page); }, {});
        QCOMPARE(m_portal.calls(), QStringList{target});
        QCOMPARE(boxes.size(), size_t(0));
        // That something did not start can only be seen by waiting a little: a browser started by
        // mistake gets 200 ms to write its log. Where a start is expected, QTRY_COMPARE polls
        // instead.
        QTest::qWait(200);
        QCOMPARE(m_sandbox->logged(), QStringList());
    }

    // A portal that never answers: the busy pointer while it is asked, a second click
    // meanwhile does nothing, and after the time limit the browser of WIN.INI is offered.
    void portalNeverAnswers()
    {
        // The third flag makes the portal take the call and never answer it.
        m_portal.setUp(true, false, true);
        const QString browser = m_sandbox->writeBrowser("browser", 4000);
        m_sandbox->writeWinIni("[Extensions]\nhtm=" + browser.toUtf8() + " ^.htm\n");
        // -1 is no cursor shape, so it remains if no override cursor was set during the call.
        int cursorWhileAsked = -1;
        bool clickedAgain = false;
        QTimer secondClick;
        // The timer can fire only while OpenWebSite() runs an event loop as it waits for the
        // portal, and that is also how a user's second click would come in.
        secondClick.setInterval(10);
        connect(&secondClick, &QTimer::timeout, [&] {
            // Waits until the portal has recorded the first call, so that the second one surely
            // falls within the wait, and lets the second click happen just once.
            if (clickedAgain || m_portal.calls().isEmpty())
                return;
            // Set before the nested call, so that the timer cannot come in here again should that
            // call run an event loop too.
            clickedAgain = true;
            if (const QCursor *cursor = QGuiApplication::overrideCursor())
                cursorWhileAsked = cursor->shape();
            OpenWebSite(nullptr, QStringLiteral("b"));
        });
        secondClick.start();
        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {"Y"}, m_sandbox.get());
        secondClick.stop();
        QVERIFY(clickedAgain);
        QCOMPARE(cursorWhileAsked, int(Qt::BusyCursor));
        // Only "/a" was asked for. Had the second click gone through, "/b" would stand here as
        // well.
        QCOMPARE(m_portal.calls(), QStringList{site("/a")});
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(flat(boxes.front().text).startsWith(Ask), qPrintable(boxes.front().text));
        // The log holds the program's path followed by its arguments. The "^.htm" of the WIN.INI
        // line is not among them; the address takes its place.
        QTRY_COMPARE(m_sandbox->logged(), (QStringList{browser, site("/a")}));
    }

    void iniBrowser_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("portalFails");
        QTest::addColumn<QString>("busAddress");
        QTest::addColumn<QByteArray>("winIni"); // %1: the browser's path
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("interpreter"); // "-": a file that cannot run
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("finalMessage"); // after the question; empty: none
        QTest::addColumn<bool>("started");

        const QByteArray htm = "[Extensions]\nhtm=%1 ^.htm\n";
        const QByteArray sh = "/bin/sh";
        // 1025 bytes is the smallest size accepted. Together with the row of 1024 bytes below it
        // pins the limit from both sides.
        QTest::newRow("yes starts it") << false << false << "" << htm << 1025ll << sh << "Y"
                                       << "" << true;
        QTest::newRow("portal error falls back")
            << true << true << "" << htm << 1025ll << sh << "Enter"
            << "" << true;
        QTest::newRow("no bus falls back")
            << false << false << "unix:path=/nonexistent/bus" << htm << 1025ll << sh << "Y"
            << "" << true;
        // Section and key are found whatever their case, and an "HTM" without a value does not end
        // the search: "html" is tried next.
        QTest::newRow("html key when htm empty")
            << false << false << "" << QByteArray("[extensions]\nHTM=\nhtml=%1 ^.html\n") << 5000ll
            << sh << "Y"
            << "" << true;
        QTest::newRow("no asks nothing more") << false << false << "" << htm << 1025ll << sh << "N"
                                              << "" << false;
        // The file is large enough and executable, so it is accepted and the question comes up,
        // but its interpreter does not exist and the start fails. No second box follows, unlike
        // with a default application, where probeLookup() expects a message.
        QTest::newRow("failing start is not reported")
            << false << false << "" << htm << 1025ll << QByteArray("/nonexistent/sh") << "Y"
            << "" << false;
        // Not a browser: the probe lookup follows and finds nothing.
        QTest::newRow("1024 bytes is too small")
            << false << false << "" << htm << 1024ll << sh << "Enter" << Unable << false;
        QTest::newRow("not executable") << false << false << "" << htm << 5000ll << QByteArray("-")
                                        << "Enter" << Unable << false;
        // The %1 is followed by ".missing", so WIN.INI names a path beside the browser that was
        // really written.
        QTest::newRow("no such file")
            << false << false << "" << QByteArray("[Extensions]\nhtm=%1.missing ^.htm\n") << 5000ll
            << sh << "" << Unable << false;
    }
    void iniBrowser()
    {
        QFETCH(bool, portal);
        QFETCH(bool, portalFails);
        QFETCH(QString, busAddress);
        QFETCH(QByteArray, winIni);
        QFETCH(qint64, size);
        QFETCH(QByteArray, interpreter);
        QFETCH(QString, key);
        QFETCH(QString, finalMessage);
        QFETCH(bool, started);
        m_portal.setUp(portal, portalFails);
        // Must come after init(), which has just set the working address; the init() of the next
        // row puts that one back.
        if (!busAddress.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        const QString browser = m_sandbox->writeBrowser("browser", size, interpreter);
        if (interpreter == "-")
            QVERIFY(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner));
        m_sandbox->writeWinIni(QString::fromUtf8(winIni).arg(browser).toUtf8());
        Shared().AppTitle = "SCRNSAVE:Amorella";

        // An empty finalMessage means that the one box is the question. Otherwise no browser was
        // found, and the first box is already the final message.
        const bool asks = finalMessage.isEmpty();
        // The second key is there for a second box, should one come up; the count below then fails
        // the test.
        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {key, "Enter"}, m_sandbox.get());
        QCOMPARE(boxes.size(), size_t(1));
        const fake::SeenBox &box = boxes.front();
        // The box shows a display name made from "SCRNSAVE:Amorella", not the raw title.
        // titleWithoutPrefix() covers a title without the prefix.
        QCOMPARE(box.title, QStringLiteral("Amorella Screen Saver"));
        // The busy pointer must be gone before the box shows, or the user would have to answer
        // under it.
        QCOMPARE(box.cursorShape, int(Qt::ArrowCursor));
        if (asks) {
            QVERIFY2(flat(box.text).startsWith(Ask), qPrintable(box.text));
            QVERIFY(
                flat(box.text).endsWith(QStringLiteral("go online before continuing. Continue?")));
            QCOMPARE(box.captions, (QStringList{"&Yes", "&No"}));
            QCOMPARE(box.picture, 32);
        } else {
            QVERIFY2(flat(box.text).startsWith(finalMessage), qPrintable(box.text));
        }
        if (started)
            QTRY_COMPARE(m_sandbox->logged(), (QStringList{browser, site("/a")}));
        else {
            QTest::qWait(200);
            QCOMPARE(m_sandbox->logged(), QStringList());
        }
        // With the portal on, exactly one call is expected even in the row where it fails, so the
        // fallback does not ask it again.
        QCOMPARE(m_portal.calls(), portal ? QStringList{site("/a")} : QStringList());
    }

    void probeLookup_data()
    {
        QTest::addColumn<QByteArray>("exec"); // %1: the browser; empty: no association
        QTest::addColumn<QByteArray>("ids");
        QTest::addColumn<QByteArray>("interpreter"); // of the browser
        QTest::addColumn<bool>("tempFolder");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<QString>("finalMessage");
        QTest::addColumn<QStringList>("arguments"); // after the program; empty: not started

        const QByteArray sh = "/bin/sh";
        QTest::newRow("no association")
            << QByteArray() << QByteArray() << sh << true << Unable << "" << QStringList();
        // The address takes the place of %u, so the program gets "--new-window" and then the
        // address.
        QTest::newRow("default application")
            << QByteArray("\"%1\" --new-window %u") << QByteArray("fake.desktop") << sh << true
            << Ask << "" << QStringList{"--new-window", site("/a")};
        // gone.desktop is not installed and is passed over for the next in the list. The Exec line
        // has no field code here, and the address is still handed over as the last argument.
        QTest::newRow("first installed of the list")
            << QByteArray("\"%1\"") << QByteArray("gone.desktop;fake.desktop;") << sh << true << Ask
            << "" << QStringList{site("/a")};
        // Here the failed start is reported: the question comes first, and after "Y" a second box
        // gives the reason.
        QTest::newRow("unstartable default application")
            << QByteArray("\"%1\" %U") << QByteArray("fake.desktop")
            << QByteArray("/nonexistent/sh") << true << Ask << WithReason << QStringList();
        // The default application is in order, but without a temporary folder no probe file can be
        // made to look it up with. The failure message is then the only box, and no question is
        // asked.
        QTest::newRow("no temporary folder") << QByteArray("\"%1\"") << QByteArray("fake.desktop")
                                             << sh << false << NoReason << "" << QStringList();
    }
    void probeLookup()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, ids);
        QFETCH(QByteArray, interpreter);
        QFETCH(bool, tempFolder);
        QFETCH(QString, firstText);
        QFETCH(QString, finalMessage);
        QFETCH(QStringList, arguments);
        // The space in the name makes sure that the path stays one word all the way from the Exec
        // line to the start.
        const QString browser = m_sandbox->writeBrowser("web browser", 3000, interpreter);
        if (!exec.isEmpty()) {
            // The desktop gives the browser with the arguments of Exec, field codes and all.
            QStringList command = QString::fromUtf8(exec).split(QLatin1Char(' '));
            // The line was split at spaces while %1 still stood in it, so the path with its space
            // is put in whole and without quotes. For the row with "--new-window" this gives the
            // path, "--new-window" and "%u".
            command.front() = browser;
            setDefaultBrowser(QString::fromUtf8(exec).arg(browser).toUtf8(), ids, command);
        }
        // Removed only after the association has settled, just before the call under test.
        if (!tempFolder)
            QVERIFY(QDir(m_sandbox->path("tmp")).removeRecursively());

        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {"Y", "Enter"}, m_sandbox.get());
        // Put back before the first check, since a failing check leaves the function at once and
        // cleanup() still looks for probe files.
        if (!tempFolder)
            QVERIFY(QDir().mkpath(m_sandbox->path("tmp")));
        // A final message here always follows the question, which makes two boxes. In the rows
        // without one, the single box is either the question or a failure text.
        QCOMPARE(boxes.size(), size_t(finalMessage.isEmpty() ? 1 : 2));
        for (const fake::SeenBox &box : boxes) {
            QCOMPARE(box.title, QStringLiteral("Amorella Screen Saver"));
            QCOMPARE(box.cursorShape, int(Qt::ArrowCursor));
            QCOMPARE(box.probes, QStringList()); // gone before any box shows
        }
        const fake::SeenBox &first = boxes.front();
        QVERIFY2(flat(first.text).startsWith(firstText), qPrintable(first.text));
        const fake::SeenBox &last = boxes.back();
        const QString lastText = flat(last.text);
        // If only the question was shown, the last box is that question and these checks do not
        // apply. Every failure text must end with the address on its own line, so that the user
        // can type it in.
        if (lastText.startsWith(Unable) || lastText.startsWith(NoReason) ||
            lastText.startsWith(WithReason)) {
            QCOMPARE(last.picture, 48);
            QCOMPARE(last.captions, QStringList{"OK"});
            QVERIFY2(last.text.endsWith(QLatin1Char('\n') + site("/a")), qPrintable(last.text));
        }
        // Besides the opening, the reason itself must be there and the text must run on after it.
        if (lastText.startsWith(WithReason))
            QVERIFY(lastText.contains(Reason + QStringLiteral(" You will have")));
        if (!finalMessage.isEmpty())
            QVERIFY2(lastText.startsWith(finalMessage), qPrintable(last.text));
        if (arguments.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(m_sandbox->logged(), QStringList());
        } else {
            QTRY_COMPARE(m_sandbox->logged(), QStringList{browser} + arguments);
        }
    }

    // A default application that runs in a terminal (vim on a machine without a browser)
    // would run unseen when started detached: it counts as none, and the address is shown.
    void terminalApplicationCountsAsNone()
    {
        const QString browser = m_sandbox->writeBrowser("vim", 3000);
        const QString plain = m_sandbox->writeBrowser("pager", 3000);
        // Apart from its name and program, this entry differs from the plain one below only in
        // Terminal=true, so that line alone decides the outcome.
        fake::Sandbox::write(m_sandbox->path("share/applications/fake.desktop"),
                             "[Desktop Entry]\nType=Application\nName=Vim\nTerminal=true\nExec=\"" +
                                 browser.toUtf8() + "\" %F\n");
        fake::Sandbox::write(m_sandbox->path("share/applications/plain.desktop"),
                             "[Desktop Entry]\nType=Application\nName=Pager\nExec=\"" +
                                 plain.toUtf8() + "\" %F\n");
        fake::Sandbox::write(m_sandbox->path("config/mimeapps.list"),
                             "[Default Applications]\ntext/html=fake.desktop\n"
                             "text/plain=plain.desktop\n");
        // Both entries and both lines are written before GIO reads any of them again: once
        // it gives the text pager, it has read the terminal one too.
        const QString text = m_sandbox->path("page.txt");
        fake::Sandbox::write(text, "text\n");
        // FindExecutable() gives the field code back unfilled, hence "%F" in the expected command.
        QTRY_COMPARE_WITH_TIMEOUT(FindExecutable(text), (QStringList{plain, "%F"}), 20000);
        QFile::remove(text);

        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {"Y", "Enter"}, m_sandbox.get());
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(flat(boxes.front().text).startsWith(Unable), qPrintable(boxes.front().text));
        QVERIFY(boxes.front().text.endsWith(QLatin1Char('\n') + site("/a")));
        QTest::qWait(200);
        QCOMPARE(m_sandbox->logged(), QStringList());
    }

    void oddFiles_data()
    {
        QTest::addColumn<QString>("file"); // in the sandbox
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("desktop"); // XDG_CURRENT_DESKTOP
        // An empty value leaves XDG_CURRENT_DESKTOP untouched in the test below.
        const QByteArray none;
        // Opening a FIFO for reading blocks until somebody writes to it, and /dev/zero never comes
        // to an end. Reading either without first checking the kind of file would hang or fill the
        // memory.
        QTest::newRow("mimeapps.list a FIFO") << "config/mimeapps.list"
                                              << "fifo" << none;
        QTest::newRow("mimeapps.list a link to /dev/zero") << "config/mimeapps.list"
                                                           << "zero" << none;
        QTest::newRow("mimeapps.list too big") << "config/mimeapps.list"
                                               << "huge" << none;
        // The variable is a list parted by colons, and the file name uses a desktop's name in
        // lower case. XFCE stands second, so the list is not read for the first name alone.
        QTest::newRow("the desktop's own list a FIFO") << "config/xfce-mimeapps.list"
                                                       << "fifo" << QByteArray("X-Cinnamon:XFCE");
        QTest::newRow("defaults.list a FIFO") << "data/applications/defaults.list"
                                              << "fifo" << none;
        // mimeapps.list still names a working entry in this row, yet no browser is expected: an
        // odd file among those looked up ends the lookup instead of being passed over.
        QTest::newRow("mimeinfo.cache a FIFO") << "share/applications/mimeinfo.cache"
                                               << "fifo" << none;
        QTest::newRow("desktop entry a FIFO") << "share/applications/fake.desktop"
                                              << "fifo" << none;
        QTest::newRow("WIN.INI a FIFO") << "config/amorella/WIN.INI"
                                        << "fifo" << none;
        QTest::newRow("WIN.INI a link to /dev/zero") << "config/amorella/WIN.INI"
                                                     << "zero" << none;
    }
    // A file that is no regular file of sensible size, where the browser is looked up, is
    // not read: no wait, no memory without end, and no browser from it.
    void oddFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QByteArray, desktop);
        const QString browser = m_sandbox->writeBrowser("browser", 3000);
        // Starts from an association that works, so the one file replaced below is what makes the
        // difference.
        setDefaultBrowser('"' + browser.toUtf8() + "\" %u", "fake.desktop", {browser, "%u"});
        const QByteArray path = m_sandbox->path("").toUtf8() + file.toUtf8();
        // mkfifo() and link() fail if the name is taken. The result is not checked, because in
        // some rows there is no file there yet.
        QFile::remove(QString::fromUtf8(path));
        // The remaining kind, "huge", is a regular file of 17 << 20 = 17825792 semicolons.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QString::fromUtf8(path)));
        else
            fake::Sandbox::write(QString::fromUtf8(path), QByteArray(17 << 20, ';'));
        const bool iniOnly = file.endsWith(QLatin1String("WIN.INI"));
        if (!desktop.isEmpty())
            qputenv("XDG_CURRENT_DESKTOP", desktop);

        // "N" turns down the question that the WIN.INI rows lead to, so no browser starts in any
        // row.
        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {"N", "Enter"}, m_sandbox.get());
        QCOMPARE(boxes.size(), size_t(1));
        // WIN.INI unread leaves the desktop's browser; an odd association file leaves none.
        QVERIFY2(flat(boxes.front().text).startsWith(iniOnly ? Ask : Unable),
                 qPrintable(boxes.front().text));
        QCOMPARE(m_sandbox->logged(), QStringList());
    }

    void relativeIniBrowser_data()
    {
        QTest::addColumn<QByteArray>("program"); // as WIN.INI names it
        QTest::addColumn<qint64>("inPath");      // size of the one in PATH, 0: none
        QTest::addColumn<qint64>("inFolder");    // of the one in the current folder
        QTest::addColumn<QString>("started");    // "path", "folder" or "" for none

        QTest::newRow("bare name from PATH") << QByteArray("browse") << 5000ll << 0ll << "path";
        // The browser in PATH has 1000 bytes and is refused. The good one of 5000 bytes in the
        // current folder is not taken in its place.
        QTest::newRow("bare name, PATH's one too small")
            << QByteArray("browse") << 1000ll << 5000ll << "";
        QTest::newRow("bare name, none in PATH") << QByteArray("browse") << 0ll << 5000ll << "";
        // A name with a slash is resolved against the current folder, even though PATH holds an
        // equally good "browse".
        QTest::newRow("path from the current folder")
            << QByteArray("./browse") << 5000ll << 5000ll << "folder";
    }
    // The file checked is the file started.
    void relativeIniBrowser()
    {
        QFETCH(QByteArray, program);
        QFETCH(qint64, inPath);
        QFETCH(qint64, inFolder);
        QFETCH(QString, started);
        const QString folder = m_sandbox->path("cwd");
        QVERIFY(QDir().mkpath(folder));
        QString fromPath, fromFolder;
        if (inPath > 0)
            fromPath = m_sandbox->writeBrowser("browse", inPath);
        if (inFolder > 0) {
            // Made under another name, so that it does not overwrite the "browse" meant for PATH,
            // and then moved to the current folder under the name WIN.INI uses.
            const QString made = m_sandbox->writeBrowser("folder-browse", inFolder);
            fromFolder = folder + QStringLiteral("/browse");
            QVERIFY(QFile::rename(made, fromFolder));
        }
        m_sandbox->writeWinIni("[Extensions]\nhtm=" + program + " ^.htm\n");
        const QByteArray oldPath = qgetenv("PATH");
        const QString oldFolder = QDir::currentPath();
        // The sandbox's folder goes in front, so its "browse" is found before one the machine may
        // have, and the rest of PATH stays usable.
        qputenv("PATH", m_sandbox->path("bin").toUtf8() + ':' + oldPath);
        QVERIFY(QDir::setCurrent(folder));

        const auto boxes = fake::answerBoxes([] { OpenWebSite(nullptr, QStringLiteral("a")); },
                                             {"Y", "Enter"}, m_sandbox.get());
        // Folder and PATH belong to the whole process, so they are put back before the checks,
        // which leave the function when they fail.
        QDir::setCurrent(oldFolder);
        qputenv("PATH", oldPath);
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(flat(boxes.front().text).startsWith(started.isEmpty() ? Unable : Ask),
                 qPrintable(boxes.front().text));
        if (started.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(m_sandbox->logged(), QStringList());
        } else {
            const QString expected = started == QLatin1String("path") ? fromPath : fromFolder;
            // Waits for both entries, program and address, before looking at either. The program
            // may be logged in another form than expected, such as with "./" in it, so the next
            // line compares canonical paths.
            QTRY_COMPARE(m_sandbox->logged().size(), 2);
            QCOMPARE(QFileInfo(m_sandbox->logged().at(0)).canonicalFilePath(), expected);
            QCOMPARE(m_sandbox->logged().at(1), site("/a"));
        }
    }

    // The boxes carry the display name of whatever the title is, and it comes back.
    void titleWithoutPrefix()
    {
        // Without the "SCRNSAVE:" prefix the title is shown unchanged.
        Shared().AppTitle = "Hearts";
        const auto boxes = fake::answerBoxes([] { OpenWebSite(); }, {"Enter"});
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes.front().title, QStringLiteral("Hearts"));
        // Called without a page, OpenWebSite() shows the bare site address with no slash added.
        QVERIFY(boxes.front().text.endsWith(QLatin1Char('\n') + site()));
        QCOMPARE(Shared().AppTitle, std::string("Hearts"));
        // cleanup() compares the title with this value.
        Shared().AppTitle = "SCRNSAVE:Amorella";
    }

    void probeFile()
    {
        // Two files that exist at the same time must have different names.
        const QString one = CreateProbeFile();
        const QString two = CreateProbeFile();
        QVERIFY(!one.isEmpty() && !two.isEmpty() && one != two);
        for (const QString &path : {one, two}) {
            QCOMPARE(QFileInfo(path).absolutePath(),
                     QFileInfo(m_sandbox->path("tmp")).absoluteFilePath());
            // The name is "z", four hexadecimal digits in capitals and ".HTM", as in z00A3.HTM;
            // "z00a3.HTM" would not match.
            QVERIFY2(QFileInfo(path).fileName().contains(
                         QRegularExpression(QStringLiteral("^z[0-9A-F]{4}\\.HTM$"))),
                     qPrintable(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("temp file\n"));
            // CreateProbeFile() leaves removal to its caller, and cleanup() fails if a probe file
            // is still there.
            QVERIFY(QFile::remove(path));
        }
    }
};

// The test class takes the bus address in its constructor, so QTEST_MAIN, which builds the object
// without arguments, cannot be used.
int main(int argc, char **argv)
{
    return fake::runWithPrivateBus<WebLinkTest>(argc, argv);
}

#include "WebLinkTest.moc"
