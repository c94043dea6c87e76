/*
 * Pins down how an X key press is put into Qt's terms: QtKeyFor() turns a keysym and its typed
 * text into a key, and QtModifiersFor() turns the core state bits into modifiers.
 */
#include "shell/PromptKeys.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace amorella;

// The keys the prompt's dialog acts on, and characters by the text the layout types.
TEST(PromptKeys, KeysymsAndTextBecomeQtKeys)
{
    // Letters give the key of their capital whatever the case typed: U+00E4, typed as the bytes C3
    // A4, is expected as U+00C4.
    const struct
    {
        uint32_t keysym;
        const char *text;
        int key;
    } cases[] = {
        {XKB_KEY_Return, "\r", Qt::Key_Return},
        {XKB_KEY_KP_Enter, "\r", Qt::Key_Enter},
        {XKB_KEY_Escape, "\x1b", Qt::Key_Escape},
        {XKB_KEY_ISO_Left_Tab, "", Qt::Key_Backtab},
        {XKB_KEY_BackSpace, "\b", Qt::Key_Backspace},
        {XKB_KEY_F4, "", Qt::Key_F4},
        {XKB_KEY_a, "a", Qt::Key_A},
        {XKB_KEY_A, "A", Qt::Key_A},
        {XKB_KEY_adiaeresis, "\xc3\xa4", int(U'\u00c4')},
        {XKB_KEY_Cyrillic_ve, "\xd0\xb2", int(U'\u0412')},
        {XKB_KEY_5, "5", Qt::Key_5},
        {XKB_KEY_space, " ", Qt::Key_Space},
        {XKB_KEY_Shift_L, "", Qt::Key_Shift},
        {XKB_KEY_VoidSymbol, "", Qt::Key_unknown},
        // Ctrl+A types a control character, which names no key.
        {XKB_KEY_a, "\x01", Qt::Key_unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QtKeyFor(c.keysym, QString::fromUtf8(c.text)), c.key) << c.text;
}

TEST(PromptKeys, CoreStateBecomesQtModifiers)
{
    EXPECT_EQ(QtModifiersFor(0), Qt::NoModifier);
    // Caps Lock is a state bit as well, but adds no Qt modifier.
    EXPECT_EQ(QtModifiersFor(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK), Qt::ShiftModifier);
    EXPECT_EQ(QtModifiersFor(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1),
              Qt::ControlModifier | Qt::AltModifier);
    // Bit 13 lies above the eight modifier bits, which end at bit 7, and must drop out.
    EXPECT_EQ(QtModifiersFor(XCB_MOD_MASK_4 | (1 << 13)), Qt::MetaModifier);
}
