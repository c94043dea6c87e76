/*
 * Builds a fixed-size dialog, measures its text to lay it out in twips, and runs it until a button
 * or a close ends it. One of the two prepare calls must come before run(): it sets the picture,
 * field and buttons first, then the message, the button row and the position, each of which needs
 * the sizes the step before left. Clicks, hot keys, Esc and the time-out meet in buttonClicked(),
 * which sets the result and calls unloadBox(); a close goes there directly and leaves -1. Focus
 * changes and typing start the time-out again.
 */
#include "msgbox/QZMsgBox.h"

#include "core/SharedState.h"
#include "msgbox/MsgBox.h"
#include "msgbox/MsgBoxLayout.h"
#include "platform/dialogkit/DialogKeys.h"
#include "platform/dialogkit/Twips.h"
#include "platform/lock/RunLock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <cmath>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitMsgBoxPictures()
{
    Q_INIT_RESOURCE(amorella_pictures);
}

namespace amorella {

namespace {

constexpr int DesignClientWidth = 2880;
constexpr int DesignClientHeight = 1620;
constexpr int MessageLeft = 1020;
constexpr int MessageTop = 360;
constexpr int PictureLeft = 270;
constexpr int PictureTop = 240;
constexpr int PictureSize = 480;
constexpr int FieldLeft = 915;
constexpr int FieldTop = 675;
constexpr int FieldWidth = 1920;
constexpr int FieldHeight = 330;
constexpr int ButtonLeft = 900;
constexpr int ButtonTop = 1050;
constexpr int ButtonWidth = 870;
constexpr int ButtonHeight = 420;
constexpr int ButtonGap = 270;
constexpr int PictureValues[] = {16, 32, 48, 64, 80};
const QColor Background(0xC0, 0xC0, 0xC0);

// The wrap width comes from this text: two blanks in the middle, one at the end.
const QString MeasureText =
    QStringLiteral("dllklfj lllljs kdfajsdf ljkas e e e e e e  e e e e e i i ");
const QString InputMeasureText =
    QStringLiteral("dllklfj lllljs kdfajsdf ljkas e e e e e e  e e e e e i ");

// The picture drawn over the window background through its mask.
QPixmap LoadPicture(int value)
{
    InitMsgBoxPictures();
    const QImage colour(QStringLiteral(":/amorella/msgbox/%1.bmp").arg(value));
    const QImage mask(QStringLiteral(":/amorella/msgbox/mask%1.bmp").arg(value));
    // A null pixmap tells setPicture() to leave the label hidden; a missing mask ends here too,
    // since its size is empty.
    if (colour.isNull() || mask.size() != colour.size())
        return {};
    // The format needs an alpha channel: writing 0 makes a pixel transparent. A white mask pixel
    // (255) clears the picture there, a black one (0) keeps it.
    QImage picture = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(mask.pixel(x, y)) > 127)
                picture.setPixel(x, y, 0);
    return QPixmap::fromImage(picture);
}

// A masked field shows this character in place of each one typed.
class PasswordCharStyle : public QProxyStyle
{
public:
    explicit PasswordCharStyle(QChar character) : m_character(character) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_character.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_character;
};

// Captions are matched exactly, with case and "&", wherever the button stands. Others give their
// position: "Red" and "Blue" return 1 and 2, the same numbers as IDOK and IDCANCEL.
int16_t CodeForCaption(const QString &caption, int index)
{
    static const std::pair<const char *, int16_t> codes[] = {
        {"OK", IDOK},          {"Cancel", IDCANCEL}, {"&Abort", IDABORT}, {"&Retry", IDRETRY},
        {"&Ignore", IDIGNORE}, {"&Yes", IDYES},      {"&No", IDNO}};
    for (const auto &[text, code] : codes)
        if (caption == QLatin1String(text))
            return code;
    return int16_t(index + 1);
}

// Only a leading "&" is skipped: "&Yes" gives Y and "Cancel" gives C. A lone "&" or an empty
// caption gives a null character, which eventFilter() passes over.
QChar HotKey(const QString &caption)
{
    if (caption.startsWith(QLatin1Char('&')))
        return caption.size() > 1 ? caption[1] : QChar();
    return caption.isEmpty() ? QChar() : caption[0];
}

} // namespace

