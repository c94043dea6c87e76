// The message box and input box, driven by keys, clicks and short time-outs.
#include "msgbox/MsgBox.h"
#include "ManualClock.h"
#include "core/SharedState.h"
#include "msgbox/MsgBoxLayout.h"
#include "msgbox/QZMsgBox.h"
#include "settings/Settings.h"
#include "shell/TamperNotice.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace amorella;

namespace {

// The box on top: the active one, else the last visible one.
QZMsgBox *topBox()
{
    // The active window may be null or a different kind of window; the cast then gives null and
    // the scan below decides.
    if (auto *active = qobject_cast<QZMsgBox *>(QApplication::activeWindow()))
        return active;
    // The scan has no early exit, so with several visible boxes the last one in the list wins.
    // Null comes back when none is visible, which is what cleanup() relies on.
    QZMsgBox *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QZMsgBox *>(widget); box && box->isVisible())
            found = box;
    return found;
}

// Runs show() (which blocks until its box closes) and calls act once on the box as soon
// as it is up. A box still open after the limit is closed, so a fault cannot hang the run.
template <typename Show>
auto withBox(Show show, const std::function<void(QZMsgBox &)> &act, int limitMs = 20000)
{
    // Set before act runs, because act may spin an event loop of its own and must still run once
    // for each call.
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    // The handlers fire inside the event loop that show() runs, so the locals they capture by
    // reference are still alive. Both timers are destroyed when this function returns, and the
    // polling ends with them.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QZMsgBox *box = topBox();
        // Being visible is not enough: typeKeys() sends its keys to the application's focus
        // widget, which exists once the window is active. Acting earlier could send the keys to
        // the wrong place.
        if (!acted && box && box->isVisible() && box->isActiveWindow()) {
            acted = true;
            act(*box);
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    // Closes one box, the top one. A nested withBox() call has a limit of its own, so each level
    // is ended by its own timer. A message box ended this way returns IDCLOSED, which then fails
    // the caller's comparison.
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (QZMsgBox *box = topBox())
            box->close();
    });
    poll.start();
    limit.start(limitMs);
    // The value is passed through unchanged: an int16_t code from ShowMessageBox, a QString from
    // ShowInputBox or a SettingValue from ReadSetting.
    return show();
}

// Sends the keys in order, as if typed by a user. Empty parts are skipped, and "AltF4" is
// understood as well. A part that matches no name is typed character by character, so "n" becomes
// one key click.
void typeKeys(QWidget *target, const QString &keys)
{
    // "Esc", "Enter", "Backspace", "Tab" or single characters, comma separated.
    for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Looked up again for each key, since the key before may have moved the focus. The target
        // is the fallback for when nothing has the focus.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : target;
        if (key == QLatin1String("Esc"))
            QTest::keyClick(focus, Qt::Key_Escape);
        else if (key == QLatin1String("Enter"))
            QTest::keyClick(focus, Qt::Key_Return);
        else if (key == QLatin1String("Backspace"))
            QTest::keyClick(focus, Qt::Key_Backspace);
        else if (key == QLatin1String("AltF4"))
            QTest::keyClick(focus, Qt::Key_F4, Qt::AltModifier);
        else
            QTest::keyClicks(focus, key);
    }
}

// Read from the shared state at the time of the call and converted from UTF-8. Message boxes with
// no title of their own, or with a caption list in its place, are expected to show this text.
QString appTitle()
{
    return QString::fromStdString(Shared().AppTitle);
}

} // namespace

class MsgBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // QTest runs this before each test and before each data row, so a row starts from reset
        // state whatever the row before it did.
        ResetSharedState();
        ResetMsgBoxState();
    }
    void cleanup()
    {
        // Runs after each row. A box left open by one test would be picked up by topBox() in the
        // next and receive its keys.
        QVERIFY(!topBox());
        // The stack of override pointers has to be empty again, so a test that pushes one must pop
        // it itself.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void fontIsLiberationSans()
    {
        // The pixel sizes expected further down hold for this font alone. QFontInfo names the font
        // that was really matched, whereas QFont would just repeat the name that was asked for.
        const QFont font = MsgBoxFont();
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
        const QFontMetrics metrics(font);
        // Pins the real glyph widths: a substitute font under the same name would most likely give
        // another sum.
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("howdy")), 32);
        QZMsgBox box;
        // The line height is kept in twips. At 15 twips to the pixel, the divisor used in
        // layout(), 12 pixels make 180 twips.
        QCOMPARE(box.LineHeight(), 12 * TwipsPerPixel);
    }

    // The style word is a sum of three parts: the button set (0 to 5, or 6 for custom captions),
    // the picture (16, 32, 48, 64 or 80) and the default button (0, 256 or 512). With set 6 the
    // title argument holds the caption list, and the window shows the application title instead.
    // An escIndex of -1 means that Esc presses nothing.
    void styleWord_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("defaultIndex");
        QTest::addColumn<int>("escIndex");
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<int>("result");

        const QStringList yesNo{"&Yes", "&No"};
        // 0x24 is 36, that is 32 for the picture plus 4 for Yes and No. Enter presses the default
        // button at index 0, whose code is 6.
        QTest::newRow("0x24 Enter") << 0x24 << "Ask"
                                    << "Enter" << yesNo << 32 << 0 << -1 << "Ask" << 6;
        // Yes and No offer no way to cancel, so Esc has to leave the box open. The n that follows
        // closes it with code 7.
        QTest::newRow("0x24 Esc does nothing, n")
            << 0x24 << ""
            << "Esc,n" << yesNo << 32 << 0 << -1 << appTitle() << 7;
        QTest::newRow("0x24 Y hot key") << 0x24 << ""
                                        << "Y" << yesNo << 32 << 0 << -1 << appTitle() << 6;
        const QStringList okVisit{"&OK", "&Visit site"};
        // 0x46 is 70, that is 64 for the picture plus 6 for custom captions.
        QTest::newRow("0x46 o") << 0x46 << "&OK,&Visit site"
                                << "o" << okVisit << 64 << 0 << -1 << appTitle() << 1;
        QTest::newRow("0x46 v") << 0x46 << "&OK,&Visit site"
                                << "v" << okVisit << 64 << 0 << -1 << appTitle() << 2;
        // A known caption gives its usual code, so Ignore returns 5 although it is the first
        // button. The blank after the comma is trimmed from the second caption.
        QTest::newRow("custom Ignore code")
            << 6 << "&Ignore, &Cancel"
            << "i" << QStringList{"&Ignore", "&Cancel"} << 0 << 0 << 1 << appTitle() << 5;
        QTest::newRow("custom Cancel is Esc, by position")
            << 6 << "&Ignore, &Cancel"
            << "Esc" << QStringList{"&Ignore", "&Cancel"} << 0 << 0 << 1 << appTitle() << 2;
        // An empty caption keeps its place in the row, so b stays the third button. 256 makes the
        // empty one the default, and a caption without a code of its own returns its position
        // counted from 1, here 2.
        QTest::newRow("custom empty caption")
            << 6 + 256 << "a,,b"
            << "Enter" << QStringList{"a", "", "b"} << 0 << 1 << -1 << appTitle() << 2;
        // 512 asks for a third button that this set lacks, and the default falls back to the
        // first: index 0, code 6.
        QTest::newRow("512 with two buttons")
            << 4 + 512 << ""
            << "Enter" << yesNo << 0 << 0 << -1 << appTitle() << 6;
        // Default and Esc button can be the same one: both are index 1 here, so Enter cancels too.
        QTest::newRow("256 OK Cancel")
            << 1 + 256 << ""
            << "Enter" << QStringList{"OK", "Cancel"} << 0 << 1 << 1 << appTitle() << 2;
        // The sum is 563: set 3 has three buttons, so this time 512 is honoured and index 2 is the
        // default.
        QTest::newRow("512 Yes No Cancel")
            << 3 + 512 + 48 << ""
            << "Enter" << QStringList{"&Yes", "&No", "Cancel"} << 48 << 2 << 2 << appTitle() << 2;
        // With a single button Esc presses that button, so the result is 1 and not a cancel code.
        QTest::newRow("OK alone, Esc")
            << 0 << ""
            << "Esc" << QStringList{"OK"} << 0 << 0 << 0 << appTitle() << 1;
        QTest::newRow("stop OK, o") << 16 << ""
                                    << "o" << QStringList{"OK"} << 16 << 0 << 0 << appTitle() << 1;
        // Three buttons without Cancel: Esc is ignored as in the Yes and No set, and r presses
        // Retry, code 4.
        QTest::newRow("Abort Retry Ignore, Esc then r")
            << 2 << ""
            << "Esc,r" << QStringList{"&Abort", "&Retry", "&Ignore"} << 0 << 0 << -1 << appTitle()
            << 4;
        QTest::newRow("Retry Cancel, Esc")
            << 5 + 80 << ""
            << "Esc" << QStringList{"&Retry", "Cancel"} << 80 << 0 << 1 << appTitle() << 2;
        // Closing the window works even where Esc does nothing, and gives -1, a code that no
        // button in these rows has.
        QTest::newRow("Alt+F4") << 0x24 << ""
                                << "AltF4" << yesNo << 32 << 0 << -1 << appTitle() << -1;
    }

    void styleWord()
    {
        QFETCH(int, style);
        QFETCH(QString, title);
        QFETCH(QString, keys);
        QFETCH(QStringList, captions);
        QFETCH(int, picture);
        QFETCH(int, defaultIndex);
        QFETCH(int, escIndex);
        QFETCH(QString, windowTitle);
        QFETCH(int, result);

        QStringList seenCaptions;
        // The start values lie outside what the rows expect. For seenEsc that means -2, because -1
        // is a valid answer there.
        int seenPicture = -1, seenDefault = -1, seenEsc = -2;
        QString seenTitle;
        bool openAfterFirstKey = false;
        // The last argument is the time-out; 0 leaves the box open until a key closes it.
        // Everything about the box is read inside the second lambda, before the first key, since
        // that key may already close it.
        const int16_t code = withBox(
            [&] { return ShowMessageBox(QStringLiteral("Question?"), int16_t(style), title, 0); },
            [&](QZMsgBox &box) {
                for (size_t i = 0; i < box.buttons().size(); ++i)
                    seenCaptions << box.buttons()[i]->text();
                seenPicture = box.pictureShown();
                seenDefault = box.defaultIndex();
                seenEsc = box.escIndex();
                seenTitle = box.windowTitle();
                // The first key is sent apart from the rest so that the box can be looked at in
                // between. For "Esc,n" the steps are Esc and n.
                const QStringList steps = keys.split(QLatin1Char(','));
                typeKeys(&box, steps.front());
                // Still valid after a key that closed the box: this lambda runs inside
                // ShowMessageBox, which has not returned yet.
                openAfterFirstKey = box.isVisible();
                if (steps.size() > 1)
                    typeKeys(&box, steps.mid(1).join(QLatin1Char(',')));
            });
        QCOMPARE(seenCaptions, captions);
        QCOMPARE(seenPicture, picture);
        QCOMPARE(seenDefault, defaultIndex);
        QCOMPARE(seenEsc, escIndex);
        QCOMPARE(seenTitle, windowTitle);
        // A comma in the key list doubles as the expectation: the box must survive the first key
        // exactly in those rows that have a second one.
        QCOMPARE(openAfterFirstKey, keys.contains(QLatin1Char(',')));
        QCOMPARE(int(code), result);
        // The code is also left in the shared state, where it has to agree with the returned one.
        QCOMPARE(int(MsgBoxShared().MsgBoxResult), result);
    }

    void clicksAndWindowClose()
    {
        // Set 3 is Yes, No and Cancel, so index 1 is the No button.
        int16_t code =
            withBox([] { return ShowMessageBox(QStringLiteral("x"), 3, {}, 0); },
                    [](QZMsgBox &box) { QTest::mouseClick(box.buttons()[1], Qt::LeftButton); });
        QCOMPARE(int(code), int(IDNO));
        // Cancel is present in this set, yet closing the window must not count as pressing it: the
        // code is IDCLOSED, not IDCANCEL.
        code = withBox([] { return ShowMessageBox(QStringLiteral("x"), 3, {}, 0); },
                       [](QZMsgBox &box) { box.close(); });
        QCOMPARE(int(code), int(IDCLOSED));
    }

    // The expected lines keep the blanks at which they were broken and lose their CR and LF
    // characters.
    void wrapRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fits"); // the line width is the width of this text
        QTest::addColumn<QStringList>("lines");
        // The limit is exactly the width of "aaa bbb", yet the first line carries one blank more.
        // Blanks at the end of a line do not count towards its width.
        QTest::newRow("break after blanks") << "aaa bbb ccc"
                                            << "aaa bbb" << QStringList{"aaa bbb ", "ccc"};
        // All four blanks stay on the upper line, so the next line starts with a letter.
        QTest::newRow("blanks hang at the break") << "aaa bbb    ccc"
                                                  << "aaa bbb" << QStringList{"aaa bbb    ", "ccc"};
        // Ten letters at four to a line give 4, 4 and 2. A word with no blank in it is cut where
        // the line is full.
        QTest::newRow("long word is cut") << "MMMMMMMMMM"
                                          << "MMMM" << QStringList{"MMMM", "MMMM", "MM"};
        // CR LF counts as one break and not two, while the two LFs in a row leave an empty line
        // between b and c.
        QTest::newRow("CR LF, lone LF, empty line") << "a\r\nb\n\nc"
                                                    << "abcdefgh" << QStringList{"a", "b", "", "c"};
        // Empty text still makes one line, which is empty, and not an empty list.
        QTest::newRow("empty") << ""
                               << "abc" << QStringList{""};
    }

    void wrapRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, fits);
        QFETCH(QStringList, lines);
        const QFontMetrics metrics(MsgBoxFont());
        // The limit is measured with the same metrics that the wrapping uses, so the sample text
        // fits to the twip.
        QCOMPARE(WrapText(text, metrics, TextWidthTwips(metrics, fits)), lines);
    }

    // A lines value of -1 stands for any number above one, since the exact count of the long
    // message is left open.
    void layout_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "Short." << 64 << 1;
        // The message holds a backslash followed by the letter n, two ordinary characters, which
        // the box has to turn into a line break.
        QTest::newRow("escape between two words") << "Two\\nlines" << 64 << 2;
        QTest::newRow("real CR LF, three lines") << "a\r\nb\r\nc" << 0 << 3;
        QTest::newRow("long, wrapped, three buttons")
            << QString("The Quillmere screen saver password has been tampered with, and is now "
                       "unreadable! The password will be deleted, and you will need to re-enter "
                       "your password.")
            << 3 + 16 << -1;
        // Style 6 makes layout() pass six captions. Their row takes 1140 * 6 - 270 = 6570 twips,
        // so the buttons and not the text set the window width: 720 + 6570 + 120 = 7410.
        QTest::newRow("wide custom row") << "Hi" << 6 << 1;
    }

    void layout()
    {
        QFETCH(QString, message);
        QFETCH(int, style);
        QFETCH(int, lines);
        QZMsgBox box;
        // Preparing does the whole layout without showing the box, so no event loop and no
        // withBox() are needed.
        box.prepareMessageBox(message, style,
                              style == 6 ? QStringLiteral("a,b,c,d,e,f") : QString(), 0);
        const QZMsgBox::Layout &l = box.layout();
        const int lh = box.LineHeight();
        const QFontMetrics metrics(box.font());
        // The widest line allowed is defined by this sample text, measured in the box's own font.
        // The string has to stay as it is, blanks included.
        const int wrap = TextWidthTwips(
            metrics, QStringLiteral("dllklfj lllljs kdfajsdf ljkas e e e e e e  e e e e e i i "));
        if (lines > 0)
            QCOMPARE(l.lineCount, lines);
        else
            QVERIFY(l.lineCount > 1);
        QCOMPARE(box.messageLabel()->lines().size(), l.lineCount);
        // maxWidth has to be the width of the widest line after wrapping, not the wrapping limit,
        // so that short messages get a narrow window.
        int widest = 0;
        for (const QString &line : box.messageLabel()->lines()) {
            QVERIFY2(LineWidthTwips(metrics, line) <= wrap, qPrintable(line));
            widest = std::max(widest, LineWidthTwips(metrics, line));
        }
        QCOMPARE(l.maxWidth, widest);
        // An odd number of lines starts half a line lower. With a line height of 180 twips, one
        // line starts at 270 and two lines start at 180.
        QCOMPARE(l.textTop, l.lineCount % 2 ? lh * 3 / 2 : lh);
        QCOMPARE(l.textHeight, l.lineCount * lh);
        // The layout is kept in twips and the widgets in pixels, and the division by 15 drops any
        // remainder. A top of 270 twips becomes 18 pixels.
        QCOMPARE(box.messageLabel()->geometry(),
                 QRect(68, l.textTop / 15, l.maxWidth / 15, l.textHeight / 15));
        // For one line of 180 twips the button top is 270 + 180 + 330 = 780, which makes the
        // window 780 + 1005 = 1785 twips high.
        QCOMPARE(l.buttonTop, l.textTop + l.textHeight + 330);
        QCOMPARE(l.windowHeight, l.buttonTop + 1005);
        // windowHeight counts the window's frame, while height() is the client area alone.
        QCOMPARE(box.height(), (l.windowHeight - FrameHeightTwips) / 15);
        const int count = int(box.buttons().size());
        // Buttons repeat every 1140 twips and the last one has no gap after it. Taking off the 270
        // gap leaves 870 twips for one button, the 58 pixels checked below.
        const int total = 1140 * count - 270;
        QVERIFY(l.windowWidth >= l.maxWidth + 1455);
        QVERIFY(l.buttonLeft >= 360);
        // The largest of three demands wins: the design width, the text with its margins, or the
        // button row with 360 on both sides plus 120 for the frame. Three buttons need 720 + 3150
        // + 120 = 3990 twips.
        QCOMPARE(l.windowWidth, std::max({3000, l.maxWidth + 1455, 2 * 360 + total + 120}));
        // The row is centred in the client area and every button sits on it.
        const QRect first = box.buttons().front()->geometry();
        const QRect last = box.buttons().back()->geometry();
        // right() is the last pixel inside a rectangle, hence the 1 taken off the width. One pixel
        // of difference is allowed because the twips are cut to whole pixels.
        QVERIFY(std::abs(first.left() - (box.width() - 1 - last.right())) <= 1);
        for (QPushButton *button : box.buttons()) {
            QCOMPARE(button->geometry().top(), l.buttonTop / 15);
            QCOMPARE(button->size(), QSize(58, 28));
        }
        // The picture is centred on the text: 240 twips is half of 32 pixels. One line of text
        // puts its top at 270 + 90 - 240 = 120.
        if (box.pictureShown())
            QCOMPARE(l.pictureTop, l.textTop + l.textHeight / 2 - 240);
    }

    void shortMessageKeepsDesignWidth()
    {
        QZMsgBox box;
        // Two buttons need 720 + 2010 + 120 = 2850 twips, less than the 3000 of the design.
        // Without the 120 for the frame, 2880 twips are left, which is 192 pixels.
        box.prepareMessageBox(QStringLiteral("OK?"), 1, {}, 0);
        QCOMPARE(box.layout().windowWidth, 3000);
        QCOMPARE(box.width(), 192);
    }

    // The time-out presses the button that has the focus, which at the start is the default one,
    // so adding 256 changes the result from Yes to No.
    void timeoutPressesFocusedButton_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("result");
        QTest::newRow("first button") << 4 << 6;
        QTest::newRow("default second button") << 4 + 256 << 7;
    }

    void timeoutPressesFocusedButton()
    {
        QFETCH(int, style);
        QFETCH(int, result);
        ManualClock clock;
        bool quietUntilDue = false;
        bool blinksWhenDue = false;
        QList<bool> blankAfterEachStep;
        bool openBeforeLastStep = false;
        QString captionAtPress;
        const int16_t code =
            withBox([&] { return ShowMessageBox(QStringLiteral("Wait"), int16_t(style), {}, 15); },
                    [&](QZMsgBox &box) {
                        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
                        QVERIFY(focused);
                        QObject::connect(focused, &QPushButton::clicked,
                                         [&, focused] { captionAtPress = focused->text(); });
                        clock.advance(14999);
                        quietUntilDue = !box.isBlinking() && !focused->text().isEmpty();
                        clock.advance(1);
                        blinksWhenDue = box.isBlinking();
                        for (int step = 0; step < 10; ++step) {
                            openBeforeLastStep = box.isVisible();
                            clock.advance(200);
                            blankAfterEachStep << focused->text().isEmpty();
                        }
                    });
        QVERIFY(quietUntilDue);
        QVERIFY(blinksWhenDue);
        // Ten toggles, 0.2 s apart, the caption back before the press.
        QCOMPARE(blankAfterEachStep,
                 (QList<bool>{true, false, true, false, true, false, true, false, true, false}));
        QVERIFY(openBeforeLastStep);
        QVERIFY(!captionAtPress.isEmpty());
        QCOMPARE(int(code), result);
    }

    void realClockPressesAfterTheTimeOut()
    {
        // The one case on the real clock: a second, then two seconds of blinking.
        QElapsedTimer elapsed;
        elapsed.start();
        const int16_t code = withBox(
            [] { return ShowMessageBox(QStringLiteral("Wait"), 4, {}, 1); }, [](QZMsgBox &) {});
        QCOMPARE(int(code), int(IDYES));
        QVERIFY2(elapsed.elapsed() >= 2950, qPrintable(QString::number(elapsed.elapsed())));
    }

    void movingFocusStopsBlinking()
    {
        ManualClock clock;
        bool blinked = false;
        bool stopped = false;
        bool captionBack = false;
        bool quietAfterMove = false;
        const int16_t code =
            withBox([] { return ShowMessageBox(QStringLiteral("Wait"), 4, {}, 15); },
                    [&](QZMsgBox &box) {
                        clock.advance(15000 + 200);
                        blinked = box.isBlinking() && box.buttons()[0]->text().isEmpty();
                        box.buttons()[1]->setFocus();
                        clock.advance(200);
                        stopped = box.isVisible() && !box.isBlinking();
                        captionBack = box.buttons()[0]->text() == QLatin1String("&Yes");
                        // Nothing was pressed, and the count starts again from the new
                        // focus: 15 s after the move the second button blinks.
                        clock.advance(15000 - 200 - 1);
                        quietAfterMove = box.isVisible() && !box.isBlinking();
                        clock.advance(1 + 2000);
                    });
        QVERIFY(blinked);
        QVERIFY(stopped);
        QVERIFY(captionBack);
        QVERIFY(quietAfterMove);
        QCOMPARE(int(code), int(IDNO));
    }

    void typingRestartsTheCount()
    {
        ManualClock clock;
        bool stillOpen = false;
        bool quietUntilDue = false;
        const QString text =
            withBox([] { return ShowInputBox(QStringLiteral("Name?"), {}, {}, {}, {}, 0, 15); },
                    [&](QZMsgBox &box) {
                        QWidget *field = box.inputField();
                        QCOMPARE(QApplication::focusWidget(), field);
                        // A key every 10 s, for far longer than the time-out.
                        for (int i = 0; i < 14; ++i) {
                            QTest::keyClick(field, Qt::Key_X);
                            clock.advance(10000);
                        }
                        stillOpen = box.isVisible() && !box.isBlinking();
                        clock.advance(15000 - 10000 - 1);
                        quietUntilDue = !box.isBlinking();
                        clock.advance(1 + 2000);
                    });
        QVERIFY(stillOpen);
        QVERIFY(quietUntilDue);
        // Then the count ran out and OK pressed itself.
        QCOMPARE(text, QString(14, QLatin1Char('x')));
    }

    // The lengths lie on both sides of the change from one line to several: 50 still gives a
    // single line and 72 does not.
    void inputFieldSizes_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("multiLine");
        QTest::newRow("unlimited") << 0 << false;
        QTest::newRow("30") << 30 << false;
        QTest::newRow("50") << 50 << false;
        QTest::newRow("72") << 72 << true;
        QTest::newRow("500") << 500 << true;
    }

    void inputFieldSizes()
    {
        QFETCH(int, maxLength);
        QFETCH(bool, multiLine);
        QZMsgBox box;
        box.prepareInputBox(QStringLiteral("Type your name, please, and press OK when done."), {},
                            {}, {}, {}, maxLength, 0);
        QWidget *field = box.inputField();
        // The kind of widget is the test for a multi-line field, since inputField() returns a
        // plain QWidget.
        QCOMPARE(qobject_cast<QPlainTextEdit *>(field) != nullptr, multiLine);
        const QZMsgBox::Layout &l = box.layout();
        const QFontMetrics metrics(field->font());
        // Ten letters are measured and divided by ten later, which keeps the rounding of a single
        // letter's width from adding up.
        const int wM = TextWidthTwips(metrics, QString(10, QLatin1Char('M')));
        // Without a limit there is no length to size the field by, so it takes the width of the
        // message.
        if (maxLength == 0) {
            QCOMPARE(l.fieldWidth, l.maxWidth);
        } else if (!multiLine) {
            // Room for one letter more than the limit: a limit of 30 gives the width of 31 letters
            // M.
            QCOMPARE(l.fieldWidth, TextWidthTwips(metrics, QString(maxLength + 1, 'M')));
            QCOMPARE(l.fieldHeight, 330);
        } else {
            QCOMPARE(l.fieldHeight % 330, 0);
            // How many letters M fit across the message; this is the number of columns of the
            // field.
            const int cols = int(std::lround(10.0 * l.maxWidth / wM));
            // Half a row is added before rounding, and exact halves go to the even number. With 72
            // letters, 20 columns give 3.6 + 0.5 = 4.1 and so 4 rows, while 24 columns give 3.5,
            // also 4 rows.
            QCOMPARE(l.fieldHeight, 330 * int(std::nearbyint(0.5 + double(maxLength) / cols)));
            QCOMPARE(l.fieldWidth, int(std::lround(double(wM) / 10 * std::min(cols, maxLength))));
        }
        // The field sits 180 twips below the text, closer than the 330 that the buttons of a
        // message box keep.
        QCOMPARE(l.fieldTop, l.textTop + l.textHeight + 330 - 150);
        QCOMPARE(l.buttonTop, l.fieldTop + l.fieldHeight + 300);
        QVERIFY(l.windowWidth >= 915 + l.fieldWidth + 300);
        // The left edge of 61 pixels is the 915 twips used in the width check above.
        QCOMPARE(field->geometry(),
                 QRect(61, l.fieldTop / 15, l.fieldWidth / 15, l.fieldHeight / 15));
        QCOMPARE(box.pictureShown(), 80);
        QCOMPARE(box.caption(0), QStringLiteral("OK"));
        QCOMPARE(box.caption(1), QStringLiteral("Cancel"));
    }

    void inputBoxResults()
    {
        QString text = withBox(
            [] {
                return ShowInputBox(QStringLiteral("?"), {}, QStringLiteral("old"),
                                    QStringLiteral("?"), {}, 10, 0);
            },
            [](QZMsgBox &box) {
                auto *field = qobject_cast<QLineEdit *>(box.inputField());
                // The default text starts out selected, so the first key typed replaces it. That
                // is why "old" is missing from the result.
                QCOMPARE(field->selectedText(), QStringLiteral("old"));
                QCOMPARE(field->echoMode(), QLineEdit::Password);
                // The mask character reaches the field through its style, so it is asked for
                // there. The field is passed along because the answer belongs to this widget.
                QCOMPARE(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                   field),
                         int('?'));
                QTest::keyClicks(field, QStringLiteral("new text that is too long"));
                QTest::keyClick(field, Qt::Key_Return);
            });
        // The limit of 10 counts the blanks: "new text t" is exactly ten characters, and the rest
        // of the typing is dropped.
        QCOMPARE(text, QStringLiteral("new text t"));
        text = withBox(
            [] {
                return ShowInputBox(QStringLiteral("?"), {}, QStringLiteral("old"), {}, {}, 0, 0);
            },
            [](QZMsgBox &box) { QTest::keyClick(box.inputField(), Qt::Key_Escape); });
        // Esc gives an empty string and not the default text, so a caller cannot tell a cancelled
        // box from an empty answer by the text alone.
        QCOMPARE(text, QString());
        text = withBox(
            [] {
                return ShowInputBox(QStringLiteral("?"), {}, {}, QStringLiteral("*"), {}, 60, 0);
            },
            [](QZMsgBox &box) {
                // The limit of 60 also has to hold in the multi-line field: ten of the seventy
                // letters are dropped.
                QTest::keyClicks(box.inputField(), QString(70, QLatin1Char('z')));
                // Sent to the button and not to the field, where the letter would count as text.
                // On a button it works as the hot key for OK.
                QTest::keyClick(box.buttons()[0], Qt::Key_O);
            });
        QCOMPARE(text, QString(60, QLatin1Char('z')));
        // Enter in the multi-line field presses OK rather than breaking the line.
        text = withBox([] { return ShowInputBox(QStringLiteral("?"), {}, {}, {}, {}, 60, 0); },
                       [](QZMsgBox &box) {
                           QTest::keyClicks(box.inputField(), QStringLiteral("ab"));
                           QTest::keyClick(box.inputField(), Qt::Key_Return);
                       });
        QCOMPARE(text, QStringLiteral("ab"));
    }

    void allowedCharacters()
    {
        int beeps = 0;
        // Replaces the real beep with a counter, so that refused keys can be counted.
        SetMsgBoxBeep([&] { ++beeps; });
        const QString text = withBox(
            [] {
                return ShowInputBox(QStringLiteral("Code"), {}, {}, {}, QStringLiteral("ABC"), 0,
                                    0);
            },
            [&](QZMsgBox &box) {
                QWidget *field = box.inputField();
                // The allowed set is "ABC", yet a small a goes in without a beep and stays small.
                // Case is ignored for the check and kept in the text.
                QTest::keyClicks(field, QStringLiteral("aA"));
                QCOMPARE(beeps, 0);
                QTest::keyClicks(field, QStringLiteral("d"));
                // The refused d beeps once and leaves nothing in the field.
                QCOMPARE(beeps, 1);
                QTest::keyClicks(field, QStringLiteral("cB"));
                // Backspace is no allowed character but has to work all the same. It removes the
                // B, which leaves "aAc", and the total of one beep shows that it was not refused.
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_Return);
            });
        QCOMPARE(text, QStringLiteral("aAc"));
        QCOMPARE(beeps, 1);
    }

    void ownerDisabledAndPointerRestored()
    {
        QWidget owner;
        owner.setWindowTitle(QStringLiteral("owner"));
        auto *first = new QLineEdit(&owner);
        auto *second = new QLineEdit(&owner);
        second->move(0, 40);
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        // The second field is used on purpose: a restore that merely picked the first control
        // would then be noticed.
        second->setFocus();
        // Stands for a program that is busy when it asks. The box has to show the normal arrow and
        // then bring this pointer back.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        bool ownerDisabled = false;
        Qt::CursorShape shape = Qt::WaitCursor;
        const int16_t code = withBox([] { return ShowMessageBox(QStringLiteral("x"), 0, {}, 0); },
                                     [&](QZMsgBox &box) {
                                         // Both values are read while the box is open, because
                                         // they are put back once it closes.
                                         ownerDisabled = !owner.isEnabled();
                                         shape = QGuiApplication::overrideCursor()->shape();
                                         QTest::keyClick(&box, Qt::Key_Return);
                                     });
        QCOMPARE(int(code), int(IDOK));
        QVERIFY(ownerDisabled);
        QCOMPARE(shape, Qt::ArrowCursor);
        QVERIFY(owner.isEnabled());
        // Activation comes from the window system with some delay, so this waits instead of
        // checking once.
        QTRY_VERIFY(owner.isActiveWindow());
        // The focus is back in the control that had it, not on the window or the first one.
        QTRY_COMPARE(QApplication::focusWidget(), second);
        QVERIFY(first->text().isEmpty());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Pops the pointer pushed above; otherwise cleanup() would find it.
        QGuiApplication::restoreOverrideCursor();
    }

    void insideNestedModalDialogs()
    {
        // As the password dialog does it: a modal dialog on a modal dialog asks from a
        // key handler.
        QDialog outer;
        QDialog inner(&outer);
        auto *field = new QLineEdit(&inner);
        int16_t code = 0;
        bool boxModal = false;
        bool innerEnabled = false;
        // The box is opened from inside the key handler of the field, so three event loops are
        // nested: outer, inner and the box.
        QObject::connect(field, &QLineEdit::returnPressed, [&] {
            code = withBox([] { return ShowMessageBox(QStringLiteral("x"), 1, {}, 0); },
                           [&](QZMsgBox &box) {
                               boxModal = box.isModal();
                               // The inner dialog has to stay enabled here, unlike the plain owner
                               // window in ownerDisabledAndPointerRestored(), which is disabled.
                               innerEnabled = inner.isEnabled();
                               QTest::keyClick(&box, Qt::Key_Escape);
                           });
            // The dialog is accepted after the focus has come back; accepting it first would hide
            // the field.
            QTRY_COMPARE(QApplication::focusWidget(), field);
            inner.accept();
        });
        // Each exec() blocks, so the next step is queued beforehand and runs inside the new loop.
        // The order is outer.exec(), inner.exec(), then the Return key, whose handler opens the
        // box.
        QTimer::singleShot(0, &outer, [&] {
            QTimer::singleShot(0, &inner, [&] {
                QVERIFY(QTest::qWaitForWindowActive(&inner));
                QTest::keyClick(field, Qt::Key_Return);
                outer.accept();
            });
            inner.exec();
        });
        // Ends the outer dialog if the chain stalls. With the dialog as its context, the call is
        // dropped once the dialog is gone.
        QTimer::singleShot(20000, &outer, [&] { outer.reject(); });
        outer.exec();
        QCOMPARE(int(code), int(IDCANCEL));
        QVERIFY(boxModal);
        QVERIFY(innerEnabled);
    }

    void ownersIconTakesTheKeypadPlace()
    {
        QWidget owner;
        QPixmap icon(32, 32);
        icon.fill(Qt::magenta);
        owner.setWindowIcon(QIcon(icon));
        owner.show();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        int picture = 0;
        QStringList captions;
        // 96 lies above the picture values of the style table and asks for the icon of the owner
        // window. The sum is 356, and its 4 and 256 do not bring up Yes and No: the captions
        // checked below are OK and an empty one.
        withBox([] { return ShowMessageBox(QStringLiteral("x"), 96 + 4 + 256, {}, 0); },
                [&](QZMsgBox &box) {
                    picture = box.pictureShown();
                    captions << box.caption(0) << box.caption(1);
                    // The icon is a plain colour, so one pixel in the middle of its 32 by 32 area
                    // shows whose picture it is.
                    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("Image_Icon80"))
                                 ->pixmap()
                                 .toImage()
                                 .pixelColor(16, 16),
                             QColor(Qt::magenta));
                    QTest::keyClick(&box, Qt::Key_Return);
                });
        QCOMPARE(picture, 80);
        QCOMPARE(captions, (QStringList{"OK", ""}));
    }

    void boxFromABox()
    {
        int16_t inner = 0;
        bool outerDisabled = false;
        bool outerEnabledAfter = false;
        const int16_t outer = withBox(
            [] { return ShowMessageBox(QStringLiteral("outer"), 4, {}, 0); },
            [&](QZMsgBox &outerBox) {
                // The outer poll is still inside its handler and does not fire meanwhile. This
                // inner call brings its own timers, and topBox() prefers the active window, which
                // is the inner box.
                inner = withBox([] { return ShowMessageBox(QStringLiteral("inner"), 1, {}, 0); },
                                [&](QZMsgBox &innerBox) {
                                    outerDisabled = !outerBox.isEnabled();
                                    QTest::keyClick(&innerBox, Qt::Key_Escape);
                                });
                // Checked after the inner box has returned, when the outer one must be usable
                // again.
                outerEnabledAfter = outerBox.isEnabled();
                // The inner result does not leak into the outer box's.
                outerBox.close();
            });
        QCOMPARE(int(inner), int(IDCANCEL));
        QVERIFY(outerDisabled);
        QVERIFY(outerEnabledAfter);
        // The inner box ended with IDCANCEL just before, so a result shared between the two would
        // show up here.
        QCOMPARE(int(outer), int(IDCLOSED));
    }

    void tamperMessageThroughTheBox()
    {
        QTemporaryDir root;
        qputenv("XDG_CONFIG_HOME", root.path().toLocal8Bit());
        QDir(root.path()).mkpath(QStringLiteral("amorella"));
        QFile ini(root.filePath(QStringLiteral("amorella/CONTROL.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Screen Saver.Quillmere]\nPassword=0123ABCD\n");
        ini.close();
        SetDefaultTamperNotice(ShowTamperNotice);
        QStringList lines;
        int picture = 0;
        QString title;
        const SettingValue value =
            withBox([] { return ReadSetting("Password", SettingType::Text, 0, 0, std::string()); },
                    [&](QZMsgBox &box) {
                        lines = box.messageLabel()->lines();
                        picture = box.pictureShown();
                        title = box.windowTitle();
                        QTest::keyClick(&box, Qt::Key_Return);
                    });
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(std::get<std::string>(value), std::string());
        QCOMPARE(picture, 16);
        QCOMPARE(title, appTitle());
        QVERIFY(lines.size() >= 4);
        QVERIFY(lines.contains(QString()));
        QVERIFY(lines.join(QString()).contains(QStringLiteral("re-enter your password.")));
    }
};

int main(int argc, char **argv)
{
    // A private runtime folder, so that Qt does not warn on every start.
    QTemporaryDir runtime;
    // Set before the QApplication exists, because Qt reads it while starting. The folder is
    // declared first and so is removed last.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    MsgBoxTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "MsgBoxTest.moc"
