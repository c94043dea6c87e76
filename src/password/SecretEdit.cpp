/*
 * Edits, compares and draws a one-line secret text kept as one char32_t per code point, so that
 * length, caret, anchor and maximum all count whole characters. A key press goes first to the
 * compose handling, then to the editing keys, and last to insertion of the key's own text.
 * Insertions and removals end in edited(), which restarts the caret, repaints and emits
 * textChanged. Painting and mouse hits use a layout built from the length alone, with one echo
 * character per code point, so an index in the echo text is also an index in the secret.
 */
#include "password/SecretEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace amorella {

namespace {

// The margins QLineEdit keeps between its contents rectangle and the text.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// Text a key may insert, by QLineEdit's rule: printable, and not a Ctrl combination
// (AltGr, which comes as Ctrl+Alt, still types).
bool TypesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Format characters, such as a zero-width joiner, fail isPrint(), so they are let through
    // ahead of that test and of the Ctrl test.
    if (c.category() == QChar::Other_Format)
        return true;
    // The whole modifier set is compared, not the Ctrl bit: Ctrl+Alt equals neither value and goes
    // on to the test below.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    // Half of a surrogate pair is not printable by itself, so a character above U+FFFF is
    // recognised by its two units together.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

} // namespace

SecretEdit::SecretEdit(QWidget *parent) : QWidget(parent)
{
    // As QLineEdit sets itself up, less the input method: it would see every character.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
}

// m_storage zeroes itself; nothing else ever held the text.
SecretEdit::~SecretEdit() = default;

// Casts the const away so that const readers and the editing methods share one accessor. Fetch the
// pointer again after reserve(), which may have replaced the block.
char32_t *SecretEdit::chars() const
{
    return reinterpret_cast<char32_t *>(const_cast<char *>(m_storage.data()));
}

// A negative maximum counts as 0. Text already longer is cut at the end: with 10 characters and a
// new maximum of 6, characters 6 to 9 go and the caret lands at 6.
void SecretEdit::setMaxLength(int length)
{
    m_maxLength = std::max(0, length);
    if (m_length > m_maxLength) {
        // removeRange() ends in textChanged; the blocker keeps that signal from leaving here, so a
        // caller that must know of the cut has to check length() itself.
        const QSignalBlocker quiet(this);
        removeRange(m_maxLength, m_length);
    }
}

bool SecretEdit::sameText(const SecretEdit &other) const
{
    // The lengths are compared openly; what takes the same time wherever the texts differ is the
    // comparison of their contents.
    if (m_length != other.m_length)
        return false;
    if (m_length == 0)
        return true;
    return sodium_memcmp(chars(), other.chars(), size_t(m_length) * sizeof(char32_t)) == 0;
}

