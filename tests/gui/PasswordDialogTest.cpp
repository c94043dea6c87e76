// The password dialog in change mode, driven by keys and clicks against a real settings
// folder. Enter mode needs the saver window on a real display: see the end-to-end tests.
#include "password/PasswordDialog.h"
#include "PasswordDialogDriver.h"
#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "msgbox/MsgBoxLayout.h"
#include "msgbox/QZMsgBox.h"
#include "options/OptionsDialog.h"
#include "password/SecretEdit.h"
#include "password/codec/PasswordVerifier.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace amorella;
using namespace dialogdriver;

namespace {

// The box hands its text out as UTF-8 bytes, so the comparison with a QString needs this decoding.
// The byte count is passed along, which means the bytes need no terminator and an empty box gives
// an empty string.
QString boxText(const SecretEdit *box)
{
    const SecretBytes bytes = box->utf8();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Read at the time of the call and not kept in a constant, because init() resets the shared state
// before each test.
QString appTitle()
{
    return QString::fromStdString(Shared().AppTitle);
}

const QString kOldWrong = QStringLiteral("The value for Old Password is not correct.");
const QString kMismatch =
    QStringLiteral("The new and confirmed password do not match. Please type them again.");
const QString kChanged = QStringLiteral("The password has been changed.");

} // namespace

class PasswordDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so rows cannot
    // see each other's passwords. The variable has to point at the new folder before a test writes
    // a setting or opens a dialog.
    void init()
    {
        ResetSharedState();
        ResetMsgBoxState();
        ResetPasswordState();
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }
    // Runs after each row and checks what a test has to leave behind: no password dialog, no
    // message box, no override cursor and nothing in StoredPassword(). The variable is unset
    // before the folder it names is deleted.
    void cleanup()
    {
        QVERIFY(!frmPassword());
        QVERIFY(!topBox());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(StoredPassword().empty());
        qunsetenv("XDG_CONFIG_HOME");
        m_config.reset();
    }