void MessageLabel::setLines(const QStringList &lines, int lineHeightPixels)
{
    m_lines = lines;
    m_lineHeight = lineHeightPixels;
    update();
}

void MessageLabel::paintEvent(QPaintEvent *)
{
    // Each line at a multiple of LineHeight, exactly where the layout counted it.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int ascent = fontMetrics().ascent();
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        painter.drawText(0, int(i) * m_lineHeight + ascent, m_lines[i]);
}

QZMsgBox::QZMsgBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("QZMsgBox"));
    setWindowTitle(QStringLiteral("Information"));
    const QFont font = MsgBoxFont();
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Background);
    pal.setColor(QPalette::Button, Background);
    setPalette(pal);
    setAutoFillBackground(true);

    Label_Message = new MessageLabel(this);
    Label_Message->setObjectName(QStringLiteral("Label_Message"));
    Label_Message->setTextFormat(Qt::PlainText);
    Label_Message->setGeometry(TwipsRect(MessageLeft, MessageTop, 0, 0));

    for (int value : PictureValues) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image_Icon%1").arg(value));
        image->setGeometry(TwipsRect(PictureLeft, PictureTop, PictureSize, PictureSize));
        image->hide();
        Image_Icon[value] = image;
    }

    Text_Input0 = new QLineEdit(this);
    Text_Input0->setObjectName(QStringLiteral("Text_Input0"));
    Text_Input1 = new QPlainTextEdit(this);
    Text_Input1->setObjectName(QStringLiteral("Text_Input1"));
    Text_Input1->setTabChangesFocus(true);
    for (QWidget *field :
         {static_cast<QWidget *>(Text_Input0), static_cast<QWidget *>(Text_Input1)}) {
        field->setGeometry(TwipsRect(FieldLeft, FieldTop, FieldWidth, FieldHeight));
        field->hide();
        // inputField() takes the enabled field as the one in use, so both start disabled.
        field->setEnabled(false);
        field->installEventFilter(this);
    }
    Text_Input1->viewport()->installEventFilter(this);

    auto *first = new QPushButton(QStringLiteral("OK"), this);
    first->setObjectName(QStringLiteral("Button_Control0"));
    first->setGeometry(TwipsRect(ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight));
    first->setDefault(true);
    first->installEventFilter(this);
    connect(first, &QPushButton::clicked, this, [this] { buttonClicked(0); });
    Button_Control.push_back(first);
    m_captions.push_back(first->text());
    // A lone "OK" answers Esc as well; AddButton() can clear this or move it to another button.
    m_escIndex = 0;

    Timer_MsgBox = MakeMsgBoxTimer([this] { timerFired(); });
    Timer_MsgBox->setInterval(15000);
    m_blinkTimer = MakeMsgBoxTimer([this] { blinkStep(); });
    m_blinkTimer->setInterval(200);

    // Load: the line height in this window's font.
    m_lineHeight = TextHeightTwips(QFontMetrics(font));
    resizeTwips(DesignClientWidth + FrameWidthTwips, DesignClientHeight + FrameHeightTwips);
}

QZMsgBox::~QZMsgBox() = default;

// The sizes include the frame, while setFixedSize() wants the client area alone. The twips are
// kept so that later steps compute from exact values and not from a size rounded to pixels.
void QZMsgBox::resizeTwips(int width, int height)
{
    m_windowWidth = width;
    m_windowHeight = height;
    setFixedSize(TwipsToPixels(width - FrameWidthTwips), TwipsToPixels(height - FrameHeightTwips));
}