SecretBytes SecretEdit::utf8() const
{
    // Four bytes is the most a code point can take, so the loop needs no bounds check; setSize()
    // then cuts the result to the bytes written.
    SecretBytes out(size_t(m_length) * 4);
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    size_t n = 0;
    for (int i = 0; i < m_length; ++i) {
        const char32_t c = chars()[i];
        if (c < 0x80) {
            bytes[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // The top 4 bits go in the lead byte and two groups of 6 follow: U+20AC becomes E2 82
            // AC.
            bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            // The lead byte takes the top 3 bits and three groups of 6 follow: U+1F600 becomes F0
            // 9F 98 80.
            bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out.setSize(n);
    return out;
}

// Makes room for length code points and returns false, with the text untouched, when it cannot.
// The new block is filled before it replaces the old one, so a failure midway loses nothing. Room
// doubles from a floor of 16 and stops at the maximum: going from 16 to 17 characters asks for 32,
// or for 20 if that is the maximum.
bool SecretEdit::reserve(int length)
{
    const size_t needed = size_t(length) * sizeof(char32_t);
    if (needed <= m_storage.capacity())
        return true;
    // Grown in steps, so that few copies are made; the old block is zeroed when it goes.
    const int room = std::min(m_maxLength, std::max({length, 16, 2 * m_length}));
    SecretBytes grown;
    try {
        grown = SecretBytes(size_t(room) * sizeof(char32_t));
    } catch (const std::bad_alloc &) {
        // The key is refused, as a full box refuses it.
        return false;
    }
    // The room was capped at m_maxLength, so a request beyond the maximum may still not fit.
    if (grown.capacity() < needed)
        return false;
    if (m_length > 0)
        std::memcpy(grown.data(), m_storage.data(), size_t(m_length) * sizeof(char32_t));
    m_storage = std::move(grown);
    return true;
}

// Goes through the text one code point at a time and stops at the maximum or when no memory is to
// be had, keeping what went in before. The selection goes first, even if nothing can then be
// inserted. Replacing a selection therefore emits textChanged twice: once for the removal, once
// for all the inserted characters together.
void SecretEdit::insert(QStringView text)
{
    removeSelection();
    bool inserted = false;
    for (qsizetype i = 0; i < text.size() && m_length < m_maxLength; ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is stored as one code point and uses up one place of the maximum.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!reserve(m_length + 1))
            break;
        // Taken after reserve(), since a pointer from before it could refer to the replaced block.
        char32_t *at = chars() + m_cursor;
        // Shifts the tail up by one to open a gap at the caret; the ranges overlap, so memcpy
        // would not do.
        std::memmove(at + 1, at, size_t(m_length - m_cursor) * sizeof(char32_t));
        *at = c;
        ++m_length;
        ++m_cursor;
        inserted = true;
    }
    m_anchor = m_cursor;
    if (inserted)
        edited();
}

void SecretEdit::clear()
{
    // Noted before the length is reset, so that clearing an empty box emits nothing.
    const bool had = m_length > 0;
    m_storage.wipe();
    m_length = m_cursor = m_anchor = m_scroll = 0;
    update();
    if (had)
        emit textChanged();
}

void SecretEdit::removeSelection()
{
    if (!hasSelectedText())
        return;
    removeRange(selectionStart(), selectionStart() + selectionLength());
}

// Removes the characters from "from" up to but not including "to", and leaves the caret there with
// no selection. Ends out of range are clamped, so callers need not check: Backspace at the start
// passes -1 and 0, Delete at the end passes the length and one more, and both come out empty and
// emit nothing.
void SecretEdit::removeRange(int from, int to)
{
    from = std::clamp(from, 0, m_length);
    // Clamped second because its lower bound is the corrected "from".
    to = std::clamp(to, from, m_length);
    if (from == to)
        return;
    char32_t *base = chars();
    std::memmove(base + from, base + to, size_t(m_length - to) * sizeof(char32_t));
    const int removed = to - from;
    // Moving the tail down leaves its old copy behind: taking 1 to 3 out of "abcde" gives "adede",
    // and the last two places are zeroed to leave "ade". Without this, removed characters would
    // stay in the block past m_length.
    sodium_memzero(base + m_length - removed, size_t(removed) * sizeof(char32_t));
    m_length -= removed;
    m_cursor = m_anchor = from;
    edited();
}

void SecretEdit::setCursorPosition(int position)
{
    moveCursor(position, false);
}

// Gives -1 when nothing is selected, so test hasSelectedText() before using the result as an
// index.
int SecretEdit::selectionStart() const
{
    return hasSelectedText() ? std::min(m_anchor, m_cursor) : -1;
}

int SecretEdit::selectionLength() const
{
    return std::abs(m_cursor - m_anchor);
}

// Puts the caret at the end with the anchor at 0. In an empty box both are 0, which counts as no
// selection.
void SecretEdit::selectAll()
{
    m_anchor = 0;
    m_cursor = m_length;
    restartBlink();
    update();
}

void SecretEdit::deselect()
{
    m_anchor = m_cursor;
    update();
}

// Clamps the position, so callers can pass the caret plus or minus one at either end. With select
// the anchor stays and the selection stretches to the new caret; without it the anchor follows and
// the selection is dropped.
void SecretEdit::moveCursor(int position, bool select)
{
    m_cursor = std::clamp(position, 0, m_length);
    if (!select)
        m_anchor = m_cursor;
    restartBlink();
    update();
}

// Call this last, when storage, length, caret and anchor agree: a directly connected slot runs
// inside the emit and may read the box.
void SecretEdit::edited()
{
    restartBlink();
    update();
    emit textChanged();
}

// Shows the caret at once after each move or edit, so that it does not vanish while the user
// types.
void SecretEdit::restartBlink()
{
    m_caretOn = hasFocus();
    m_blink.stop();
    // The flash time covers a full on and off cycle, so the timer runs at half of it: 1000 ms
    // gives a toggle every 500 ms. Below 2 no timer starts and the caret stays lit.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2)
        m_blink.start(flash / 2, this);
}

// Claims the keys it uses, so that no shortcut of the dialog takes them first.
bool SecretEdit::handlesShortcut(const QKeyEvent *event) const
{
    const QKeySequence::StandardKey used[] = {
        QKeySequence::SelectAll,         QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,   QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,   QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextWord,    QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextWord,    QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,   QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine};
    for (QKeySequence::StandardKey key : used)
        if (event->matches(key))
            return true;
    // Past the standard keys, just plain, Shift or keypad presses are claimed; other combinations
    // stay free for the dialog's shortcuts and access keys.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier && mods != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        // Qt numbers its character keys below Key_Escape and keys such as Esc, Tab, Enter and the
        // function keys from there up, so this claims typing and leaves those alone.
        return event->key() < Qt::Key_Escape;
    }
}

bool SecretEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handlesShortcut(key)) {
            // Accepting the override makes Qt send the key on as an ordinary key press instead of
            // firing a shortcut.
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Feeds the key to m_compose and inserts the finished character, if there is one. A step other
// than Pass uses the key up, so a key in the middle of a sequence types nothing by itself.
bool SecretEdit::composed(const QKeyEvent *event)
{
    // X names the key's symbol as the native virtual key.
    char text[16];
    const ComposeInput::Step step = m_compose.feed(event->nativeVirtualKey(), text);
    if (step == ComposeInput::Step::Composed) {
        // Decoded on the stack, so that no heap copy of the character is left.
        char16_t utf16[16];
        qsizetype length = 0;
        const size_t size = std::strlen(text);
        // Two free units are required on each round, because one code point may need a surrogate
        // pair.
        for (size_t i = 0; i < size && length + 2 <= qsizetype(std::size(utf16));) {
            const auto lead = static_cast<unsigned char>(text[i]);
            // The lead byte tells how many continuation bytes follow; a sequence cut short by the
            // end of the text is dropped.
            const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            if (i + extra >= size)
                break;
            // The mask narrows with the sequence length to keep the lead byte's payload: C3 A9
            // gives 3, then (3 << 6) | 0x29 = 0xE9.
            char32_t c = extra ? lead & (0x3F >> extra) : lead;
            for (size_t k = 1; k <= extra; ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += extra + 1;
            if (QChar::requiresSurrogates(c)) {
                utf16[length++] = QChar::highSurrogate(c);
                utf16[length++] = QChar::lowSurrogate(c);
            } else {
                utf16[length++] = char16_t(c);
            }
        }
        insert(QStringView(utf16, length));
        // Both buffers are wiped after insert(), which reads utf16 through a view.
        sodium_memzero(text, sizeof text);
        sodium_memzero(utf16, sizeof utf16);
    }
    return step != ComposeInput::Step::Pass;
}

void SecretEdit::keyPressEvent(QKeyEvent *event)
{
    // Comes before the other branches, or a key that belongs to a compose sequence would also type
    // its own character.
    if (composed(event)) {
        event->accept();
        return;
    }
    const int key = event->key();
    const bool select = event->modifiers() & Qt::ShiftModifier;
    // The words of a masked text are not to be seen: word moves go to the ends.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfLine) ||
               event->matches(QKeySequence::MoveToStartOfBlock) ||
               event->matches(QKeySequence::MoveToPreviousWord)) {
        moveCursor(0, false);
    } else if (event->matches(QKeySequence::SelectStartOfLine) ||
               event->matches(QKeySequence::SelectStartOfBlock) ||
               event->matches(QKeySequence::SelectPreviousWord)) {
        moveCursor(0, true);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) ||
               event->matches(QKeySequence::MoveToEndOfBlock) ||
               event->matches(QKeySequence::MoveToNextWord)) {
        moveCursor(m_length, false);
    } else if (event->matches(QKeySequence::SelectEndOfLine) ||
               event->matches(QKeySequence::SelectEndOfBlock) ||
               event->matches(QKeySequence::SelectNextWord)) {
        moveCursor(m_length, true);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        // With a selection, an arrow key goes to that end of it instead of stepping from the
        // caret.
        moveCursor(hasSelectedText() ? std::max(m_anchor, m_cursor) : m_cursor + 1, false);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        moveCursor(hasSelectedText() ? std::min(m_anchor, m_cursor) : m_cursor - 1, false);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        moveCursor(m_cursor + 1, true);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        moveCursor(m_cursor - 1, true);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        // With no selection the anchor is still at the old caret, so this selects from the start
        // up to it and then deletes that. The end-of-word branch does the same towards the end.
        moveCursor(0, true);
        removeSelection();
    } else if (event->matches(QKeySequence::DeleteEndOfWord) ||
               event->matches(QKeySequence::DeleteEndOfLine)) {
        moveCursor(m_length, true);
        removeSelection();
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        selectAll();
        removeSelection();
    } else if (key == Qt::Key_Backspace) {
        if (hasSelectedText())
            removeSelection();
        else
            removeRange(m_cursor - 1, m_cursor);
    } else if (key == Qt::Key_Delete) {
        if (hasSelectedText())
            removeSelection();
        else
            removeRange(m_cursor, m_cursor + 1);
    } else if (key == Qt::Key_Home || key == Qt::Key_End) {
        moveCursor(key == Qt::Key_Home ? 0 : m_length, select);
    } else if (TypesText(event)) {
        // The key's own text, one character in a short-lived event; no copy is made.
        insert(event->text());
    } else {
        // Enter, Esc and the rest belong to the dialog.
        event->ignore();
        // Returns before the accept() below, so that the ignored key can travel on to the parent.
        return;
    }
    event->accept();
}