    void changeModeLayoutTabOrderAndEcho()
    {
        // A failing QCOMPARE or QVERIFY returns from the function it stands in, which here is the
        // lambda and not the test slot. Code after withPasswordDialog() therefore still runs.
        withPasswordDialog([](PasswordDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Change Password"));
            QCOMPARE(d.geometry(), QRect(165, 225, 306, 94));
            QCOMPARE(QFontInfo(d.font()).family(), QStringLiteral("Liberation Sans"));
            QCOMPARE(d.backgroundRole(), QPalette::Button);
            const QStringList captions{"&Old Password:", "&New Password:", "&Retype New Password:"};
            for (int i = 0; i < 3; ++i) {
                QLabel *label = d.Label_Password[size_t(i)];
                SecretEdit *box = d.Text_Password[size_t(i)];
                QCOMPARE(label->text(), captions[i]);
                // Rows are 26 pixels apart: labels start at y 14, 40 and 66, boxes at 11, 37 and
                // 63. A label is 13 high and a box 20, so the 3 pixel offset puts the caption in
                // the middle of its box.
                QCOMPARE(label->geometry(), QRect(9, 14 + 26 * i, 116, 13));
                QVERIFY(label->alignment() & Qt::AlignRight);
                // The buddy is what makes the access key in the caption move the focus, which the
                // Alt+R step below relies on.
                QCOMPARE(label->buddy(), box);
                // The longest caption fits its label.
                QVERIFY(label->fontMetrics().horizontalAdvance(label->text().remove('&')) <=
                        label->width());
                // The "?" echo and the frame: SecretEditTest compares them with a line edit.
                QCOMPARE(box->geometry(), QRect(128, 11 + 26 * i, 80, 20));
                QCOMPARE(box->maxLength(), 8);
                QVERIFY(box->isEnabled());
            }
            // The buttons share the rows of the boxes. A box ends at x 208 and a button starts at
            // 216, so 8 pixels stay free between the columns.
            const std::array<QPushButton *, 3> buttons{d.Button_OK, d.Button_Cancel, d.Button_Help};
            const QStringList texts{"OK", "Cancel", "Help"};
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(buttons[size_t(i)]->text(), texts[i]);
                QCOMPARE(buttons[size_t(i)]->geometry(), QRect(216, 11 + 26 * i, 80, 20));
            }
            QVERIFY(d.Button_OK->isDefault());

            // Tab order from the first box through the buttons and round again.
            QTRY_COMPARE(QApplication::focusWidget(), d.Text_Password[0]);
            // The focus after each of six presses, counted from the first box. The last entry is
            // the first box again, which proves that the round closes.
            const QList<QWidget *> order{d.Text_Password[1], d.Text_Password[2],
                                         d.Button_OK,        d.Button_Cancel,
                                         d.Button_Help,      d.Text_Password[0]};
            // The key goes to whatever holds the focus at that moment, so each press goes on from
            // the last stop and a wrong stop fails at once.
            for (QWidget *next : order) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), next);
            }
            // The access key of a label goes to its box.
            QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);
            // The focus was in the first box after the full round, so finding it here shows that
            // Alt+R moved it. The key was sent to the dialog, not to a box, as access keys are
            // matched for the whole window.
            QCOMPARE(QApplication::focusWidget(), d.Text_Password[2]);

            // Help does nothing.
            QTest::mouseClick(d.Button_Help, Qt::LeftButton);
            QVERIFY(d.isVisible());
            QVERIFY(!topBox());
            d.reject();
        });
    }

    // Covers both ways for text to get in: single key presses and one insert() of a longer text.
    void ninthCharacterIsRefusedInEveryBox()
    {
        withPasswordDialog([](PasswordDialog &d) {
            for (SecretEdit *box : d.Text_Password) {
                QTest::keyClicks(box, QStringLiteral("abcdefghi"));
                QCOMPARE(boxText(box), QStringLiteral("abcdefgh"));
                box->clear();
                // Nine characters in one call are cut to the first eight; the call is not refused
                // as a whole.
                box->insert(u"12345678X");
                QCOMPARE(boxText(box), QStringLiteral("12345678"));
            }
            d.reject();
        });
    }

    void newRowsWaitForTheFirstOldCharacterWhenProtected()
    {
        // Stored before the dialog opens, since the rows start disabled when there is a password
        // to ask for. With none stored, the layout test above finds the three boxes enabled.
        WriteSetting("Password", std::string("Secret"));
        withPasswordDialog([](PasswordDialog &d) {
            // Starts at 1 because row 0, the old password, has to stay usable: typing there is
            // what enables the other two.
            auto rowsEnabled = [&d](bool enabled) {
                for (int i = 1; i < 3; ++i) {
                    QCOMPARE(d.Label_Password[size_t(i)]->isEnabled(), enabled);
                    QCOMPARE(d.Text_Password[size_t(i)]->isEnabled(), enabled);
                }
            };
            rowsEnabled(false);
            // Sent straight to the disabled box, past the focus handling, to show that the box
            // itself drops the key.
            QTest::keyClick(d.Text_Password[1], Qt::Key_A);
            QCOMPARE(boxText(d.Text_Password[1]), QString());
            QTest::keyClick(d.Text_Password[0], Qt::Key_S);
            rowsEnabled(true);
            // Emptying the old box again does not disable them.
            QTest::keyClick(d.Text_Password[0], Qt::Key_Backspace);
            QCOMPARE(boxText(d.Text_Password[0]), QString());
            rowsEnabled(true);
            d.reject();
        });
    }

    // Errors: the message, with its title, stop picture and 15 s time-out; the dialog
    // stays open with the boxes as typed and nothing is stored.
    void errorsShowMessageAndStoreNothing_data()
    {
        // An empty "stored" means that no password is set. "typed" holds the old password, the new
        // one and the retyped one, in the order of the boxes.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        // Differs from the stored word in its last character, and the two new entries agree, so
        // the old password is the one possible cause of the error.
        QTest::newRow("old wrong") << "Secret" << QStringList{"Secreu", "new", "new"} << kOldWrong;
        QTest::newRow("old differs in case")
            << "Secret" << QStringList{"secret", "new", "new"} << kOldWrong;
        // With no password stored, the right old password is the empty one, so a single "x" is
        // already wrong.
        QTest::newRow("old typed with none stored")
            << "" << QStringList{"x", "new", "new"} << kOldWrong;
        QTest::newRow("old right, new differ")
            << "Secret" << QStringList{"Secret", "new1", "new2"} << kMismatch;
        // An empty retype box is a mismatch like other differences. Two empty new boxes would
        // agree and remove the password, as removalSwitchesOptionsBoxOff() shows.
        QTest::newRow("old right, retype empty")
            << "Secret" << QStringList{"Secret", "new", ""} << kMismatch;
        QTest::newRow("none stored, new differ in case")
            << "" << QStringList{"", "New", "new"} << kMismatch;
    }
    void errorsShowMessageAndStoreNothing()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        // For an empty value the setting is left absent instead of being written as an empty
        // string.
        if (!stored.isEmpty())
            WriteSetting("Password", stored.toStdString());
        // Taken after the setup, so that the comparison at the end covers just what the dialog
        // did.
        const std::string before = storedVerifier();
        withPasswordDialog([&](PasswordDialog &d) {
            // The old password has to be typed first: with a password stored, the other two boxes
            // take no keys until it has a character.
            for (int i = 0; i < 3; ++i)
                QTest::keyClicks(d.Text_Password[size_t(i)], typed[i]);
            // Enter in the last box, as a user does: the box keeps the focus afterwards.
            d.Text_Password[2]->setFocus();
            // Runs the key press and gives back what the message box showed. The result is empty
            // when no box came up, so it has to be checked before its fields are read.
            const std::optional<Shown> shown =
                answeringBox([&] { QTest::keyClick(d.Text_Password[2], Qt::Key_Return); });
            QVERIFY(shown);
            QCOMPARE(shown->text, message);
            QCOMPARE(shown->title, QStringLiteral("Incorrect Password"));
            QCOMPARE(shown->picture, 16);
            QCOMPARE(shown->timeoutMs, 15000);
            QVERIFY(d.isVisible());
            for (int i = 0; i < 3; ++i)
                QCOMPARE(boxText(d.Text_Password[size_t(i)]), typed[i]);
            // Waits instead of comparing once, because the focus comes back through window events
            // after the message box has closed.
            QTRY_COMPARE(QApplication::focusWidget(), d.Text_Password[2]);
            // Shows that the caret is at the end and nothing is selected: "new" has to become
            // "newz". If the text were selected, the key would replace it and leave "z".
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("z"));
            QCOMPARE(boxText(d.Text_Password[2]), typed[2] + QLatin1Char('z'));
            d.reject();
        });
        QCOMPARE(storedVerifier(), before);
    }

    // Success: the new password is stored, told with the application title and the
    // information picture, and the dialog closes without moving the cursor.
    void validEntryStoresNewPassword_data()
    {
        // "stored" is the password before the dialog opens, "old" goes into the first box, and
        // "chosen" is typed into both new boxes.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("set with none stored") << ""
                                              << ""
                                              << "Fresh1";
        QTest::newRow("change") << "Secret"
                                << "Secret"
                                << "Other";
        // Eight is the limit of the boxes, so this row shows that the longest possible password is
        // kept whole.
        QTest::newRow("eight characters") << ""
                                          << ""
                                          << "12345678";
    }
    void validEntryStoresNewPassword()
    {
        QFETCH(QString, stored);
        QFETCH(QString, old);
        QFETCH(QString, chosen);
        if (!stored.isEmpty())
            WriteSetting("Password", stored.toStdString());
        withPasswordDialog([&](PasswordDialog &d) {
            // An empty "old" sends no key at all. In the "change" row this line also enables the
            // two boxes filled next.
            QTest::keyClicks(d.Text_Password[0], old);
            QTest::keyClicks(d.Text_Password[1], chosen);
            QTest::keyClicks(d.Text_Password[2], chosen);
            const std::optional<Shown> shown = pressOk(d);
            QVERIFY(shown);
            QCOMPARE(shown->text, kChanged);
            QCOMPARE(shown->title, appTitle());
            QCOMPARE(shown->picture, 64);
            QCOMPARE(shown->timeoutMs, 15000);
        });
        // Read once the dialog is done. The password is tested through VerifyPassword(), as the
        // stored text is a verifier and not something to compare with the typed word.
        const std::string verifier = storedVerifier();
        QVERIFY(VerifyPassword(verifier, chosen.toStdString()) == PasswordCheck::Match);
        // The former password must have stopped working. In the rows with none stored, this checks
        // that an empty password no longer matches.
        QVERIFY(VerifyPassword(verifier, stored.toStdString()) == PasswordCheck::NoMatch);
    }

    void removalSwitchesOptionsBoxOff()
    {
        WriteSetting("Password", std::string("Secret"));
        // Created after the password is stored, because its check box takes its first state from
        // the settings.
        OptionsDialog options;
        QVERIFY(options.Check_Password->isChecked());
        withPasswordDialog(
            [&](PasswordDialog &d) {
                // Both new boxes stay empty. They agree, so this is a valid entry, and it removes
                // the password. The message is the same as for a change.
                QTest::keyClicks(d.Text_Password[0], QStringLiteral("Secret"));
                const std::optional<Shown> shown = pressOk(d);
                QVERIFY(shown);
                QCOMPARE(shown->text, kChanged);
                QCOMPARE(shown->picture, 64);
            },
            &options);
        // The dialog was opened with the options dialog as owner and has switched its check box
        // off; the password button follows the check box.
        QVERIFY(!options.Check_Password->isChecked());
        QVERIFY(!options.Button_Password->isEnabled());
        QCOMPARE(storedVerifier(), std::string());
    }

    void setPasswordLeavesOptionsBoxAlone()
    {
        // No password is stored, so the check box has to be turned on by hand here, as a user
        // would before choosing one.
        OptionsDialog options;
        options.Check_Password->setChecked(true);
        withPasswordDialog(
            [&](PasswordDialog &d) {
                // Opened over its owner, still at its own place.
                QCOMPARE(d.geometry(), QRect(165, 225, 306, 94));
                // The old box stays empty, which is the right answer while no password is stored.
                QTest::keyClicks(d.Text_Password[1], QStringLiteral("abc"));
                QTest::keyClicks(d.Text_Password[2], QStringLiteral("abc"));
                QVERIFY(pressOk(d));
            },
            &options);
        QVERIFY(options.Check_Password->isChecked());
        QVERIFY(VerifyPassword(storedVerifier(), "abc") == PasswordCheck::Match);
    }

    void cancelEscAndCloseStoreNothing_data()
    {
        // The numbers are the case labels of the switch in the test below. A row without a case
        // there would leave the dialog open and fail the isHidden() check.
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close") << 2;
        QTest::newRow("Enter on Cancel") << 3;
        QTest::newRow("Alt+F4") << 4;
    }
    void cancelEscAndCloseStoreNothing()
    {
        QFETCH(int, how);
        withPasswordDialog([how](PasswordDialog &d) {
            // A matching pair, which OK would accept and store. Finding nothing stored afterwards
            // therefore shows that the way out did not save.
            QTest::keyClicks(d.Text_Password[1], QStringLiteral("abc"));
            QTest::keyClicks(d.Text_Password[2], QStringLiteral("abc"));
            switch (how) {
            case 0:
                QTest::mouseClick(d.Button_Cancel, Qt::LeftButton);
                break;
            case 1:
                QTest::keyClick(d.Text_Password[2], Qt::Key_Escape);
                break;
            case 2:
                d.close();
                break;
            case 3:
                // OK is the default button, so Enter has to go to the focused Cancel button and
                // not to the default one. Otherwise "abc" would be stored.
                d.Button_Cancel->setFocus();
                QTest::keyClick(d.Button_Cancel, Qt::Key_Return);
                break;
            case 4:
                QTest::keyClick(d.Text_Password[2], Qt::Key_F4, Qt::AltModifier);
                break;
            }
            // Checked right after the action, still inside the callback, so the dialog has to be
            // hidden by the time the key or click returns.
            QVERIFY(d.isHidden());
        });
        QVERIFY(!topBox());
        QCOMPARE(storedVerifier(), std::string());
    }

    void eachShowingStartsFresh()
    {
        withPasswordDialog([](PasswordDialog &d) {
            // Possible in both boxes because no password is stored; with one, the second box would
            // stay locked until the first had text.
            QTest::keyClicks(d.Text_Password[0], QStringLiteral("x"));
            QTest::keyClicks(d.Text_Password[1], QStringLiteral("y"));
            d.reject();
        });
        withPasswordDialog([](PasswordDialog &d) {
            for (SecretEdit *box : d.Text_Password)
                QVERIFY(box->isEmpty());
            d.reject();
        });
    }

private:
    // Owns the settings folder of the running test. Destroying the object deletes the folder with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_config;
};

int main(int argc, char **argv)
{
    // A private runtime folder, so that Qt does not warn on every start.
    QTemporaryDir runtime;
    // Set before the application object exists, because Qt looks at it during start-up. The folder
    // is declared first, so it is destroyed after the application.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    PasswordDialogTest test;
    // The number of failed tests becomes the exit code, so zero means success.
    return QTest::qExec(&test, argc, argv);
}

#include "PasswordDialogTest.moc"
