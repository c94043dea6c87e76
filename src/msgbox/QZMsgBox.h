#pragma once

#include "msgbox/MsgBoxTimer.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <memory>
#include <vector>

class QProxyStyle;

namespace amorella {

// The label that shows the wrapped message, one line per LineHeight; its text is the
// message as given, with CR LF line breaks.
class MessageLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setLines(const QStringList &lines, int lineHeightPixels);
    const QStringList &lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_lines;
    int m_lineHeight = 0;
};

// The program's message box window; one instance per box shown.
class QZMsgBox : public QDialog
{
    Q_OBJECT
public:
    // Where the layout put things, in twips; window sizes include the frame.
    struct Layout
    {
        int lineCount = 0;
        int maxWidth = 0;
        int textTop = 0;
        int textHeight = 0;
        int buttonTop = 0;
        int buttonLeft = 0; // of the first button
        int pictureTop = 0;
        int fieldTop = 0;
        int fieldWidth = 0;
        int fieldHeight = 0;
        int windowWidth = 0;
        int windowHeight = 0;
    };

    explicit QZMsgBox(QWidget *parent = nullptr);
    ~QZMsgBox() override;

    // Steps of ShowMessageBox and ShowInputBox up to the show.
    void prepareMessageBox(const QString &message, int style, const QString &title,
                           int timeoutSeconds);
    void prepareInputBox(const QString &prompt, const QString &title, const QString &defaultText,
                         const QString &passwordChar, const QString &allowedChars, int maxLength,
                         int timeoutSeconds);
    // Shows the box and returns once it has closed, with the code of its button.
    int16_t run();

    // Creates the button of that index when missing, captions it and shows it.
    void AddButton(int button, const QString &caption, bool isEscButton);

    int LineHeight() const { return m_lineHeight; }
    const Layout &layout() const { return m_layout; }
    int pictureShown() const; // 16 ... 80, or 0
    int defaultIndex() const { return m_defaultIndex; }
    int escIndex() const { return m_escIndex; }
    int16_t result() const { return m_result; }
    const QString &inputText() const { return m_inputText; }
    QString caption(int button) const;
    const std::vector<QPushButton *> &buttons() const { return Button_Control; }
    QWidget *inputField() const; // the enabled field, or null
    MessageLabel *messageLabel() const { return Label_Message; }
    MsgBoxTimer &timer() { return *Timer_MsgBox; }
    bool isBlinking() const { return m_blinkTimer->isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void takeOwner();
    void setPicture(int value);
    void setDefaultButton(int index);
    void setMessage(const QString &text);
    void placeButtons();
    void centreOnScreen();
    void resizeTwips(int width, int height);
    void buttonClicked(int index);
    void buttonFocused(int index);
    void restartTimer();
    void timerFired();
    void blinkStep();
    void stopBlinking();
    bool filterKey(QKeyEvent *event);
    void unloadBox();

    MessageLabel *Label_Message;
    std::map<int, QLabel *> Image_Icon;
    QLineEdit *Text_Input0;
    QPlainTextEdit *Text_Input1;
    std::vector<QPushButton *> Button_Control;
    std::vector<QString> m_captions; // as set, also while a caption blinks
    std::unique_ptr<MsgBoxTimer> Timer_MsgBox;
    std::unique_ptr<MsgBoxTimer> m_blinkTimer;
    std::unique_ptr<QProxyStyle> m_passwordStyle;

    int m_lineHeight = 0;
    bool m_firstFocusDone = false;
    int m_timerTag = -1; // button that last had the focus; -1: none yet
    int m_defaultIndex = 0;
    int m_escIndex = -1;
    int m_wrapWidth = 0;
    int m_maxLength = 0;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    int m_blinkIndex = 0;
    int m_blinkCount = 0;
    int16_t m_result = -1;
    QString m_inputText;
    bool m_unloaded = false;
    bool m_modal = false;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_ownerFocus;
    Layout m_layout;
};

} // namespace amorella
