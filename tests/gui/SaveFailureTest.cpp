// What the password and options dialogs do when a setting cannot be stored or a password
// cannot be hashed: they say so and stay open, and the next try can succeed.
#include "PasswordDialogDriver.h"
#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "msgbox/QZMsgBox.h"
#include "options/OptionsDialog.h"
#include "password/PasswordDialog.h"
#include "password/codec/PasswordVerifier.h"
#include "settings/Settings.h"
#include "shell/SaverWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace amorella;
using namespace dialogdriver;

namespace {

QString settingsFolder()
{
    return QString::fromStdString(SettingsDirectory());
}

const QString kChanged = QStringLiteral("The password has been changed.");
const QString kNotChecked = QStringLiteral("The password could not be checked. Try again.");

} // namespace

class SaveFailureTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

    // A plain file where the settings folder should be: no write succeeds, even as root.
    void blockFolder()
    {
        QFile file(settingsFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The folder and the file stay readable, but a writer cannot take its turn: a write
    // fails as on a full disk, even as root.
    void blockWrites()
    {
        const QString lock = settingsFolder() + QStringLiteral("/.CONTROL.INI.lock");
        QFile::remove(lock);
        QVERIFY(QDir().mkpath(lock));
    }
    void unblock()
    {
        QFile::remove(settingsFolder());
        QDir(settingsFolder() + QStringLiteral("/.CONTROL.INI.lock")).removeRecursively();
    }

private slots:
    void init()
    {
        ResetSharedState();
        ResetMsgBoxState();
        ResetPasswordState();
        SetHashFailure({});
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }
    void cleanup()
    {
        SetHashFailure({});
        DestroySaverWindow();
        QVERIFY(!frmPassword());
        QVERIFY(!topBox());
        qunsetenv("XDG_CONFIG_HOME");
        m_config.reset();
    }

    // Setting, changing or removing a password that is not stored: a stop message instead
    // of "changed", the dialog stays open as typed, the old password stays, and once the
    // cause is gone the same OK works.
    void passwordNotStoredIsToldAndCanBeRetried_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("cause");
        QTest::newRow("set, no settings folder can be made") << ""
                                                             << "Fresh1"
                                                             << "folder";
        QTest::newRow("change, file cannot be written") << "Secret"
                                                        << "Other"
                                                        << "writes";
        QTest::newRow("remove, file cannot be written") << "Secret"
                                                        << ""
                                                        << "writes";
        QTest::newRow("set, hash fails") << ""
                                         << "Fresh1"
                                         << "hash";
        QTest::newRow("change, hash fails") << "Secret"
                                            << "Other"
                                            << "hash";
    }
    void passwordNotStoredIsToldAndCanBeRetried()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, cause);
        if (!stored.isEmpty())
            QVERIFY(WriteSetting("Password", stored.toStdString()));
        const std::string before = storedVerifier();
        const QString expected =
            cause == QLatin1String("hash")
                ? QStringLiteral("The password could not be set: there is not enough memory.")
                : QStringLiteral("The password could not be saved in %1.").arg(settingsFolder());
        // Only the new password's hash fails: the old one's check comes first.
        int hashes = 0;
        const int failing = stored.isEmpty() ? 1 : 2;
        if (cause == QLatin1String("hash"))
            SetHashFailure([&] { return ++hashes == failing; });
        OptionsDialog options;
        options.Check_Password->setChecked(true);
        withPasswordDialog(
            [&](PasswordDialog &d) {
                if (cause == QLatin1String("folder"))
                    blockFolder();
                else if (cause == QLatin1String("writes"))
                    blockWrites();
                QTest::keyClicks(d.Text_Password[0], stored);
                QTest::keyClicks(d.Text_Password[1], chosen);
                QTest::keyClicks(d.Text_Password[2], chosen);
                std::optional<Shown> shown = pressOk(d);
                QVERIFY(shown);
                QCOMPARE(shown->text, expected);
                QCOMPARE(shown->title, QStringLiteral("Password Not Saved"));
                QCOMPARE(shown->picture, 16);
                QVERIFY(d.isVisible());
                QCOMPARE(storedVerifier(), before);
                // The box shows what is stored: still protected.
                QVERIFY(options.Check_Password->isChecked());

                unblock();
                shown = pressOk(d);
                QVERIFY(shown);
                QCOMPARE(shown->text, kChanged);
                QVERIFY(!d.isVisible());
            },
            &options);
        QCOMPARE(options.Check_Password->isChecked(), !chosen.isEmpty());
        QVERIFY(VerifyPassword(storedVerifier(), chosen.toStdString()) == PasswordCheck::Match);
    }

    // The old password cannot be checked: neither "not correct" nor a change.
    void oldPasswordNotCheckedIsToldAndCanBeRetried()
    {
        QVERIFY(WriteSetting("Password", std::string("Secret")));
        const std::string before = storedVerifier();
        SetHashFailure([] { return true; });
        withPasswordDialog([&](PasswordDialog &d) {
            QTest::keyClicks(d.Text_Password[0], QStringLiteral("Secret"));
            QTest::keyClicks(d.Text_Password[1], QStringLiteral("New"));
            QTest::keyClicks(d.Text_Password[2], QStringLiteral("New"));
            std::optional<Shown> shown = pressOk(d);
            QVERIFY(shown);
            QCOMPARE(shown->text, kNotChecked);
            QCOMPARE(shown->picture, 16);
            QVERIFY(d.isVisible());
            QCOMPARE(storedVerifier(), before);

            SetHashFailure({});
            shown = pressOk(d);
            QVERIFY(shown);
            QCOMPARE(shown->text, kChanged);
        });
        QVERIFY(VerifyPassword(storedVerifier(), "New") == PasswordCheck::Match);
    }

    // During a run: the right password that cannot be checked does not end the run, is
    // not called incorrect, and the next check works (here a wrong password, since the
    // right one would end this process).
    void enteredPasswordNotCheckedKeepsTheRunLocked()
    {
        QVERIFY(WriteSetting("Password", std::string("Secret")));
        SaverWindow *saver = CreateSaverWindow();
        saver->show();
        QVERIFY(PasswordDialog::enterMode());
        SetHashFailure([] { return true; });
        withPasswordDialog([&](PasswordDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Screen Saver Password"));
            QTest::keyClicks(d.Text_Password[0], QStringLiteral("Secret"));
            QVERIFY(!pressOk(d)); // told in the dialog, not in a box
            QLabel *label = d.Label_Password[2];
            QCOMPARE(label->text(), kNotChecked);
            QVERIFY(label->isVisible());
            // Whole, inside the dialog and beside the buttons rather than under them.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
            QVERIFY(label->geometry().bottom() < d.height());
            QVERIFY2(label->geometry().right() < d.Button_Help->x(),
                     qPrintable(QString::number(label->geometry().right())));
            QVERIFY(d.isVisible());

            SetHashFailure({});
            QTest::keyClick(d.Text_Password[0], Qt::Key_X);
            QCOMPARE(label->text(), QString());
            QVERIFY(!pressOk(d));
            // A wrong password costs a pause, counted down; then the plain words.
            QCOMPARE(label->text(), QStringLiteral("Incorrect password. Try again in 1 s."));
            QTRY_COMPARE_WITH_TIMEOUT(label->text(),
                                      QStringLiteral("Incorrect password. Try again."), 3000);
            QVERIFY(d.isVisible());
        });
        QVERIFY(saver->isVisible());
    }

    // OK with settings that cannot be saved: a stop message, and the dialog stays open
    // with the choices; once they can be saved, OK closes it.
    void optionsOkTellsWhenSavingFails()
    {
        OptionsDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.ScrollBar->setValue(42);
        blockFolder();
        std::optional<Shown> shown =
            answeringBox([&] { QTest::mouseClick(dialog.cmdOK, Qt::LeftButton); });
        QVERIFY(shown);
        QCOMPARE(shown->text,
                 QStringLiteral("The settings could not be saved in %1.").arg(settingsFolder()));
        QCOMPARE(shown->title, QStringLiteral("Settings Not Saved"));
        QCOMPARE(shown->picture, 16);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.ScrollBar->value(), 42);

        unblock();
        QVERIFY(!answeringBox([&] { QTest::mouseClick(dialog.cmdOK, Qt::LeftButton); }));
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(ReadSetting("Speed", SettingType::Int16, 1, 100, 5.0), SettingValue(42.0));
    }

    // A folder others can write is not saved into, and the message says why.
    void optionsOkNamesAFolderOthersCanWrite()
    {
        QVERIFY(QDir().mkpath(settingsFolder()));
        QVERIFY(QFile::setPermissions(settingsFolder(), QFileDevice::Permissions(0x7777)));
        OptionsDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.ScrollBar->setValue(17);
        std::optional<Shown> shown =
            answeringBox([&] { QTest::mouseClick(dialog.cmdOK, Qt::LeftButton); });
        QVERIFY(shown);
        QCOMPARE(shown->text,
                 QStringLiteral("The settings could not be saved in %1: the folder %1 can be "
                                "written by other users.")
                     .arg(settingsFolder()));
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFile::exists(settingsFolder() + QStringLiteral("/CONTROL.INI")));
        QVERIFY(QFile::setPermissions(settingsFolder(), QFileDevice::Permissions(0x7700)));
        dialog.reject();
    }
};

int main(int argc, char **argv)
{
    // A private runtime folder, so that Qt does not warn on every start.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    SaveFailureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SaveFailureTest.moc"
