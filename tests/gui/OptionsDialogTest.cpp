// The options dialog, driven by keys and clicks against a private settings folder.
#include "options/OptionsDialog.h"
#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "msgbox/QZMsgBox.h"
#include "password/SecretEdit.h"
#include "password/codec/PasswordVerifier.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace amorella;

namespace {

// Turns design units into pixels at 15 twips each, with any remainder dropped. twips(180, 120,
// 4575, 2085) gives 12, 8, 305 and 139.
QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

std::string storedPassword()
{
    // Goes through the same reading function as the program and gives the verifier text, not the
    // password. The default makes a missing entry an empty string.
    return std::get<std::string>(ReadSetting("Password", SettingType::Text, 0, 0, std::string()));
}

// The password key as it stands in the file, "none" when it is missing.
std::string rawPassword()
{
    // Reads the file directly, past ReadSetting(). This tells a missing key from one that is there
    // but empty, a difference that storedPassword() does not show.
    return std::get<std::string>(
        ReadIniValue(SettingsSection, "Password", std::string("none"), SettingsFile));
}

// Where on the scroll bar a part of it lies, as the style draws it.
QPoint scrollBarPoint(QScrollBar *bar, QStyle::SubControl part)
{
    // The option is filled in by hand because the scroll bar's own function for it is protected.
    // Range, position and page step decide where the style puts the thumb and thus the troughs
    // beside it.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    // The centre of the part is returned, in the bar's own coordinates, as a mouse click on the
    // bar needs it.
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// Whether the caption is drawn whole: the room the style leaves beside a check box's or
// option button's box, or inside a push button's bevel.
bool captionFits(QAbstractButton *button)
{
    // The ampersand marks the access key and is not drawn as a character, so it must not count
    // towards the width.
    QString plain = button->text();
    plain.remove(QLatin1Char('&'));
    const int needed = button->fontMetrics().horizontalAdvance(plain);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A push button is assumed unless one of the casts below matches.
    QStyle::SubElement room = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(button))
        room = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        room = QStyle::SE_RadioButtonContents;
    const QRect contents = button->style()->subElementRect(room, &option, button);
    // Two conditions: the text has to fit into the room, and the room itself must not reach past
    // the widget's right edge, where it would be clipped.
    return contents.width() >= needed && contents.right() < button->width();
}

// The indicator of a check box or option button: a click in the middle of a wide one misses.
void clickBox(QAbstractButton *button)
{
    // Eight pixels from the left edge, at half height, lies on the indicator.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Steps run in order from a 10 ms poll, each once its condition holds, while modal loops
// run; after the limit every modal window is closed so that a fault cannot hang the run.
class Script
{
public:
    // ready is asked again at each poll until it holds, so it has to be cheap and harmless to
    // repeat. act runs once.
    void then(std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back({std::move(ready), std::move(act)});
    }
    // True as soon as the last step has been handed over, which is before its act has run to the
    // end. A test that needs the windows gone has to wait for that as well.
    bool finished() const { return m_next == m_steps.size(); }

    void start(int limitMs = 20000)
    {
        // Both timers are members, so the polling ends when the script is destroyed.
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            // A step may open a nested modal loop: it runs outside this handler, since a
            // timer does not fire again while its own handler runs.
            if (m_next < m_steps.size() && m_steps[m_next].ready())
                QTimer::singleShot(0, m_steps[m_next++].act);
        });
        m_limit.setSingleShot(true);
        // Closing one window can bring the modal window below it to the top, so this goes on until
        // none is left.
        QObject::connect(&m_limit, &QTimer::timeout, [] {
            while (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        // Returns at once. The steps run later, inside whatever event loop the test starts or
        // waits in.
        m_poll.start(10);
        m_limit.start(limitMs);
    }

private:
    struct Step
    {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> m_steps;
    // Index of the step to wait for next. It moves on when a step is handed over, so a slow step
    // is not started twice.
    size_t m_next = 0;
    QTimer m_poll;
    QTimer m_limit;
};

// Gives the modal window that was opened on top of the given one, or null while it is not ready
// for keys. The null lets the call serve directly as the condition of a Script step.
QWidget *activeModalOtherThan(QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != window && modal->isVisible() && modal->isActiveWindow() ? modal
                                                                                     : nullptr;
}

// The message box when it is up and active.
QZMsgBox *messageBox()
{
    // Unlike an ordinary search for a box, one that is visible but not yet active does not count,
    // since keys sent to it could get lost.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QZMsgBox *>(widget);
            box && box->isVisible() && box->isActiveWindow())
            return box;
    return nullptr;
}

// The password boxes of a window, top to bottom.
std::vector<SecretEdit *> passwordBoxes(QWidget *window)
{
    std::vector<SecretEdit *> boxes;
    // Hidden boxes are left out, so the indexes used by the tests match what a user sees.
    for (SecretEdit *box : window->findChildren<SecretEdit *>())
        if (box->isVisible())
            boxes.push_back(box);
    // The search returns boxes in the order of the object tree, which says nothing about their
    // place on screen. Positions are mapped to the window so that boxes with different parents can
    // be compared.
    std::sort(boxes.begin(), boxes.end(), [window](SecretEdit *a, SecretEdit *b) {
        return a->mapTo(window, QPoint()).y() < b->mapTo(window, QPoint()).y();
    });
    return boxes;
}

} // namespace

class OptionsDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

    // The program looks below XDG_CONFIG_HOME, which init() points at the temporary folder, so
    // this is the file it reads and writes.
    QString iniPath() const { return m_root->filePath(QStringLiteral("amorella/CONTROL.INI")); }

    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        // A missing file gives an empty array, the same as an empty file; a test that has to tell
        // them apart checks for the file itself.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the whole file, so it has to come before any WriteSetting() in the same test. Each
    // line passed in needs its own line end. The file is closed, and so written out, when the
    // function returns.
    void writeIni(const QByteArray &lines)
    {
        QDir(m_root->path()).mkpath(QStringLiteral("amorella"));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Screen Saver.Quillmere]\n" + lines);
    }