// Sets the caption of a slot, making the slots up to it when the row is too short. New buttons
// share the first one's place until setMessage() and placeButtons() move them, so buttons must be
// added before those run.
void QZMsgBox::AddButton(int button, const QString &caption, bool isEscButton)
{
    if (button < 0)
        return;
    while (int(Button_Control.size()) <= button) {
        const int index = int(Button_Control.size());
        QPushButton *model = Button_Control.front();
        auto *copy = new QPushButton(this);
        copy->setObjectName(QStringLiteral("Button_Control%1").arg(index));
        copy->setGeometry(model->geometry());
        copy->setFont(model->font());
        copy->setPalette(model->palette());
        copy->hide();
        copy->installEventFilter(this);
        connect(copy, &QPushButton::clicked, this, [this, index] { buttonClicked(index); });
        Button_Control.push_back(copy);
        m_captions.emplace_back();
    }
    QPushButton *target = Button_Control[size_t(button)];
    target->setText(caption);
    m_captions[size_t(button)] = caption;
    // A "Cancel" takes the Esc part even unmarked, as in MB_RETRYCANCEL. A slot that had it and
    // gets another caption loses it, so "&Yes" and "&No" leave Esc without a button.
    if (isEscButton || caption == QLatin1String("Cancel") || caption == QLatin1String("&Cancel"))
        m_escIndex = button;
    else if (m_escIndex == button)
        m_escIndex = -1;
    target->show();
}

QString QZMsgBox::caption(int button) const
{
    if (button < 0 || button >= int(m_captions.size()))
        return {};
    return m_captions[size_t(button)];
}

int QZMsgBox::pictureShown() const
{
    for (int value : PictureValues)
        if (!Image_Icon.at(value)->isHidden())
            return value;
    return 0;
}

QWidget *QZMsgBox::inputField() const
{
    if (Text_Input0->isEnabled())
        return Text_Input0;
    if (Text_Input1->isEnabled())
        return Text_Input1;
    return nullptr;
}

// The owner's icon borrows the keypad's label, so pictureShown() reports it as 80. Without an
// owner or an icon no picture is shown, and setMessage() places none.
void QZMsgBox::setPicture(int value)
{
    QLabel *image = Image_Icon[value == MB_ICONOWNER ? int(MB_ICONKEYPAD) : value];
    QPixmap picture;
    if (value == MB_ICONOWNER) {
        if (m_owner)
            picture = m_owner->windowIcon().pixmap(TwipsToPixels(PictureSize));
    } else {
        picture = LoadPicture(value);
    }
    if (picture.isNull())
        return;
    image->setPixmap(picture);
    image->show();
}

void QZMsgBox::setDefaultButton(int index)
{
    if (index < 0 || index >= int(Button_Control.size()))
        return;
    m_defaultIndex = index;
    for (size_t i = 0; i < Button_Control.size(); ++i)
        Button_Control[i]->setDefault(int(i) == index);
}

void QZMsgBox::takeOwner()
{
    m_owner = MsgBoxShared().MsgBoxOwner;
    // Disabling the owner takes the focus from its control: it goes back there afterwards.
    QWidget *focus = QApplication::focusWidget();
    m_ownerFocus = focus && m_owner && focus->window() == m_owner ? focus : nullptr;
}

