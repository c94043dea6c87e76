#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace amorella {

// A key as Qt names it, from what the keyboard's layout gives for a key event.
struct PromptKey
{
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
    uint32_t keysym = 0; // for dead keys and compose sequences
};

// Qt's key code for a keysym and the text it types.
int QtKeyFor(uint32_t keysym, const QString &text);
// Qt's modifiers for the state field of an X key or button event.
Qt::KeyboardModifiers QtModifiersFor(uint16_t state);

// The keyboard layout of the display, read once, turning the key events the keeper
// passes on into Qt's keys: the layout group and the modifiers come from each event, so
// that a layout switch while the prompt is up is followed.
class PromptKeymap
{
public:
    PromptKeymap();
    ~PromptKeymap();
    PromptKeymap(const PromptKeymap &) = delete;
    PromptKeymap &operator=(const PromptKeymap &) = delete;

    // Reads the layout of the display named in $DISPLAY; false when it cannot.
    bool load();
    PromptKey translate(uint8_t keycode, uint16_t state);

private:
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
};

} // namespace amorella
