// The password box: its editing keys, what it hands out, its look next to the masked
// line edit it replaces, and the process's dumpable flag while one exists.
#include "password/SecretEdit.h"
#include "msgbox/MsgBoxLayout.h"
#include "password/codec/CoreDumpGuard.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

using namespace amorella;

namespace {

// Decodes the UTF-8 that the box hands out, so that a test can compare it with a QString. The
// length is given explicitly, and an empty box gives an empty string.
QString boxText(const SecretEdit &box)
{
    const SecretBytes bytes = box.utf8();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The look the dialogs always had: a masked line edit that shows '?'.
class QuestionMarkStyle : public QProxyStyle
{
public:
    // A masked QLineEdit asks its style which character to show. Other hints go on to the base
    // style, so the echo is the one thing that differs from a normal line edit.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'?';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One step of a keyboard script: a key with modifiers, or text typed key by key.
struct Step
{
    // A step with text is typed and its key is ignored, so the key matters just when the text is
    // empty.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};

Step key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {k, m, {}};
}

// The text must not be empty: play() would take such a step for a key press and send Key_unknown.
Step type(const QString &text)
{
    return {Qt::Key_unknown, Qt::NoModifier, text};
}

// Sends the steps straight to the widget, in order, without needing it to be shown or to have the
// focus.
void play(QWidget *target, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        if (step.text.isEmpty())
            QTest::keyClick(target, step.key, step.modifiers);
        else
            QTest::keyClicks(target, step.text);
    }
}

using Script = std::vector<Step>;

} // namespace

// Lets a script be a column of test data, which Qt Test keeps as a QVariant. The macro has to
// stand outside a namespace.
Q_DECLARE_METATYPE(Script)

class SecretEditTest : public QObject
{
    Q_OBJECT

private slots:
    void editingKeys_data()
    {
        // Each row gives the keys, then the text and caret position they must lead to. The caret
        // is counted from 0, before the first character.
        QTest::addColumn<Script>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        const auto shift = Qt::ShiftModifier;
        const auto ctrl = Qt::ControlModifier;
        // Left moves the caret from 4 to 3, so Backspace takes the "c" and leaves the caret at 2.
        QTest::newRow("Backspace takes the character before the caret")
            << Script{type("abcd"), key(Qt::Key_Left), key(Qt::Key_Backspace)} << "abd" << 2;
        QTest::newRow("Delete takes the character after it")
            << Script{type("abcd"), key(Qt::Key_Home), key(Qt::Key_Delete)} << "bcd" << 0;
        QTest::newRow("Backspace at the start and Delete at the end do nothing")
            << Script{type("ab"), key(Qt::Key_Delete), key(Qt::Key_Home), key(Qt::Key_Backspace)}
            << "ab" << 0;
        // "a" goes in at 0 and gives "abc" with the caret at 1; End moves it to 3, and "d" makes
        // it 4.
        QTest::newRow("Home and End, then typing in place")
            << Script{type("bc"), key(Qt::Key_Home), type("a"), key(Qt::Key_End), type("d")}
            << "abcd" << 4;
        // The caret goes 2, 1, 0 and back to 1, so "b" lands between the two letters.
        QTest::newRow("Left and Right move by one")
            << Script{type("ac"), key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_Right),
                      type("b")}
            << "abc" << 2;
        // Two shifted steps select "cd". The "x" takes its place, and the caret stands behind it
        // at 3.
        QTest::newRow("typing replaces the selection")
            << Script{type("abcd"), key(Qt::Key_Left, shift), key(Qt::Key_Left, shift), type("x")}
            << "abx" << 3;
        // With "cd" selected, Left goes to the start of the selection at 2, not one step further
        // to 1. The "x" therefore lands after "ab".
        QTest::newRow("Left collapses a selection to its start")
            << Script{type("abcd"), key(Qt::Key_Left, shift), key(Qt::Key_Left, shift),
                      key(Qt::Key_Left), type("x")}
            << "abxcd" << 3;
        // Shift+Home leaves the caret at 0 with the whole text selected. Right goes to the far end
        // at 4, not to 1, and "x" makes it 5.
        QTest::newRow("Right collapses a selection to its end")
            << Script{type("abcd"), key(Qt::Key_Home, shift), key(Qt::Key_Right), type("x")}
            << "abcdx" << 5;
        QTest::newRow("Shift+Home from the middle selects to the start")
            << Script{type("abcd"), key(Qt::Key_Left), key(Qt::Key_Home, shift),
                      key(Qt::Key_Delete)}
            << "d" << 0;
        QTest::newRow("select all, then Backspace")
            << Script{type("abcd"), key(Qt::Key_Home), key(Qt::Key_A, ctrl), key(Qt::Key_Backspace)}
            << "" << 0;
        // The blank does not count as a word boundary here. Ctrl+Left goes from 5 to 0 and not to
        // 3, where "cd" begins; after the "x", Ctrl+Right goes to 6 and "y" makes it 7.
        QTest::newRow("word moves go to the ends of a masked text")
            << Script{type("ab cd"), key(Qt::Key_Left, ctrl), type("x"), key(Qt::Key_Right, ctrl),
                      type("y")}
            << "xab cdy" << 7;
        // The caret is at 4, so "ab c" goes in one press, blank included, and "d" is left.
        QTest::newRow("Ctrl+Backspace deletes to the start")
            << Script{type("ab cd"), key(Qt::Key_Left), key(Qt::Key_Backspace, ctrl)} << "d" << 0;
        QTest::newRow("Ctrl with a letter types nothing")
            << Script{type("ab"), key(Qt::Key_B, ctrl), key(Qt::Key_Z, ctrl | shift)} << "ab" << 2;
        QTest::newRow("the ninth character is refused")
            << Script{type("abcdefghi")} << "abcdefgh" << 8;
        // "X" replaces the selected "h", which makes the box full again, so "Y" is refused.
        QTest::newRow("a full box still takes a character over a selection")
            << Script{type("abcdefgh"), key(Qt::Key_Left, shift), type("XY")} << "abcdefgX" << 8;
    }
    void editingKeys()
    {
        QFETCH(Script, steps);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        SecretEdit box;
        // Set before the script runs, since the last rows depend on the limit.
        box.setMaxLength(8);
        play(&box, steps);
        QCOMPARE(boxText(box), text);
        // length() counts characters while QString::size() counts UTF-16 units. The two agree
        // because the rows hold no surrogate pairs.
        QCOMPARE(box.length(), int(text.size()));
        QCOMPARE(box.cursorPosition(), cursor);
    }