// Takes the style apart group by group, subtracting what it has used, until the switch sees the
// buttons alone. 308 is 256 + 48 + 4: picture 48, second button as default, then MB_YESNO.
void QZMsgBox::prepareMessageBox(const QString &message, int style, const QString &title,
                                 int timeoutSeconds)
{
    takeOwner();
    // An interval of 0 means no time-out, here for zero or a negative value; 90 s becomes 65 s.
    Timer_MsgBox->setInterval(std::clamp(timeoutSeconds, 0, 65) * 1000);

    // The larger values come first because some contain the smaller ones' bits: 48 is 32 + 16, so
    // a test for 16 first would show the wrong picture.
    for (int value : {96, 80, 64, 48, 32, 16}) {
        if ((style & value) == value) {
            setPicture(value);
            style -= value;
            // No caller combines the owner's icon with other buttons.
            if (value == MB_ICONOWNER)
                style = 0;
            break;
        }
    }

    int wantedDefault = 0;
    if (style & MB_DEFBUTTON3) {
        wantedDefault = 2;
        style -= MB_DEFBUTTON3;
    } else if (style & MB_DEFBUTTON2) {
        wantedDefault = 1;
        style -= MB_DEFBUTTON2;
    }

    QString caption = title;
    switch (style) {
    case MB_OK:
        break;
    case MB_OKCANCEL:
        AddButton(1, QStringLiteral("Cancel"), true);
        break;
    case MB_ABORTRETRYIGNORE:
        AddButton(0, QStringLiteral("&Abort"), false);
        AddButton(1, QStringLiteral("&Retry"), false);
        AddButton(2, QStringLiteral("&Ignore"), false);
        break;
    case MB_YESNOCANCEL:
        AddButton(0, QStringLiteral("&Yes"), false);
        AddButton(1, QStringLiteral("&No"), false);
        AddButton(2, QStringLiteral("Cancel"), true);
        break;
    case MB_YESNO:
        AddButton(0, QStringLiteral("&Yes"), false);
        AddButton(1, QStringLiteral("&No"), false);
        break;
    case MB_RETRYCANCEL:
        AddButton(0, QStringLiteral("&Retry"), false);
        AddButton(1, QStringLiteral("Cancel"), false);
        break;
    case MB_CUSTOM: {
        // "Red, Blue" gives the buttons "Red" and "Blue"; an empty title still gives one, with an
        // empty caption.
        const QStringList captions = (title + QLatin1Char(',')).split(QLatin1Char(','));
        // The split leaves an empty piece after the appended comma: it is no button.
        for (qsizetype i = 0; i + 1 < captions.size(); ++i)
            AddButton(int(i), captions[i].trimmed(), false);
        caption.clear();
        break;
    }
    default:
        break;
    }

    setWindowTitle(caption.isEmpty() ? QString::fromStdString(Shared().AppTitle) : caption);

    QString text = message;
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    m_wrapWidth = TextWidthTwips(QFontMetrics(font()), MeasureText);
    setMessage(text);
    placeButtons();
    centreOnScreen();

    if (wantedDefault < int(Button_Control.size()))
        setDefaultButton(wantedDefault);
}

void QZMsgBox::prepareInputBox(const QString &prompt, const QString &title,
                               const QString &defaultText, const QString &passwordChar,
                               const QString &allowedChars, int maxLength, int timeoutSeconds)
{
    takeOwner();
    Timer_MsgBox->setInterval(std::clamp(timeoutSeconds, 0, 65) * 1000);
    setPicture(MB_ICONKEYPAD);

    // 0 sets no limit and a negative length counts as 0. Up to 50 the single-line field is used.
    // The chosen field is enabled before setMessage() runs, which sizes the enabled one.
    m_maxLength = std::max(maxLength, 0);
    if (m_maxLength > 50) {
        Text_Input1->setEnabled(true);
        Text_Input1->show();
        Text_Input1->setPlainText(defaultText);
        Text_Input1->selectAll();
    } else {
        Text_Input0->setEnabled(true);
        Text_Input0->show();
        // The limit comes before the text, so that a longer default text is cut to it.
        if (m_maxLength > 0)
            Text_Input0->setMaxLength(m_maxLength);
        Text_Input0->setText(defaultText);
        Text_Input0->setSelection(0, int(defaultText.size()));
        if (!passwordChar.isEmpty()) {
            // setStyle() does not take ownership, so the box has to hold the style itself. Only
            // the first character of passwordChar counts.
            m_passwordStyle = std::make_unique<PasswordCharStyle>(passwordChar[0]);
            Text_Input0->setStyle(m_passwordStyle.get());
            Text_Input0->setEchoMode(QLineEdit::Password);
        }
    }
    MsgBoxShared().MsgBoxAllowedChars = allowedChars.toLower();

    setWindowTitle(title.isEmpty() ? QString::fromStdString(Shared().AppTitle) : title);
    AddButton(0, QStringLiteral("OK"), false);
    AddButton(1, QStringLiteral("Cancel"), true);
    setDefaultButton(0);
    MsgBoxShared().MsgBoxInputText.clear();

    QString text = prompt;
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    m_wrapWidth = 2 * TextWidthTwips(QFontMetrics(font()), InputMeasureText);
    setMessage(text);
    placeButtons();
    centreOnScreen();
}

