/*
 * Turns an X key code and state field into the key, modifiers, text and keysym that a Qt key event
 * needs. PromptKeymap::load builds the xkbcommon context, keymap and state in that order;
 * translate then sets that state from each event, reads the keysym and text from it, and has
 * QtKeyFor choose the Qt key. Until load succeeds, translate fills in the modifiers only.
 */
#include "shell/PromptKeys.h"

#include "platform/x11/DisplayKeymap.h"

#include <QList>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace amorella {

int QtKeyFor(uint32_t keysym, const QString &text)
{
    struct Entry
    {
        uint32_t keysym;
        int key;
    };
    static constexpr Entry table[] = {
        {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_KP_Enter, Qt::Key_Enter},
        {XKB_KEY_Escape, Qt::Key_Escape},
        {XKB_KEY_Tab, Qt::Key_Tab},
        {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
        {XKB_KEY_BackSpace, Qt::Key_Backspace},
        {XKB_KEY_Delete, Qt::Key_Delete},
        {XKB_KEY_KP_Delete, Qt::Key_Delete},
        {XKB_KEY_Left, Qt::Key_Left},
        {XKB_KEY_Right, Qt::Key_Right},
        {XKB_KEY_Up, Qt::Key_Up},
        {XKB_KEY_Down, Qt::Key_Down},
        {XKB_KEY_Home, Qt::Key_Home},
        {XKB_KEY_End, Qt::Key_End},
        {XKB_KEY_KP_Left, Qt::Key_Left},
        {XKB_KEY_KP_Right, Qt::Key_Right},
        {XKB_KEY_KP_Home, Qt::Key_Home},
        {XKB_KEY_KP_End, Qt::Key_End},
        {XKB_KEY_Insert, Qt::Key_Insert},
        {XKB_KEY_F4, Qt::Key_F4},
        {XKB_KEY_Shift_L, Qt::Key_Shift},
        {XKB_KEY_Shift_R, Qt::Key_Shift},
        {XKB_KEY_Control_L, Qt::Key_Control},
        {XKB_KEY_Control_R, Qt::Key_Control},
        {XKB_KEY_Alt_L, Qt::Key_Alt},
        {XKB_KEY_Alt_R, Qt::Key_Alt},
        {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
        {XKB_KEY_Super_L, Qt::Key_Meta},
        {XKB_KEY_Super_R, Qt::Key_Meta},
        {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
        {XKB_KEY_Num_Lock, Qt::Key_NumLock},
        {XKB_KEY_space, Qt::Key_Space},
    };
    // The table goes first because keys such as Return, Tab and Escape type control characters,
    // which the text rule below turns away.
    for (const Entry &entry : table)
        if (entry.keysym == keysym)
            return entry.key;
    // Qt names a key that types a character after the character's capital.
    const uint ucs = text.isEmpty() ? 0 : text.toUcs4().value(0);
    // The letter a, 0x61, becomes 0x41, which is Qt::Key_A; control codes and empty text fall
    // through to Key_unknown.
    if (ucs >= 0x20 && ucs != 0x7f)
        return int(QChar::toUpper(char32_t(ucs)));
    return Qt::Key_unknown;
}

Qt::KeyboardModifiers QtModifiersFor(uint16_t state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

PromptKeymap::PromptKeymap() = default;

PromptKeymap::~PromptKeymap()
{
    // Unref accepts null, so a load that stopped partway is released by the same three calls.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool PromptKeymap::load()
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_context)
        m_keymap = DisplayKeymap(m_context);
    if (m_keymap)
        m_state = xkb_state_new(m_keymap);
    return m_state != nullptr;
}

// Replaces the whole modifier and group state on each call, so nothing carries over from an
// earlier key. State 0x2001, for example, gives modifier mask 0x01, which is Shift, and group
// (0x2001 >> 13) & 3 = 1, the second layout.
PromptKey PromptKeymap::translate(uint8_t keycode, uint16_t state)
{
    PromptKey key;
    key.modifiers = QtModifiersFor(state);
    if (!m_state)
        return key;
    // The core state carries the effective modifiers and, in bits 13 and 14, the group.
    xkb_state_update_mask(m_state, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_state, keycode);
    char utf8[64] = {};
    xkb_state_key_get_utf8(m_state, keycode, utf8, sizeof utf8);
    key.text = QString::fromUtf8(utf8);
    key.key = QtKeyFor(keysym, key.text);
    key.keysym = keysym;
    // Key_Left from the table stands for both KP_Left and the ordinary arrow; this flag keeps the
    // two apart.
    if (keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9)
        key.modifiers |= Qt::KeypadModifier;
    return key;
}

} // namespace amorella