// Undoes the offsets of paintEvent(): with the area at x 4, a margin of 2 and a scroll of 30, a
// click at x 10 is looked up at 34 in the echo text.
int SecretEdit::positionAt(const QPoint &point) const
{
    QTextLayout layout;
    layoutEcho(layout);
    const QRect area = contentsArea();
    return layout.lineAt(0).xToCursor(point.x() - area.x() - HorizontalMargin + m_scroll);
}

void SecretEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void SecretEdit::mouseMoveEvent(QMouseEvent *event)
{
    // buttons() is the state held during the move; button() names no button for move events.
    if (event->buttons() & Qt::LeftButton)
        moveCursor(positionAt(event->position().toPoint()), true);
}

void SecretEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        selectAll();
}

void SecretEdit::focusInEvent(QFocusEvent *event)
{
    // As a line edit does: reached by Tab or an access key, the text is selected, so that
    // typing replaces it.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason) &&
        !hasSelectedText())
        selectAll();
    restartBlink();
    update();
    QWidget::focusInEvent(event);
}

void SecretEdit::focusOutEvent(QFocusEvent *event)
{
    // The selection outlives a switch to another window or the opening of a popup, and is dropped
    // when focus moves elsewhere.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_anchor = m_cursor;
    m_blink.stop();
    m_caretOn = false;
    // Drops a half-typed sequence, which would otherwise join the first key pressed after focus
    // returns.
    m_compose.reset();
    update();
    QWidget::focusOutEvent(event);
}

void SecretEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_caretOn = !m_caretOn;
    update();
}

void SecretEdit::changeEvent(QEvent *event)
{
    // These changes alter the colours, font or frame that paintEvent() reads afresh, so a repaint
    // is enough.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

void SecretEdit::initStyleOption(QStyleOptionFrame *option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    option->features = QStyleOptionFrame::None;
}

QRect SecretEdit::contentsArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
}

void SecretEdit::layoutEcho(QTextLayout &layout) const
{
    layout.setFont(font());
    layout.setText(QString(m_length, EchoCharacter));
    QTextOption option = layout.textOption();
    option.setTextDirection(layoutDirection());
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

void SecretEdit::paintEvent(QPaintEvent *)
{
    // The steps of QLineEdit's own painting, with the echo text in place of the text.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(area);

    QTextLayout layout;
    layoutEcho(layout);
    const QTextLine line = layout.lineAt(0);
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = std::max(metrics.boundingRect(layout.text()).height(), metrics.height());
    // Centres the line vertically, an odd spare pixel going above: a line of 16 in an area of 21
    // starts 3 down.
    const QRect lineRect(area.x() + HorizontalMargin,
                         area.y() + (area.height() - lineHeight + 1) / 2,
                         area.width() - 2 * HorizontalMargin, lineHeight);

    // Keep the caret in view when the text is wider than the box.
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
    const int caretX = qRound(line.cursorToX(m_cursor));
    const int widthUsed = qRound(line.naturalTextWidth()) + 1 + caretWidth;
    // Text that fits is not scrolled. Otherwise, with a width of 100, a caret at 130 and no
    // scroll, the scroll becomes 31 and the caret shows at 99. A caret left of the view becomes
    // its left edge. If a deletion leaves a gap on the right, the text is pulled back to close it.
    // positionAt() relies on the m_scroll stored here.
    if (widthUsed <= lineRect.width())
        m_scroll = 0;
    else if (caretX - m_scroll >= lineRect.width())
        m_scroll = caretX - lineRect.width() + 1;
    else if (caretX - m_scroll < 0 && m_scroll < widthUsed)
        m_scroll = caretX;
    else if (widthUsed - m_scroll < lineRect.width())
        m_scroll = widthUsed - lineRect.width() + 1;
    else
        m_scroll = std::max(0, m_scroll);

    const QPoint topLeft =
        lineRect.topLeft() - QPoint(m_scroll, qRound(line.ascent()) - metrics.ascent());
    const QPalette pal = palette();
    painter.setPen(pal.text().color());
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextLayout::FormatRange range;
        range.start = selectionStart();
        range.length = selectionLength();
        range.format.setBackground(pal.brush(QPalette::Highlight));
        range.format.setForeground(pal.brush(QPalette::HighlightedText));
        selections.append(range);
    }
    layout.draw(&painter, topLeft, selections, area);
    if (hasFocus() && m_caretOn)
        layout.drawCursor(&painter, topLeft, m_cursor, caretWidth);
}

QSize SecretEdit::sizeHint() const
{
    // Polishing applies the style's font first; metrics taken before it could give the wrong size.
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const int h = std::max(metrics.height(), 14) + 2 * VerticalMargin;
    const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize SecretEdit::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const int h = metrics.height() + std::max(2 * VerticalMargin, metrics.leading());
    // Room for one character of the font's greatest width, so that a layout can shrink the box far
    // below sizeHint().
    const int w = metrics.maxWidth();
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

} // namespace amorella