// Stacks text, field and buttons from the top down; y is the top of the next part. With a line
// height of 195, one line starts at 195 + 97 = 292 and puts the buttons at 292 + 195 + 330 = 817;
// two lines start at 195 and put them at 915. An odd number of lines starts half a line lower.
void QZMsgBox::setMessage(const QString &text)
{
    const QFontMetrics metrics(font());
    const QStringList lines = WrapText(text, metrics, m_wrapWidth);
    const int n = int(lines.size());
    int maxw = 0;
    for (const QString &line : lines)
        maxw = std::max(maxw, LineWidthTwips(metrics, line));
    Layout &l = m_layout;
    l.lineCount = n;
    l.maxWidth = maxw;
    l.textHeight = n * m_lineHeight;
    l.textTop = m_lineHeight + (n % 2) * m_lineHeight / 2;
    Label_Message->setGeometry(TwipsRect(MessageLeft, l.textTop, maxw, l.textHeight));
    Label_Message->setText(text);
    Label_Message->setLines(lines, TwipsToPixels(m_lineHeight));

    int width = std::max(m_windowWidth, maxw + 1455);
    int y = l.textTop + l.textHeight + 330;

    if (QWidget *field = inputField()) {
        const QFontMetrics fieldMetrics(field->font());
        int fieldWidth = maxw;
        int fieldHeight = FieldHeight;
        // One "M" more than the limit: 10 characters get the width of 11. Without a limit the
        // field is as wide as the message.
        if (field == Text_Input0) {
            if (m_maxLength > 0)
                fieldWidth =
                    TextWidthTwips(fieldMetrics, QString(m_maxLength + 1, QLatin1Char('M')));
        } else {
            const double wM = TextWidthTwips(fieldMetrics, QString(10, QLatin1Char('M')));
            // An empty prompt gives no width to count columns in: keep at least one.
            int cols = std::max(1, int(std::lround(10.0 * maxw / wM)));
            // Rows for m_maxLength characters, a part row counted as whole: 100 in 40 columns give
            // 0.5 + 2.5 = 3. An exact fit lands on a half, which nearbyint() rounds to the even
            // number by default: 80 give 2 rows, 120 give 4.
            fieldHeight = FieldHeight * int(std::nearbyint(0.5 + double(m_maxLength) / cols));
            cols = std::min(cols, m_maxLength);
            fieldWidth = int(std::lround(wM / 10 * cols));
        }
        // The field stands 180 below the text and the buttons 300 below the field: for y = 817 a
        // single-line field runs from 667 to 997 and the buttons move to 1297.
        l.fieldTop = y - 150;
        l.fieldWidth = fieldWidth;
        l.fieldHeight = fieldHeight;
        field->setGeometry(TwipsRect(FieldLeft, l.fieldTop, fieldWidth, fieldHeight));
        y += fieldHeight + 150;
        width = std::max(width, FieldLeft + fieldWidth + 300);
    }

    l.buttonTop = y;
    for (size_t i = 0; i < Button_Control.size() && i < 6; ++i) {
        QRect r = Button_Control[i]->geometry();
        r.moveTop(TwipsToPixels(y));
        Button_Control[i]->setGeometry(r);
    }
    for (int value : PictureValues) {
        QLabel *image = Image_Icon[value];
        if (image->isHidden())
            continue;
        l.pictureTop = l.textTop + l.textHeight / 2 - PictureSize / 2;
        image->setGeometry(TwipsRect(PictureLeft, l.pictureTop, PictureSize, PictureSize));
        break;
    }
    resizeTwips(width, y + 1005);
    l.windowWidth = m_windowWidth;
    l.windowHeight = m_windowHeight;
}

// Centres the row and widens the window when it does not fit. Three buttons take 3 * 1140 - 270 =
// 3150. In a window of 4000 the row starts at 1940 - 1575 = 365 and fits; in one of 3600 it would
// start at 165, so 360 is used and the window grows to 360 + 3150 + 120 + 360 = 3990.
void QZMsgBox::placeButtons()
{
    const int count = int(Button_Control.size());
    const double total = double(ButtonWidth + ButtonGap) * count - ButtonGap;
    const double first = std::max(360.0, (m_windowWidth - 120) / 2.0 - total / 2);
    for (int i = 0; i < count; ++i) {
        QRect r = Button_Control[size_t(i)]->geometry();
        r.moveLeft(TwipsToPixels(first + i * (ButtonWidth + ButtonGap)));
        Button_Control[size_t(i)]->setGeometry(r);
    }
    m_layout.buttonLeft = int(std::lround(first));
    const double needed = first + total + 120 + first;
    if (m_windowWidth < needed)
        resizeTwips(int(std::lround(needed)), m_windowHeight);
    m_layout.windowWidth = m_windowWidth;
}

