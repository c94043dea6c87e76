#include "options/OptionsDialog.h"

#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "msgbox/MsgBoxLayout.h"
#include "password/PasswordDialog.h"
#include "platform/base/Numbers.h"
#include "platform/dialogkit/DialogKeys.h"
#include "platform/dialogkit/OptionGroup.h"
#include "platform/dialogkit/ProgramIcon.h"
#include "platform/dialogkit/Twips.h"
#include "settings/Settings.h"
#include "weblink/WebLink.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <string>

namespace amorella {

namespace {

// Client area in twips, without the window frame. At 15 twips to a pixel it comes to 328 by 177
// pixels.
constexpr int ClientWidth = 4920;
constexpr int ClientHeight = 2655;

// Set by the constructor; a QPointer goes back to null by itself when the dialog is destroyed, so
// no code has to clear it.
QPointer<OptionsDialog> openDialog;

// A stored 1.5 passes the range test as it is; the control takes it rounded.
int SettingNumber(const SettingValue &value, int fallback)
{
    // get_if gives null when the setting holds another type, such as text; the fallback is used
    // then.
    if (const double *number = std::get_if<double>(&value))
        return RoundToInt16(*number);
    return fallback;
}

// The keys as on a horizontal scroll bar of the old system: Up and Page Up lower the
// value like Left, Down and Page Down raise it like Right; Qt's horizontal default has
// the vertical keys the other way round.
class SpeedScrollBar : public QScrollBar
{
public:
    explicit SpeedScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The handled keys return without calling the base class, which would otherwise step a
        // second time. triggerAction keeps the value inside the range and emits valueChanged, so
        // the number beside the bar follows.
        switch (event->key()) {
        case Qt::Key_Up:
            triggerAction(SliderSingleStepSub);
            return;
        case Qt::Key_Down:
            triggerAction(SliderSingleStepAdd);
            return;
        case Qt::Key_PageUp:
            triggerAction(SliderPageStepSub);
            return;
        case Qt::Key_PageDown:
            triggerAction(SliderPageStepAdd);
            return;
        default:
            QScrollBar::keyPressEvent(event);
        }
    }

    // The style draws no focus cue on a scroll bar: a dotted frame inside the thumb
    // shows where the keys go.
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first; the cue drawn before it would be covered.
        QScrollBar::paintEvent(event);
        if (!hasFocus())
            return;
        // The option must carry the bar's current range and position, because the style works out
        // the thumb's rectangle from them.
        QStyleOptionSlider bar;
        initStyleOption(&bar);
        QStyleOptionFocusRect cue;
        cue.initFrom(this);
        cue.rect =
            style()
                ->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider, this)
                .adjusted(2, 2, -2, -2);
        cue.backgroundColor = palette().color(QPalette::Button);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &cue, &painter, this);
    }
};

// The old system's check box and option button: a 13-pixel box with 4 pixels before the
// caption, so that "Password Protected" fits the designed width.
class ClassicButtonStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // Width and height are both answered here, for check boxes and option buttons alike, so
        // the box stays square; other metrics come from the underlying style.
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// Frames with the caption on the top line, as the old system drew them.
constexpr const char *FrameStyleSheet =
    "QGroupBox { border: 1px solid palette(mid); margin-top: 6px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 1px; }";

// Returns the control with its own type, so that creating, naming and placing it fit in one
// assignment. The geometry is relative to the control's parent, which must already be given to its
// constructor.
template <typename Control>
Control *Place(Control *control, const char *name, const QRect &geometry)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

} // namespace

