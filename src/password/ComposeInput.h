#pragma once

#include <cstdint>

struct xkb_compose_state;
struct xkb_compose_table;
struct xkb_context;

namespace amorella {

// Dead keys and compose sequences for a box that takes no input method (an input method
// keeps copies of the text that cannot be wiped): the keysyms of key presses go through
// the locale's compose table, the user's ~/.XCompose included, so that ' then e, a
// Compose sequence and a direct é key all type the same character.
class ComposeInput
{
public:
    enum class Step {
        Pass,     // not part of a sequence: the key does what it always does
        Swallow,  // taken by a sequence that is not done, or that it cancelled
        Composed, // the sequence is done: its text is in the buffer given
    };

    ComposeInput();
    ~ComposeInput();
    ComposeInput(const ComposeInput &) = delete;
    ComposeInput &operator=(const ComposeInput &) = delete;

    // Feeds one key press. On Composed, text holds the result as UTF-8, terminated; the
    // caller wipes it when it has been taken.
    Step feed(uint32_t keysym, char (&text)[16]);
    // Forgets a sequence begun (the box lost the focus).
    void reset();

private:
    bool load();

    xkb_context *m_context = nullptr;
    xkb_compose_table *m_table = nullptr;
    xkb_compose_state *m_state = nullptr;
    bool m_tried = false;
};

} // namespace amorella