void QZMsgBox::centreOnScreen()
{
    // During a run, the monitor the run's dialogs go to.
    const QRect area = DialogMonitor();
    if (area.isEmpty())
        return;
    move(area.x() + (area.width() - TwipsToPixels(m_windowWidth)) / 2,
         area.y() + (area.height() - TwipsToPixels(m_windowHeight)) / 2);
}

// Returns only after unloadBox() has called done(), which ends either of the two waits below.
int16_t QZMsgBox::run()
{
    m_result = -1;
    MsgBoxShared().MsgBoxResult = -1;
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    if (Timer_MsgBox->interval() > 0)
        Timer_MsgBox->start();
    // The first button takes the focus first; its focus handler moves it on.
    Button_Control.front()->setFocus();
    if (QApplication::activeModalWidget()) {
        // A modal window already blocks the rest: be modal on top of it.
        m_modal = true;
        setModal(true);
        exec();
    } else {
        QEventLoop wait;
        connect(this, &QDialog::finished, &wait, &QEventLoop::quit);
        // With no modal dialog here, disabling the owner is what keeps input from it.
        if (m_owner)
            m_owner->setEnabled(false);
        show();
        // A box already ended inside show() has sent finished() before the loop ran; waiting now
        // would never return.
        if (!m_unloaded)
            wait.exec();
    }
    QGuiApplication::restoreOverrideCursor();
    return m_result;
}

void QZMsgBox::buttonClicked(int index)
{
    // unloadBox() handles events before it is done, so a second click may still arrive.
    if (m_unloaded)
        return;
    stopBlinking();
    const QString text = caption(index);
    m_result = CodeForCaption(text, index);
    if (m_result == IDOK) {
        // The text must be read before unloadBox() hides the fields and isVisible() turns false.
        if (Text_Input0->isVisible())
            m_inputText = Text_Input0->text();
        else if (Text_Input1->isVisible())
            m_inputText = Text_Input1->toPlainText();
        MsgBoxShared().MsgBoxInputText = m_inputText;
    }
    MsgBoxShared().MsgBoxResult = m_result;
    unloadBox();
}

// The focus run() gives the first button is passed on once, to the field or the default button.
// With MB_YESNO and MB_DEFBUTTON2, button 0 passes it to button 1, whose own call here sets
// m_timerTag to 1. With a field the tag stays at the first button, so the time-out presses "OK".
void QZMsgBox::buttonFocused(int index)
{
    if (!m_firstFocusDone) {
        // Set before the focus moves, since setFocus() can come back here through eventFilter().
        m_firstFocusDone = true;
        if (QWidget *field = inputField()) {
            field->setFocus();
        } else if (m_defaultIndex != index) {
            // The default button's own focus handler does the rest.
            Button_Control[size_t(m_defaultIndex)]->setFocus();
            return;
        }
    }
    restartTimer();
    m_timerTag = index;
}

void QZMsgBox::restartTimer()
{
    if (Timer_MsgBox->interval() > 0)
        Timer_MsgBox->start();
}

// The time-out does not press the button yet but starts it blinking. A negative tag counts as the
// first button.
void QZMsgBox::timerFired()
{
    Timer_MsgBox->stop();
    const int index = std::max(m_timerTag, 0);
    if (index >= int(Button_Control.size()) || m_blinkTimer->isActive())
        return;
    m_blinkIndex = index;
    m_blinkCount = 0;
    m_blinkTimer->start();
}

// Odd steps empty the text and even ones bring the caption back; the tenth presses the button, 10
// * 200 ms = 2 s after the time-out. If the focus has gone to another button meanwhile, the
// blinking ends with nothing pressed; buttonFocused() has already started the time-out again.
void QZMsgBox::blinkStep()
{
    QPushButton *button = Button_Control[size_t(m_blinkIndex)];
    if (std::max(m_timerTag, 0) != m_blinkIndex) {
        stopBlinking();
        return;
    }
    button->setText(button->text().isEmpty() ? caption(m_blinkIndex) : QString());
    if (++m_blinkCount < 10)
        return;
    m_blinkTimer->stop();
    button->setText(caption(m_blinkIndex));
    button->click();
}