    // UTF-8 of one-, two-, three- and four-byte characters; a surrogate pair counts once.
    void handsOutUtf8AndCountsCharacters()
    {
        // Six characters are inserted with a limit of five, so the final "c" is dropped. The emoji
        // takes two UTF-16 units but uses up one place.
        SecretEdit box;
        box.setMaxLength(5);
        const QString typed = QStringLiteral("a\u00e9\u20ac\U0001F600bc");
        box.insert(typed);
        QCOMPARE(box.length(), 5);
        const SecretBytes bytes = box.utf8();
        // left(6) counts UTF-16 units: three single ones, the two halves of the pair, and "b".
        // That is the five characters kept, or 1 + 2 + 3 + 4 + 1 = 11 bytes.
        QCOMPARE(QByteArray(bytes.data(), qsizetype(bytes.size())), typed.left(6).toUtf8());
        // The caret steps over the pair as one character.
        QTest::keyClick(&box, Qt::Key_Backspace);
        // The first Backspace took "b"; this one has to take both halves of the pair. Half a pair
        // left behind would not be valid text.
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(boxText(box), QStringLiteral("a\u00e9\u20ac"));
        box.clear();
        QCOMPARE(box.utf8().size(), size_t(0));
        QVERIFY(box.isEmpty());
    }

