// The About box: its caption, picture, buttons and text, and the site it opens.
#include "FakeDesktop.h"
#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "weblink/WebLink.h"

#include <QFile>
#include <QRegularExpression>

using namespace amorella;

namespace {

// The notice the package's copyright file gives for the whole source.
QString PackageCopyright()
{
    QFile file(QStringLiteral(AMORELLA_SOURCE_DIR "/debian/copyright"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const auto match =
        QRegularExpression(QStringLiteral("^Copyright: (.+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(file.readAll()));
    return match.captured(1);
}

} // namespace

// keys() runs once per row of keys_data(), with init() and cleanup() around each row. One portal
// connection serves the whole run, while shared state, message box state and folders are reset
// each time.
class AboutBoxTest : public QObject
{
    Q_OBJECT

public:
    explicit AboutBoxTest(const QString &busAddress) : m_busAddress(busAddress) {}

private:
    QString m_busAddress;
    fake::Portal m_portal;
    std::unique_ptr<fake::Sandbox> m_sandbox;

private slots:
    // setUp() uses the connection made here; if this fails, Qt Test skips the test functions.
    void initTestCase() { QVERIFY(m_portal.attach(m_busAddress)); }
    void cleanupTestCase() { m_portal.detach(); }
    void init()
    {
        ResetSharedState();
        ResetMsgBoxState();
        m_sandbox = std::make_unique<fake::Sandbox>();
        m_portal.setUp(true, false);
    }
    void cleanup()
    {
        // A cursor or window left behind would carry over into the next row.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(QApplication::activeWindow(), nullptr);
        m_sandbox.reset();
    }

    void version()
    {
        QCOMPARE(VersionText(ProgramVersion), QStringLiteral("1.00.01"));
        // The last two digits and the two before them form their own groups, with zeros filled in:
        // 23456 gives 2, 34 and 56, and 100 gives 0, 01 and 00.
        QCOMPARE(VersionText(23456), QStringLiteral("2.34.56"));
        QCOMPARE(VersionText(100), QStringLiteral("0.01.00"));
    }

    void keys_data()
    {
        QTest::addColumn<std::string>("appTitle");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("openAfterFirstKey");
        QTest::addColumn<bool>("visits");
        QTest::addColumn<int>("boxCount");

        // The expected caption drops "SCRNSAVE:" and adds " Screen Saver"; the last row's title,
        // which has no prefix, is expected unchanged.
        const std::string initial = "SCRNSAVE:Amorella";
        const QString display = QStringLiteral("Amorella Screen Saver");
        QTest::newRow("Enter") << initial << display << QStringList{"Enter"} << true << false
                               << false << 1;
        QTest::newRow("O") << initial << display << QStringList{"o"} << true << false << false << 1;
        // Esc must leave the box up, so openAfterFirstKey is true and the o that follows closes
        // it.
        QTest::newRow("Esc does nothing")
            << initial << display << QStringList{"Esc", "o"} << true << true << false << 1;
        QTest::newRow("V visits") << initial << display << QStringList{"v"} << true << false << true
                                  << 1;
        QTest::newRow("click visits")
            << initial << display << QStringList{"Click2"} << true << false << true << 1;
        // Without a portal the launcher goes on to its own message, under the same caption.
        QTest::newRow("V, no portal")
            << initial << display << QStringList{"v", "Enter"} << false << false << true << 2;
        QTest::newRow("other title, V")
            << std::string("SCRNSAVE:Hearts") << QStringLiteral("Hearts Screen Saver")
            << QStringList{"V"} << true << false << true << 1;
        QTest::newRow("title without prefix")
            << std::string("Hearts") << QStringLiteral("Hearts") << QStringList{"Enter"} << true
            << false << false << 1;
    }
    void keys()
    {
        QFETCH(std::string, appTitle);
        QFETCH(QString, caption);
        QFETCH(QStringList, keys);
        QFETCH(bool, portal);
        QFETCH(bool, openAfterFirstKey);
        QFETCH(bool, visits);
        QFETCH(int, boxCount);
        Shared().AppTitle = appTitle;
        m_portal.setUp(portal, false);
        QWidget owner;

        // The boxes are answered while ShowAboutBox() is still running: a timer inside
        // answerBoxes() notes what each new box shows and sends one key per tick. Keys left over
        // from the first box go to the next, which is how Enter reaches the launcher's message.
        const auto boxes = fake::answerBoxes([&] { ShowAboutBox(&owner); }, keys);
        // Has to precede front(): a failed QCOMPARE returns from the test, so an empty list is not
        // dereferenced.
        QCOMPARE(boxes.size(), size_t(boxCount));
        const fake::SeenBox &box = boxes.front();
        QCOMPARE(box.title, caption);
        QCOMPARE(box.picture, 64);
        QCOMPARE(box.captions, (QStringList{"&OK", "&Visit site"}));
        QCOMPARE(box.defaultIndex, 0);
        QCOMPARE(box.focusIndex, 0);
        QCOMPARE(box.openAfterFirstKey, openAfterFirstKey);
        // Reading with value() gives an empty string past the end, so a text that is too short
        // fails a comparison instead of asserting.
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), caption + QStringLiteral(" 1.00.01"));
        QVERIFY2(lines.value(1).contains(QStringLiteral("Quillmere")), qPrintable(box.text));
        QCOMPARE(lines.value(1), QStringLiteral("Copyright \u00a9 ") + PackageCopyright());
        QCOMPARE(lines.value(2), QString());
        QCOMPARE(lines.value(3), SiteAddress());
        QCOMPARE(lines.value(4), ContactAddress());
        QCOMPARE(lines.value(5), QString());
        // Joining the wrapped lines with spaces keeps the check independent of where the text
        // wraps.
        QVERIFY(QString(lines.mid(6).join(QLatin1Char(' ')))
                    .simplified()
                    .startsWith(QStringLiteral("Visit our website to download other neat "
                                               "Quillmere products or learn about our "
                                               "programming and web services.")));
        for (const fake::SeenBox &later : boxes)
            QCOMPARE(later.title, caption);
        QCOMPARE(Shared().AppTitle, appTitle);
        // A visit without a portal expects no calls, since the fake has then given up its service
        // name and receives no request.
        QCOMPARE(m_portal.calls(), visits && portal ? QStringList{SiteAddress()} : QStringList());
    }
};

int main(int argc, char **argv)
{
    return fake::runWithPrivateBus<AboutBoxTest>(argc, argv);
}

#include "AboutBoxTest.moc"