OptionsDialog::OptionsDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    openDialog = this;
    // A removed password unticks the box of the open options window.
    SetPasswordRemovedHook([] {
        if (OptionsDialog *options = frmOptions())
            options->Check_Password->setChecked(false);
    });
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(MsgBoxFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setFixedSize(TwipsToPixels(ClientWidth), TwipsToPixels(ClientHeight));

    Frame2 = Place(new QGroupBox(QStringLiteral("&Options"), this), "Frame2",
                   TwipsRect(180, 120, 4575, 2085));
    Check_Password = Place(new QCheckBox(QStringLiteral("&Password Protected"), Frame2),
                           "Check_Password", TwipsRect(150, 390, 1740, 255));
    Button_Password = Place(new QPushButton(QStringLiteral("S&et Password..."), Frame2),
                            "Button_Password", TwipsRect(195, 720, 1500, 300));
    Button_Password->setEnabled(false);
    Label_RollRate1 = Place(new QLabel(QStringLiteral("&Speed:"), Frame2), "Label_RollRate1",
                            TwipsRect(120, 1305, 510, 195));
    Label_RollRate2 = Place(new QLabel(QStringLiteral("5"), Frame2), "Label_RollRate2",
                            TwipsRect(900, 1305, 90, 195));
    ScrollBar = Place(new SpeedScrollBar(Frame2), "ScrollBar", TwipsRect(120, 1605, 1665, 255));
    ScrollBar->setRange(1, 100);
    ScrollBar->setValue(5);
    ScrollBar->setPageStep(32);
    ScrollBar->setSingleStep(1);
    // Qt's horizontal default turns the arrow keys round.
    ScrollBar->setInvertedControls(false);
    ScrollBar->setFocusPolicy(Qt::StrongFocus);
    Label_RollRate1->setBuddy(ScrollBar);
    for (QLabel *label : {Label_RollRate1, Label_RollRate2})
        label->adjustSize();

    Frame1 = Place(new QGroupBox(QStringLiteral("He/She . . ."), Frame2), "Frame1",
                   TwipsRect(2160, 135, 2295, 1815));
    const char *const modeCaptions[] = {"&Loves me", "L&oves me not", "&Can't decide"};
    for (int i = 0; i < 3; ++i) {
        optionMode[i] = Place(new QRadioButton(QString::fromLatin1(modeCaptions[i]), Frame1),
                              "optionMode", TwipsRect(240, 360 + 480 * i, 1920, 240));
        optionMode[i]->setProperty("Index", i);
    }
    optionMode[2]->setChecked(true);
    new OptionGroup({optionMode.begin(), optionMode.end()}, Frame1);

    cmdAbout = Place(new QPushButton(QStringLiteral("&About..."), this), "cmdAbout",
                     TwipsRect(180, 2235, 945, 300));
    cmdVisitSite = Place(new QPushButton(QStringLiteral(" &Visit Site..."), this), "cmdVisitSite",
                         TwipsRect(1185, 2235, 945, 300));
    cmdOK = Place(new QPushButton(QStringLiteral("OK"), this), "cmdOK",
                  TwipsRect(2790, 2235, 945, 300));
    cmdOK->setDefault(true);
    cmdCancel = Place(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel",
                      TwipsRect(3795, 2235, 945, 300));
    lblLink = Place(new QLabel(QStringLiteral("lblLink"), this), "lblLink",
                    TwipsRect(2250, 2280, 450, 195));
    lblLink->setProperty("LinkTopic", QStringLiteral("NETSCAPE|WWW_OpenURL"));
    lblLink->hide();

    // Made after every control, so that it is destroyed after them.
    auto *buttonStyle = new ClassicButtonStyle;
    buttonStyle->setParent(this);
    Check_Password->setStyle(buttonStyle);
    for (QRadioButton *button : optionMode)
        button->setStyle(buttonStyle);
    Frame2->setStyleSheet(QLatin1String(FrameStyleSheet));

    QWidget *const tabOrder[] = {Check_Password, Button_Password, ScrollBar, optionMode[0],
                                 optionMode[1],  optionMode[2],   cmdAbout,  cmdVisitSite,
                                 cmdOK,          cmdCancel};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Check_Password, &QCheckBox::toggled, Button_Password, &QPushButton::setEnabled);
    connect(Button_Password, &QPushButton::clicked, this, [this] { ShowPasswordDialog(this); });
    // With tracking on, the value follows the thumb while it is dragged.
    connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        Label_RollRate2->setText(QString::number(value));
        Label_RollRate2->adjustSize();
    });
    connect(cmdAbout, &QPushButton::clicked, this, [this] { ShowAboutBox(this); });
    connect(cmdVisitSite, &QPushButton::clicked, this, [this] { OpenWebSite(this); });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    load();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::keyPressEvent(QKeyEvent *event)
{
    // The system menu's Close, also where no window manager turns Alt+F4 into it.
    if (IsCloseKey(event)) {
        // Ends the dialog as Cancel does, without saving; the base class does not see the key.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

int OptionsDialog::selectedMode() const
{
    for (int i = 0; i < 3; ++i)
        if (optionMode[i]->isChecked())
            return i;
    // With no button checked, the answer is the same mode that load() falls back to.
    return 2;
}

void OptionsDialog::load()
{
    centreOnScreen();
    const SettingValue password = ReadSetting("Password", SettingType::Text, 0, 0, std::string());
    if (const std::string *text = std::get_if<std::string>(&password); text && !text->empty())
        Check_Password->setChecked(true);
    if (UseLoginPassword()) {
        // The login password protects every run: shown, not to be changed here. The stored
        // password stays as it is (the box is on, so saving leaves it).
        Check_Password->setChecked(true);
        Check_Password->setEnabled(false);
        Button_Password->setEnabled(false);
        Check_Password->setToolTip(
            QStringLiteral("The login password protects the saver (%1.%2 in %3).")
                .arg(QString::fromStdString(SaverName()), QLatin1String(LoginPasswordKey),
                     QLatin1String(SettingsFile)));
    }
    ScrollBar->setValue(SettingNumber(ReadSetting("Speed", SettingType::Int16, 1, 100, 5.0), 5));
    const int mode = SettingNumber(ReadSetting("Mode", SettingType::Int16, 0, 2, 2.0), 2);
    optionMode[mode >= 0 && mode <= 2 ? mode : 2]->setChecked(true);
    setWindowIcon(ProgramIconSet());
    KeepFocusCues(this);
    Check_Password->setFocus();
}

bool OptionsDialog::save()
{
    // One replace of the file, so that a crash or another writer cannot leave half of it.
    SettingList settings;
    if (!Check_Password->isChecked())
        settings.emplace_back("Password", std::string());
    settings.emplace_back("Speed", static_cast<double>(ScrollBar->value()));
    settings.emplace_back("Mode", static_cast<double>(selectedMode()));
    WriteFailure failure = WriteFailure::NotSaved;
    if (WriteSettings(settings, &failure))
        return true;
    // Closing would lose the choices without a word; open, the user can cancel.
    ShowMessageBox(QString::fromStdString(NotSavedMessage("settings", failure)),
                   MB_ICONHAND | MB_OK, QStringLiteral("Settings Not Saved"), 0);
    return false;
}

void OptionsDialog::centreOnScreen()
{
    // With no screen there is nothing to centre on, and the window keeps its default position.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // move() places a top-level window by its outer frame, so the frame is added to the client
    // size. On a screen 1920 pixels wide starting at x = 0, an outer width of 334 gives 960 - 167
    // = 793.
    const int width = TwipsToPixels(ClientWidth + FrameWidthTwips);
    const int height = TwipsToPixels(ClientHeight + FrameHeightTwips);
    move(area.x() + area.width() / 2 - width / 2, area.y() + area.height() / 2 - height / 2);
}

// Null while no options dialog exists, so callers must check the result.
OptionsDialog *frmOptions()
{
    return openDialog.data();
}

void ShowOptionsDialog()
{
    // exec() returns once the dialog is accepted or rejected. Its result is not needed, because
    // save() has already written the settings by then; leaving the function destroys the dialog
    // and its controls.
    OptionsDialog dialog;
    dialog.exec();
}

} // namespace amorella