    void sameText_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "abc"
                               << "abc" << true;
        QTest::newRow("both empty") << ""
                                    << "" << true;
        QTest::newRow("last character differs") << "abc"
                                                << "abd" << false;
        QTest::newRow("letter case differs") << "abc"
                                             << "abC" << false;
        // The shorter text agrees as far as it goes, so the lengths have to count as well.
        QTest::newRow("one is a prefix") << "abc"
                                         << "ab" << false;
        QTest::newRow("one empty") << ""
                                   << "a" << false;
    }
    void sameText()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        SecretEdit a;
        SecretEdit b;
        a.insert(first);
        b.insert(second);
        // Asked in both directions, because the answer must not depend on which box holds the
        // longer text: "abc" against "ab", and "ab" against "abc".
        QCOMPARE(a.sameText(b), same);
        QCOMPARE(b.sameText(a), same);
    }

    // The dialog clears its error text on each change, and on nothing else.
    void textChangedOnEditsOnly()
    {
        SecretEdit box;
        QSignalSpy changed(&box, &SecretEdit::textChanged);
        QTest::keyClicks(&box, QStringLiteral("ab"));
        QCOMPARE(changed.size(), 2);
        // The order matters: End puts the caret behind "ab" just before Delete, which then finds
        // nothing to remove. After Home, Delete would take the "a" and emit the signal.
        for (Qt::Key k : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Delete})
            QTest::keyClick(&box, k);
        QCOMPARE(changed.size(), 2);
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(changed.size(), 3);
        // One character is left, so this clear() is a change. The second one finds the box empty
        // and must stay silent.
        box.clear();
        QCOMPARE(changed.size(), 4);
        box.clear();
        QCOMPARE(changed.size(), 4);
    }

    // Tab passes the focus on and selects the text it arrives at, as a line edit does;
    // Enter and Esc go to the dialog's default and cancel buttons.
    void focusAndDialogKeys()
    {
        QDialog dialog;
        // The boxes are created in this order because the tab order follows it: Tab leads from the
        // first to the second, and Shift+Tab back.
        auto *first = new SecretEdit(&dialog);
        auto *second = new SecretEdit(&dialog);
        auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        first->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::keyClicks(first, QStringLiteral("abc"));
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), first);
        // Coming back by keyboard selected the three letters, which is why the "x" typed next
        // replaces them instead of making "abcx".
        QCOMPARE(first->selectionLength(), 3);
        QTest::keyClicks(first, QStringLiteral("x"));
        QCOMPARE(boxText(*first), QStringLiteral("x"));

        // The box must leave this key to the dialog, which then clicks its default button.
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Accepting has hidden the dialog, so it is shown again for the Esc key. The result
        // changes from Accepted to Rejected, which shows that the key arrived.
        dialog.show();
        first->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(first, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(boxText(*first), QStringLiteral("x"));
    }

    void clickPlacesTheCaret()
    {
        SecretEdit box;
        // The size fixes what the clicks below hit: x 1 lies before the first echoed character and
        // x 78 behind the third.
        box.resize(80, 20);
        box.show();
        box.insert(u"abc");
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        QCOMPARE(box.cursorPosition(), 0);
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(78, 10));
        QCOMPARE(box.cursorPosition(), 3);
        // The caret was at 3 from the click before. Shift keeps that end fixed, so a click at the
        // start selects the three characters.
        QTest::mouseClick(&box, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 10));
        QCOMPARE(box.selectionLength(), 3);
        // A double-click in the middle of the box selects the whole text.
        QTest::mouseDClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(box.selectionLength(), 3);
    }

    // Pixel for pixel the masked line edit the dialogs had: frame, "?" echo, caret,
    // selection, disabled look.
    void looksLikeTheMaskedLineEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false << false << true;
        QTest::newRow("empty with the caret") << "" << true << false << true;
        QTest::newRow("typed") << "abc" << false << false << true;
        QTest::newRow("typed with the caret") << "Secret1" << true << false << true;
        QTest::newRow("selected") << "abcd" << true << true << true;
        QTest::newRow("disabled") << "ab" << false << false << false;
        // Twenty echoed characters do not fit into 80 pixels, so this row also compares how far
        // the two widgets scroll to keep the caret in view.
        QTest::newRow("wider than the box") << QString(20, u'w') << true << false << true;
    }
    void looksLikeTheMaskedLineEdit()
    {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        QFETCH(bool, selectAll);
        QFETCH(bool, enabled);
        // A steady caret, so that both are drawn in the same phase.
        const int flash = QApplication::cursorFlashTime();
        // Zero turns the blinking off for the whole application, which is why the old value is
        // kept and put back below.
        QApplication::setCursorFlashTime(0);
        // Declared before the window and so destroyed after it. A widget does not own the style
        // set on it, and the line edit must not outlive it while using it.
        QuestionMarkStyle style;
        QWidget window;
        // Set on the window so that both children inherit the same font.
        window.setFont(MsgBoxFont());
        auto *reference = new QLineEdit(&window);
        reference->setStyle(&style);
        reference->setEchoMode(QLineEdit::Password);
        // Larger than the eight of the password dialog, so that the row with twenty characters
        // fits. Both widgets need the same limit.
        reference->setMaxLength(32);
        auto *box = new SecretEdit(&window);
        box->setMaxLength(32);
        reference->setGeometry(0, 0, 80, 20);
        box->setGeometry(0, 30, 80, 20);
        window.resize(100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Takes both widgets through the same steps. The order matters: typing comes before
        // disabling, as a disabled widget takes no keys, and the focus moves to the window after
        // the typing when the row wants no caret.
        auto shoot = [&](QWidget *widget, const std::function<void()> &prepare) {
            widget->setFocus();
            QTest::keyClicks(widget, text);
            if (selectAll)
                prepare();
            if (!focused)
                window.setFocus();
            widget->setEnabled(enabled);
            return widget->grab().toImage();
        };
        // Selecting is passed in as a function because shoot() sees a plain QWidget, which has no
        // selectAll().
        const QImage expected = shoot(reference, [&] { reference->selectAll(); });
        const QImage actual = shoot(box, [&] { box->selectAll(); });
        // Put back before the comparison, since a failing QCOMPARE returns at once and would leave
        // the caret steady for later tests.
        QApplication::setCursorFlashTime(flash);
        // Saved before the comparison for the same reason. The two pictures go to the working
        // folder and show where the widgets differ.
        if (actual != expected) {
            expected.save(QStringLiteral("secretedit-expected.png"));
            actual.save(QStringLiteral("secretedit-actual.png"));
        }
        QCOMPARE(actual, expected);
        reference->setStyle(nullptr);
    }

    void processIsNotDumpableWhileABoxExists()
    {
        const int before = CoreDumpGuard::processDumpable();
        // With the flag already 0, the checks below would pass whatever the box did, so the test
        // is skipped.
        if (before == 0)
            QSKIP("the test runs in a process that is not dumpable to begin with");
        {
            auto first = std::make_unique<SecretEdit>();
            QCOMPARE(CoreDumpGuard::processDumpable(), 0);
            {
                SecretEdit second;
                QCOMPARE(CoreDumpGuard::processDumpable(), 0);
            }
            // The second box is gone but the first still exists, so the flag must stay 0: the end
            // of one box must not undo the protection of another.
            QCOMPARE(CoreDumpGuard::processDumpable(), 0);
        }
        // The last box is gone. The flag has to return to the value found at the start, not to a
        // fixed one.
        QCOMPARE(CoreDumpGuard::processDumpable(), before);
    }
};

int main(int argc, char **argv)
{
    // A private runtime folder, so that Qt does not warn on every start.
    QTemporaryDir runtime;
    // Has to come before the QApplication, which reads it while starting. The folder is declared
    // first, so it outlives the application.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    SecretEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SecretEditTest.moc"