    // A fresh dialog, loaded from the settings, shown and active.
    std::unique_ptr<OptionsDialog> openDialog()
    {
        auto dialog = std::make_unique<OptionsDialog>();
        dialog->show();
        // Keys and focus checks need an active window. Null is returned if it does not become
        // active, so callers check the pointer first.
        if (!QTest::qWaitForWindowActive(dialog.get()))
            return nullptr;
        return dialog;
    }

private slots:
    void init()
    {
        ResetSharedState();
        ResetMsgBoxState();
        // A new folder for each row: nothing that one row saves can be loaded by the next.
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_root->path().toLocal8Bit());
    }
    void cleanup()
    {
        // The global pointer has to be cleared by the dialog's destructor. Each test owns its
        // dialog in a unique_ptr, which is gone by the time this runs.
        QCOMPARE(frmOptions(), nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        // The folder is deleted last, after the variable no longer points to it.
        m_root.reset();
    }

    void windowDesign()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(frmOptions(), dialog.get());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Options"));
        // The client area. The position check further down uses 336 by 206, which adds 8 and 29
        // pixels for the window's frame.
        QCOMPARE(dialog->size(), QSize(328, 177));
        // Equal limits make the size fixed.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!dialog->windowIcon().isNull());
        QCOMPARE(QFontInfo(dialog->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(dialog->font().pointSizeF(), 8.25);
        // Centred with the window's frame counted, as the message box is.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // pos() is the corner of the frame, so the size with the frame is halved here. On a screen
        // of 1024 by 768 the corner is at 344, 281.
        QCOMPARE(dialog->pos(),
                 QPoint(screen.width() / 2 - 336 / 2, screen.height() / 2 - 206 / 2));
        QVERIFY(dialog->lblLink->isHidden());
        QCOMPARE(dialog->lblLink->text(), QStringLiteral("lblLink"));
        // The check box is the first control in the tab order and has the focus without any key
        // being pressed.
        QCOMPARE(dialog->focusWidget(), dialog->Check_Password);
    }

    // Positions are relative to the container named in each row, so a control in Frame1 or Frame2
    // does not count from the window's corner.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");

        // Shortens the table: the control's name is used both as the row's label and as the name
        // to search for.
        const auto row = [](const char *name, const char *container, QRect geometry,
                            const char *caption) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container)
                                << geometry << QString::fromLatin1(caption);
        };
        row("Frame2", "frmOptions", twips(180, 120, 4575, 2085), "&Options");
        row("Check_Password", "Frame2", twips(150, 390, 1740, 255), "&Password Protected");
        row("Button_Password", "Frame2", twips(195, 720, 1500, 300), "S&et Password...");
        // The scroll bar has no text; its caption column is not compared.
        row("ScrollBar", "Frame2", twips(120, 1605, 1665, 255), "");
        row("Frame1", "Frame2", twips(2160, 135, 2295, 1815), "He/She . . .");
        row("cmdAbout", "frmOptions", twips(180, 2235, 945, 300), "&About...");
        row("cmdVisitSite", "frmOptions", twips(1185, 2235, 945, 300), " &Visit Site...");
        row("cmdOK", "frmOptions", twips(2790, 2235, 945, 300), "OK");
        row("cmdCancel", "frmOptions", twips(3795, 2235, 945, 300), "Cancel");
        // Labels size themselves to their text: only the corner is fixed.
        row("Label_RollRate1", "Frame2", twips(120, 1305, 0, 0), "&Speed:");
        row("Label_RollRate2", "Frame2", twips(900, 1305, 0, 0), "5");
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto dialog = openDialog();
        QVERIFY(dialog);
        // Searches the whole tree below the dialog, so controls inside the frames are found too.
        // The parent is checked separately.
        auto *control = dialog->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), container);
        QVERIFY(control->isVisible());
        // Labels leave early: their width depends on the text and the font, so the size is
        // compared with the size hint and not with the table.
        if (auto *label = qobject_cast<QLabel *>(control)) {
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->size(), label->sizeHint());
            return;
        }
        QCOMPARE(control->geometry(), geometry);
        // A group box is no button and keeps its caption in title(). For the scroll bar neither
        // branch applies, and the geometry is all that is checked.
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            QCOMPARE(button->text(), caption);
            QVERIFY2(captionFits(button), qPrintable(button->text()));
        } else if (auto *frame = qobject_cast<QGroupBox *>(control))
            QCOMPARE(frame->title(), caption);
    }

    void sceneButtons()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        const char *const captions[] = {"&Loves me", "L&oves me not", "&Can't decide"};
        // The buttons stand 480 twips apart: their tops are 360, 840 and 1320 twips, or 24, 56 and
        // 88 pixels. They are reached through the array because they share one object name.
        for (int i = 0; i < 3; ++i) {
            QRadioButton *button = dialog->optionMode[i];
            QCOMPARE(button->parentWidget(), dialog->Frame1);
            QCOMPARE(button->geometry(), twips(240, 360 + 480 * i, 1920, 240));
            QCOMPARE(button->text(), QString::fromLatin1(captions[i]));
            QVERIFY2(captionFits(button), qPrintable(button->text()));
        }
    }

    // Both lists end with the control they began with, which shows that the last Tab wraps round
    // to the start.
    void tabOrder_data()
    {
        QTest::addColumn<bool>("protectedRun");
        QTest::addColumn<QStringList>("order");
        // The disabled "Set Password" button is passed over.
        QTest::newRow("unprotected")
            << false << QStringList{"Check_Password", "ScrollBar", "optionMode", "cmdAbout",
                                    "cmdVisitSite",   "cmdOK",     "cmdCancel",  "Check_Password"};
        QTest::newRow("protected")
            << true << QStringList{"Check_Password", "Button_Password", "ScrollBar",
                                   "optionMode",     "cmdAbout",        "cmdVisitSite",
                                   "cmdOK",          "cmdCancel",       "Check_Password"};
    }
    void tabOrder()
    {
        QFETCH(bool, protectedRun);
        QFETCH(QStringList, order);
        // A stored password turns the check box on, which enables "Set Password" and adds one
        // stop. It has to be stored before the dialog loads.
        if (protectedRun)
            WriteSetting("Password", std::string("secret"));
        auto dialog = openDialog();
        QVERIFY(dialog);
        // The first entry is the focus the dialog starts with, so the loop begins at 1 and presses
        // one Tab fewer than the list has names.
        QStringList seen{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            // Sent to whatever has the focus at that moment, as a real key press would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, order);
    }

    // The scene group is one tab stop that lands on the selected button; the arrows move
    // the selection with the focus and wrap. Keys: Tab, Backtab, Up, Down, Left, Right.
    void sceneGroupByKeyboard_data()
    {
        // The stored scene is selected when the dialog opens. The focus then starts on a control
        // just before or just after the group.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("mode");
        QTest::newRow("Tab lands on the selected scene")
            << 1 << "ScrollBar" << QStringList{"Tab"} << 1;
        // Going backwards from About also has to land on the selected button and not on the last
        // or first one.
        QTest::newRow("Backtab lands on the selected scene")
            << 2 << "cmdAbout" << QStringList{"Backtab"} << 2;
        QTest::newRow("Down selects the next")
            << 1 << "ScrollBar" << QStringList{"Tab", "Down"} << 2;
        QTest::newRow("Down wraps to the first")
            << 2 << "ScrollBar" << QStringList{"Tab", "Down"} << 0;
        QTest::newRow("Up wraps to the last") << 0 << "ScrollBar" << QStringList{"Tab", "Up"} << 2;
        // The selection goes from 0 to 1, to 2 and back to 1.
        QTest::newRow("Left and Right")
            << 0 << "ScrollBar" << QStringList{"Tab", "Right", "Right", "Left"} << 1;
        // Tab enters at scene 0, Down selects 1, and the second Tab leaves the group while the
        // selection stays.
        QTest::newRow("one stop, then on to About")
            << 0 << "ScrollBar" << QStringList{"Tab", "Down", "Tab"} << 1;
    }
    void sceneGroupByKeyboard()
    {
        QFETCH(int, stored);
        QFETCH(QString, from);
        QFETCH(QStringList, keys);
        QFETCH(int, mode);
        writeIni("Amorella.Mode=" + QByteArray::number(stored) + "\n");
        auto dialog = openDialog();
        QVERIFY(dialog);
        dialog->findChild<QWidget *>(from)->setFocus();
        // Maps the names in the rows to key codes; a name missing from this table would be skipped
        // without a word.
        const std::pair<const char *, Qt::Key> named[] = {
            {"Tab", Qt::Key_Tab},   {"Backtab", Qt::Key_Backtab}, {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down}, {"Left", Qt::Key_Left},       {"Right", Qt::Key_Right}};
        for (const QString &key : keys)
            for (const auto &[name, code] : named)
                if (key == QLatin1String(name))
                    QTest::keyClick(QApplication::focusWidget(), code);
        QCOMPARE(dialog->selectedMode(), mode);
        // A Tab at the end of several keys has left the group, so About is expected. A lone Tab
        // has just entered it, so the selected button is.
        QWidget *expected = keys.last() == QLatin1String("Tab") && keys.size() > 1
                                ? static_cast<QWidget *>(dialog->cmdAbout)
                                : dialog->optionMode[size_t(mode)];
        QCOMPARE(QApplication::focusWidget(), expected);
        // What the keys chose is what OK saves.
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        // The line end is part of the search, so that a longer number starting with the same digit
        // does not match.
        QVERIFY2(iniBytes().contains("Amorella.Mode=" + QByteArray::number(mode) + "\n"),
                 iniBytes().constData());
    }

    // After the About box the button that opened it has the focus again: Space opens it
    // once more.
    void focusComesBackAfterTheAboutBox()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        dialog->cmdAbout->setFocus();
        int shown = 0;
        Script script;
        // The same step is queued twice, once for each opening of the box. Return closes the box
        // again.
        for (int i = 0; i < 2; ++i)
            script.then([] { return messageBox(); },
                        [&] {
                            ++shown;
                            QTest::keyClick(messageBox(), Qt::Key_Return);
                        });
        // Started before the key is sent, because the box runs a modal loop in which the script
        // has to be polling already.
        script.start();
        QTest::keyClick(dialog->cmdAbout, Qt::Key_Space);
        // The focus comes back once the dialog is active again, which may take a moment.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->cmdAbout);
        // Goes to the focus widget and not to the button by name. If the focus had not come back,
        // the box would not open a second time and the script would not finish.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(script.finished());
        QCOMPARE(shown, 2);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->cmdAbout);
    }

    // The focused control shows it from the start, and the speed bar shows it at all.
    void focusCueIsDrawn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("Password Protected at start") << "Check_Password";
        QTest::newRow("speed bar") << "ScrollBar";
    }
    void focusCueIsDrawn()
    {
        QFETCH(QString, control);
        auto dialog = openDialog();
        QVERIFY(dialog);
        auto *target = dialog->findChild<QWidget *>(control);
        // The check box has to have the focus on its own; setting it here would hide a dialog that
        // starts without one.
        if (control != QLatin1String("Check_Password"))
            target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // The cue is found by comparison: the same control is drawn with and without the focus,
        // and the two images have to differ. How the cue looks is left to the style.
        const QImage focused = target->grab().toImage();
        dialog->cmdCancel->setFocus();
        // Waits until the focus has really gone, otherwise both images would show the same state.
        QTRY_VERIFY(!target->hasFocus());
        QVERIFY(focused != target->grab().toImage());
    }

    // The dialog starts with scene 1 selected and the box off, so a row that expects another value
    // shows that its key did something, and the other rows show that it did not.
    void accessKeys_data()
    {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("boxOn");
        QTest::newRow("Speed focuses the scroll bar") << QChar('s') << "ScrollBar" << 1 << false;
        QTest::newRow("Password Protected") << QChar('p') << "Check_Password" << 1 << true;
        QTest::newRow("Loves me") << QChar('l') << "optionMode" << 0 << false;
        QTest::newRow("Can't decide") << QChar('c') << "optionMode" << 2 << false;
    }
    void accessKeys()
    {
        QFETCH(QChar, key);
        QFETCH(QString, focus);
        QFETCH(int, mode);
        QFETCH(bool, boxOn);
        writeIni("Amorella.Mode=1\n");
        auto dialog = openDialog();
        QVERIFY(dialog);
        // Moves the focus away from the check box it starts on; the row for p would otherwise pass
        // without the key moving anything.
        dialog->cmdOK->setFocus();
        QTest::keyClick(dialog.get(), key.toLatin1(), Qt::AltModifier);
        // The scene buttons share an object name, so this shows that the group has the focus, and
        // the mode below tells which button.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
        // An access key clicks its button after a short animation.
        QTRY_COMPARE(dialog->selectedMode(), mode);
        QTRY_COMPARE(dialog->Check_Password->isChecked(), boxOn);
        // The password button follows the check box, however the box was switched.
        QCOMPARE(dialog->Button_Password->isEnabled(), boxOn);
        // No access key in these rows may end the dialog.
        QVERIFY(dialog->isVisible());
    }

    // The speed runs from 1 to 100 and the scene from 0 to 2. The defaults are speed 5 and scene
    // 2.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("speed");
        QTest::newRow("nothing stored") << QByteArray() << 2 << 5;
        QTest::newRow("stored values")
            << QByteArray("Amorella.Speed=42\nAmorella.Mode=0\n") << 0 << 42;
        QTest::newRow("limits") << QByteArray("Amorella.Speed=100\nAmorella.Mode=1\n") << 1 << 100;
        QTest::newRow("lowest speed") << QByteArray("Amorella.Speed=1\n") << 2 << 1;
        // A value outside the range gives the default and not the nearest limit: 101 becomes 5,
        // not 100.
        QTest::newRow("out of range")
            << QByteArray("Amorella.Speed=101\nAmorella.Mode=3\n") << 2 << 5;
        QTest::newRow("below range")
            << QByteArray("Amorella.Speed=0\nAmorella.Mode=-1\n") << 2 << 5;
        QTest::newRow("no numbers")
            << QByteArray("Amorella.Speed=abc\nAmorella.Mode=x\n") << 2 << 5;
        // Numbers with a fraction are rounded, and exact halves go to the even neighbour: 6.5
        // becomes 6 and 0.5 becomes 0.
        QTest::newRow("halves to even")
            << QByteArray("Amorella.Speed=6.5\nAmorella.Mode=0.5\n") << 0 << 6;
    }
    void loading()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, mode);
        QFETCH(int, speed);
        // In the first row no file is written at all, so loading also has to cope with a missing
        // file.
        if (!stored.isEmpty())
            writeIni(stored);
        auto dialog = openDialog();
        QVERIFY(dialog);
        // All three buttons are checked, so that exactly one is on.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(dialog->optionMode[i]->isChecked(), i == mode);
        QCOMPARE(dialog->ScrollBar->value(), speed);
        QCOMPARE(dialog->Label_RollRate2->text(), QString::number(speed));
        // No row stores a password, so the box is off and the password button cannot be used.
        QVERIFY(!dialog->Check_Password->isChecked());
        QVERIFY(!dialog->Button_Password->isEnabled());
    }

    void storedPasswordTurnsTheBoxOn()
    {
        // The dialog shows just whether a password exists: the box is on, and the button for
        // changing it can be used.
        WriteSetting("Password", std::string("secret"));
        auto dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->Check_Password->isChecked());
        QVERIFY(dialog->Button_Password->isEnabled());
    }

    void boxEnablesTheButtonAlsoWhenSetByCode()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        // First by a real click, then below by code; both ways have to reach the button.
        clickBox(dialog->Check_Password);
        QVERIFY(dialog->Check_Password->isChecked());
        QVERIFY(dialog->Button_Password->isEnabled());
        // What the password dialog does when the password is removed.
        frmOptions()->Check_Password->setChecked(false);
        QVERIFY(!dialog->Button_Password->isEnabled());
        // Destroying the dialog has to clear the global pointer at once, so that other windows do
        // not use a deleted dialog.
        dialog.reset();
        QCOMPARE(frmOptions(), nullptr);
    }

    // The rows cover the four combinations of a password being stored and the box being toggled.
    // Both ways of pressing OK occur among them.
    void okSaves_data()
    {
        QTest::addColumn<bool>("passwordBefore");
        QTest::addColumn<bool>("toggleBox");
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("box turned off erases the password") << true << true << false;
        QTest::newRow("box turned on without a password keeps it empty") << false << true << true;
        QTest::newRow("box left on keeps the password") << true << false << true;
        QTest::newRow("box left off stores no password") << false << false << false;
    }
    void okSaves()
    {
        QFETCH(bool, passwordBefore);
        QFETCH(bool, toggleBox);
        QFETCH(bool, byEnter);
        // Written before the password, because writeIni() replaces the file.
        writeIni("Amorella.Speed=9\nAmorella.Mode=1\n");
        if (passwordBefore)
            WriteSetting("Password", std::string("secret"));
        // Kept as it stands in the file, so that a rewritten entry is noticed even if the same
        // password would still match it. Without a password this is "none".
        const std::string rawBefore = rawPassword();
        auto dialog = openDialog();
        QVERIFY(dialog);
        if (toggleBox)
            clickBox(dialog->Check_Password);
        // The box starts on exactly when a password is stored, and the click reverses it.
        const bool boxOn = dialog->Check_Password->isChecked();
        clickBox(dialog->optionMode[0]);
        dialog->ScrollBar->setFocus();
        // End moves the speed to 100. Together with scene 0, both values now differ from the
        // stored 9 and 1, so a save that did nothing would be noticed.
        QTest::keyClick(dialog->ScrollBar, Qt::Key_End);
        // Enter on the scroll bar has to press OK although the button does not have the focus.
        if (byEnter)
            QTest::keyClick(dialog->ScrollBar, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        // The dialog is hidden but not deleted, since the test owns it, so its result can still be
        // read.
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));

        const QByteArray ini = iniBytes();
        QVERIFY2(ini.contains("Amorella.Speed=100\n"), ini.constData());
        QVERIFY2(ini.contains("Amorella.Mode=0\n"), ini.constData());
        // With the box on, OK leaves the entry exactly as it was, even when that means missing.
        // With the box off the key has to be there afterwards, with nothing readable as a password
        // behind it.
        if (boxOn)
            QCOMPARE(rawPassword(), rawBefore); // the password dialog alone writes it
        else
            QVERIFY(rawPassword() != "none");
        const std::string verifier = storedPassword();
        // A verifier is left in one case alone: a password was stored and the box stayed on.
        QCOMPARE(verifier.empty(), !(passwordBefore && boxOn));
        // The entry that was kept still has to accept the old password.
        if (!verifier.empty())
            QVERIFY(VerifyPassword(verifier, "secret") == PasswordCheck::Match);
    }

    // "Esc:ScrollBar" means that the key is sent to that control. Entries without a colon end the
    // dialog in another way.
    void endsWithoutSaving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc on the check box") << "Esc:Check_Password";
        QTest::newRow("Esc on the scroll bar") << "Esc:ScrollBar";
        QTest::newRow("Esc on an option button") << "Esc:optionMode";
        QTest::newRow("Esc on the OK button") << "Esc:cmdOK";
        QTest::newRow("Alt+F4 on the check box") << "AltF4:Check_Password";
        QTest::newRow("Alt+F4 on the scroll bar") << "AltF4:ScrollBar";
        QTest::newRow("Cancel clicked") << "Cancel";
        QTest::newRow("Cancel pressed with Space") << "Space:cmdCancel";
        QTest::newRow("closed by the window system") << "Close";
    }
    void endsWithoutSaving()
    {
        QFETCH(QString, how);
        writeIni("Amorella.Speed=9\nAmorella.Mode=1\n");
        WriteSetting("Password", std::string("secret"));
        // Taken after the password has been stored, so the comparison at the end covers the
        // password entry as well.
        const QByteArray before = iniBytes();
        auto dialog = openDialog();
        QVERIFY(dialog);
        // All three settings are changed first. Had the dialog saved, the password would be erased
        // and the scene and speed would differ.
        clickBox(dialog->Check_Password);
        clickBox(dialog->optionMode[0]);
        dialog->ScrollBar->setValue(60);
        const QStringList parts = how.split(QLatin1Char(':'));
        if (parts.size() == 2) {
            // Several scene buttons carry the name optionMode, and the search returns one of them,
            // which is enough here.
            auto *target = dialog->findChild<QWidget *>(parts[1]);
            QVERIFY(target);
            // The focus is set first because a control may use a key itself before the dialog gets
            // to see it.
            target->setFocus();
            if (parts[0] == QLatin1String("AltF4"))
                QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
            else
                QTest::keyClick(target,
                                parts[0] == QLatin1String("Esc") ? Qt::Key_Escape : Qt::Key_Space);
        } else if (how == QLatin1String("Cancel")) {
            QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        } else {
            // The way a window manager closes a window; it has to count as Cancel.
            dialog->close();
        }
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // Byte for byte, so even a rewrite with the same values in another order would fail.
        QCOMPARE(iniBytes(), before);
    }

    void escWithNothingStoredWritesNoFile()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        dialog->ScrollBar->setValue(50);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isHidden());
        // Opening and leaving the dialog must not create the file with default values.
        QVERIFY(!QFile::exists(iniPath()));
    }

    // A page is 32 and a line is 1: from 5 a page leads to 37, and from 80 it would lead to 112
    // and is held at 100. Downwards, 20 less a page is held at 1.
    void scrollBar_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("trough right of the thumb") << 5 << "AddPage" << 37;
        QTest::newRow("trough right, clamped at 100") << 80 << "AddPage" << 100;
        QTest::newRow("trough left of the thumb") << 100 << "SubPage" << 68;
        QTest::newRow("trough left, clamped at 1") << 20 << "SubPage" << 1;
        QTest::newRow("right arrow") << 5 << "AddLine" << 6;
        QTest::newRow("left arrow at the minimum") << 1 << "SubLine" << 1;
        QTest::newRow("Right key raises") << 5 << "Right" << 6;
        QTest::newRow("Left key lowers") << 5 << "Left" << 4;
        QTest::newRow("Up key lowers, like Left") << 5 << "Up" << 4;
        QTest::newRow("Down key raises, like Right") << 5 << "Down" << 6;
        QTest::newRow("Page Down key raises by a page") << 5 << "PageDown" << 37;
        QTest::newRow("Page Up key lowers by a page") << 50 << "PageUp" << 18;
        QTest::newRow("Home key") << 50 << "Home" << 1;
        QTest::newRow("End key") << 50 << "End" << 100;
    }
    void scrollBar()
    {
        QFETCH(int, start);
        QFETCH(QString, input);
        QFETCH(int, expected);
        // The start value comes from the file, so the bar stands where loading put it.
        writeIni("Amorella.Speed=" + QByteArray::number(start) + "\n");
        auto dialog = openDialog();
        QVERIFY(dialog);
        QScrollBar *bar = dialog->ScrollBar;
        QCOMPARE(bar->value(), start);
        // The names in the two tables do not overlap, so each row triggers either one click or one
        // key.
        const std::pair<const char *, QStyle::SubControl> parts[] = {
            {"AddPage", QStyle::SC_ScrollBarAddPage},
            {"SubPage", QStyle::SC_ScrollBarSubPage},
            {"AddLine", QStyle::SC_ScrollBarAddLine},
            {"SubLine", QStyle::SC_ScrollBarSubLine}};
        const std::pair<const char *, Qt::Key> keys[] = {{"Right", Qt::Key_Right},
                                                         {"Left", Qt::Key_Left},
                                                         {"Up", Qt::Key_Up},
                                                         {"Down", Qt::Key_Down},
                                                         {"PageDown", Qt::Key_PageDown},
                                                         {"PageUp", Qt::Key_PageUp},
                                                         {"Home", Qt::Key_Home},
                                                         {"End", Qt::Key_End}};
        // The point is worked out at the moment of the click, because the troughs depend on where
        // the thumb is.
        for (const auto &[name, part] : parts)
            if (input == QLatin1String(name))
                QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPoint(bar, part));
        for (const auto &[name, key] : keys)
            if (input == QLatin1String(name)) {
                bar->setFocus();
                QTest::keyClick(bar, key);
            }
        QCOMPARE(bar->value(), expected);
        QCOMPARE(dialog->Label_RollRate2->text(), QString::number(expected));
        // The number can grow from one digit to three, so the label has to take its new size or
        // the text would be cut off.
        QCOMPARE(dialog->Label_RollRate2->size(), dialog->Label_RollRate2->sizeHint());
    }

    void numberFollowsTheDraggedThumb()
    {
        auto dialog = openDialog();
        QVERIFY(dialog);
        QScrollBar *bar = dialog->ScrollBar;
        const QPoint thumb = scrollBarPoint(bar, QStyle::SC_ScrollBarSlider);
        // Pressed and not released, so the drag stays in progress while the label is checked.
        QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
        // Built by hand so that it says the left button is held down: a move has no button of its
        // own, and the held ones are given separately.
        QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(40, 0)),
                         bar->mapToGlobal(QPointF(thumb + QPoint(40, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        // Still held: the number already shows where the thumb is.
        QVERIFY(bar->isSliderDown());
        // The position under the mouse, taken before the release. The bar started at the default
        // of 5, so a value above 30 shows that the drag really moved it.
        const int dragged = bar->sliderPosition();
        QVERIFY2(dragged > 30, qPrintable(QString::number(dragged)));
        QCOMPARE(dialog->Label_RollRate2->text(), QString::number(dragged));
        // Released at the point the thumb was dragged to, so the final value has to equal the one
        // already shown.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(40, 0));
        QCOMPARE(bar->value(), dragged);
    }

    // The login password protects the runs: the box shows it, ticked and greyed, and
    // nothing else of the window moves or changes; the stored password stays as it was.
    void loginPasswordIsShownNotChanged_data()
    {
        QTest::addColumn<bool>("passwordStored");
        QTest::newRow("a password stored") << true;
        QTest::newRow("none stored") << false;
    }
    void loginPasswordIsShownNotChanged()
    {
        QFETCH(bool, passwordStored);
        writeIni("Amorella.Speed=9\n");
        if (passwordStored)
            QVERIFY(WriteSetting("Password", std::string("secret")));
        const auto look = [this] {
            auto dialog = openDialog();
            dialog->ScrollBar->setFocus();
            QTest::qWait(50);
            return std::pair(dialog->grab().toImage(), std::move(dialog));
        };
        auto [before, plain] = look();
        const QRect box(plain->Check_Password->mapTo(plain.get(), QPoint()),
                        plain->Check_Password->size());
        const QRect button(plain->Button_Password->mapTo(plain.get(), QPoint()),
                           plain->Button_Password->size());
        plain.reset();

        writeIni("Amorella.Speed=9\nAmorella.UseLoginPassword=1\n");
        if (passwordStored)
            QVERIFY(WriteSetting("Password", std::string("secret")));
        const std::string rawBefore = rawPassword();
        auto [after, dialog] = look();
        QVERIFY(dialog->Check_Password->isChecked());
        QVERIFY(!dialog->Check_Password->isEnabled());
        QVERIFY(!dialog->Button_Password->isEnabled());
        QCOMPARE(dialog->Check_Password->text(), QStringLiteral("&Password Protected"));
        QCOMPARE(dialog->Check_Password->geometry(), twips(150, 390, 1740, 255));
        QCOMPARE(dialog->Button_Password->geometry(), twips(195, 720, 1500, 300));
        QVERIFY(dialog->Check_Password->toolTip().contains(QStringLiteral("UseLoginPassword")));
        QCOMPARE(after.size(), before.size());
        int changedInBox = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (after.pixel(x, y) == before.pixel(x, y))
                    continue;
                if (box.contains(x, y))
                    ++changedInBox;
                // A stored password enables the button when the key is off.
                else if (!(passwordStored && button.contains(x, y)))
                    QFAIL(qPrintable(QStringLiteral("changed at %1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY2(changedInBox > 20, "the box does not show that it is on and greyed");

        // Neither a click, nor its access key, nor OK changes what protects the runs.
        clickBox(dialog->Check_Password);
        QTest::keyClick(dialog.get(), Qt::Key_P, Qt::AltModifier);
        QVERIFY(dialog->Check_Password->isChecked());
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(dialog->isHidden());
        QCOMPARE(rawPassword(), rawBefore);
        QVERIFY(iniBytes().contains("Amorella.UseLoginPassword=1\n"));
        QCOMPARE(storedPassword().empty(), !passwordStored);
    }

    void passwordSetThereSurvivesCancel()
    {
        writeIni("Amorella.Speed=9\nAmorella.Mode=1\n");
        auto dialog = openDialog();
        QVERIFY(dialog);
        // These three changes belong to the options dialog and have to be lost on Cancel, unlike
        // the password set below.
        clickBox(dialog->Check_Password);
        clickBox(dialog->optionMode[0]);
        dialog->ScrollBar->setValue(70);

        QString confirmation;
        Script script;
        QWidget *passwordDialog = nullptr;
        // The assignment is intended: the condition also stores the window it found, and the step
        // that follows uses it.
        script.then([&] { return (passwordDialog = activeModalOtherThan(dialog.get())); },
                    [&] {
                        const auto boxes = passwordBoxes(passwordDialog);
                        // All three boxes are visible although no password is stored yet. The
                        // first stays empty, and the new password goes into the other two.
                        QCOMPARE(boxes.size(), size_t(3));
                        QTest::keyClicks(boxes[1], QStringLiteral("Kiss"));
                        QTest::keyClicks(boxes[2], QStringLiteral("Kiss"));
                        QTest::keyClick(boxes[2], Qt::Key_Return);
                    });
        // The confirmation box is the second modal window to appear; the first step's Return
        // brings it up.
        script.then([] { return messageBox(); },
                    [&] {
                        QZMsgBox *box = messageBox();
                        // The lines are joined without a separator because they keep the blanks at
                        // which they were wrapped.
                        confirmation = box->messageLabel()->lines().join(QString());
                        QTest::keyClick(box, Qt::Key_Return);
                    });
        script.start();
        // The script is already polling, since the password dialog runs its own loop and the two
        // steps have to act inside it.
        QTest::mouseClick(dialog->Button_Password, Qt::LeftButton);
        QTRY_VERIFY(script.finished());
        // finished() turns true when the last step is handed over, so this also waits until the
        // windows have closed.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(confirmation, QStringLiteral("The password has been changed."));
        QVERIFY(dialog->Check_Password->isChecked());

        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        QVERIFY(dialog->isHidden());
        const QByteArray ini = iniBytes();
        // Speed and scene are the stored ones again, not the 70 and the first scene chosen above.
        QVERIFY2(ini.contains("Amorella.Speed=9\n"), ini.constData());
        QVERIFY2(ini.contains("Amorella.Mode=1\n"), ini.constData());
        // The password dialog wrote its entry itself, so Cancel in the options dialog does not
        // take it back.
        QVERIFY(VerifyPassword(storedPassword(), "Kiss") == PasswordCheck::Match);
    }
};

int main(int argc, char **argv)
{
    // A private runtime folder, so that Qt does not warn on every start.
    QTemporaryDir runtime;
    // Has to come before the QApplication, and the folder has to outlive it; locals are destroyed
    // in reverse order, which sees to that.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    OptionsDialogTest test;
    // Returns the number of failed tests as the exit code. The arguments are passed on, so single
    // tests can be named on the command line.
    return QTest::qExec(&test, argc, argv);
}

#include "OptionsDialogTest.moc"