void QZMsgBox::stopBlinking()
{
    if (!m_blinkTimer->isActive())
        return;
    m_blinkTimer->stop();
    Button_Control[size_t(m_blinkIndex)]->setText(caption(m_blinkIndex));
}

// True means the key is refused. With "abc" allowed, "A" passes and "d" does not; Backspace (8)
// passes as a control character.
bool QZMsgBox::filterKey(QKeyEvent *event)
{
    const QString allowed = MsgBoxShared().MsgBoxAllowedChars;
    const QString typed = event->text();
    if (allowed.isEmpty() || typed.isEmpty())
        return false;
    const QChar character = typed[0];
    // Control characters pass, and so does Delete, which types nothing either.
    if (character.unicode() <= 31 || character.unicode() == 127)
        return false;
    return !allowed.contains(character.toLower());
}

bool QZMsgBox::eventFilter(QObject *watched, QEvent *event)
{
    const auto buttonIndex = [this, watched] {
        for (size_t i = 0; i < Button_Control.size(); ++i)
            if (Button_Control[i] == watched)
                return int(i);
        return -1;
    };
    if (event->type() == QEvent::FocusIn) {
        if (const int index = buttonIndex(); index >= 0)
            buttonFocused(index);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == Text_Input0 || watched == Text_Input1) {
        // Typing counts as being there: the time-out starts again.
        stopBlinking();
        restartTimer();
        // Enter presses the default button in the multi-line field too, as in any dialog
        // field; with a modifier the key is left to the field.
        if (watched == Text_Input1 &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Button_Control[size_t(m_defaultIndex)]->click();
            return true;
        }
        if (filterKey(key)) {
            MsgBoxBeep();
            return true;
        }
        // The multi-line field has no length limit of its own.
        const bool typesCharacter = !key->text().isEmpty() && key->text()[0].unicode() > 31 &&
                                    key->text()[0].unicode() != 127;
        // A full field swallows a character unless a selection would make room for it. Keys that
        // type nothing, such as the arrows, pass.
        return watched == Text_Input1 && typesCharacter &&
               Text_Input1->toPlainText().size() >= m_maxLength &&
               !Text_Input1->textCursor().hasSelection();
    }
    if (buttonIndex() < 0 || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const QString typed = key->text();
    if (typed.size() != 1 || typed[0].unicode() <= 32)
        return false;
    // The first match among the first three buttons wins: with "&Yes", "&No" and "Cancel", "n"
    // presses "&No". The stored captions are used because blinking empties the button's own text.
    for (size_t i = 0; i < Button_Control.size() && i < 3; ++i) {
        const QChar hot = HotKey(m_captions[i]);
        if (!hot.isNull() && hot.toLower() == typed[0].toLower()) {
            Button_Control[i]->click();
            return true;
        }
    }
    return false;
}

// Close keys end the box through closeEvent(). QDialog handles the rest: Esc calls reject() and
// Enter presses the default button.
void QZMsgBox::keyPressEvent(QKeyEvent *event)
{
    if (IsCloseKey(event)) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog::reject() is not called, as it would end the box without unloadBox().
void QZMsgBox::reject()
{
    // Esc presses the Esc button; without one it does nothing.
    if (m_escIndex >= 0 && m_escIndex < int(Button_Control.size()))
        Button_Control[size_t(m_escIndex)]->click();
}

void QZMsgBox::closeEvent(QCloseEvent *event)
{
    // Closed from the system menu or the window manager: no button, the result stays -1.
    unloadBox();
    event->accept();
}

// Ends the box once, whichever way it came here. The owner is enabled before it gets its focus
// back, since a disabled widget cannot take it. done() comes last because it lets run() return.
void QZMsgBox::unloadBox()
{
    if (m_unloaded)
        return;
    // Set first: the events handled below may bring another click or close.
    m_unloaded = true;
    Timer_MsgBox->stop();
    stopBlinking();
    hide();
    if (m_owner) {
        m_owner->setEnabled(true);
        ReturnFocus(m_owner, m_ownerFocus);
    }
    QCoreApplication::processEvents();
    done(m_result);
}

} // namespace amorella
