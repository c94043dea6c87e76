#pragma once

#include "password/ComposeInput.h"
#include "password/codec/CoreDumpGuard.h"
#include "password/codec/SecretBytes.h"

#include <QBasicTimer>
#include <QStringView>
#include <QWidget>

class QStyleOptionFrame;
class QTextLayout;

namespace amorella {

// A one-line password box in the look of a masked line edit: every character shows as
// "?". Unlike QLineEdit it keeps no copy of the text outside its own locked memory (no
// QString, undo history, text layout or input method state), zeroes it when cleared or
// destroyed, and keeps the process from being dumped while it exists. Dead keys and
// compose sequences still type their characters (ComposeInput).
class SecretEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr QChar EchoCharacter = u'?';

    explicit SecretEdit(QWidget *parent = nullptr);
    ~SecretEdit() override;

    // Characters (code points) the box takes at most.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    int length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    // Same text, compared without an early exit on the first difference.
    bool sameText(const SecretEdit &other) const;
    // The text as UTF-8 in locked memory that is zeroed when the result goes.
    SecretBytes utf8() const;

    // Inserts at the caret in place of the selection, as far as the maximum allows.
    void insert(QStringView text);
    // Zeroes the text.
    void clear();

    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    bool hasSelectedText() const { return m_anchor != m_cursor; }
    int selectionStart() const;
    int selectionLength() const;
    void selectAll();
    void deselect();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Typing or deleting changed the text.
    void textChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    char32_t *chars() const;
    bool reserve(int length);
    void removeSelection();
    void removeRange(int from, int to);
    void moveCursor(int position, bool select);
    void edited();
    void restartBlink();
    bool handlesShortcut(const QKeyEvent *event) const;
    void initStyleOption(QStyleOptionFrame *option) const;
    // Where the echo text lies (its top left) and the area it is clipped to.
    QRect contentsArea() const;
    void layoutEcho(QTextLayout &layout) const;
    int positionAt(const QPoint &point) const;
    // True when the key belonged to a dead key or compose sequence and is dealt with.
    bool composed(const QKeyEvent *event);

    CoreDumpGuard m_noDumps;
    SecretBytes m_storage; // code points, char32_t each
    int m_length = 0;
    int m_maxLength = 32767;
    int m_cursor = 0;
    int m_anchor = 0;
    int m_scroll = 0;
    bool m_caretOn = false;
    QBasicTimer m_blink;
    ComposeInput m_compose;
};

} // namespace amorella
