#include "password/ComposeInput.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <xkbcommon/xkbcommon-compose.h>

namespace amorella {

namespace {

// The locale the compose table follows: the one in force, else the environment's when the
// program runs in "C" (libxkbcommon reads "C" as en_US.UTF-8 by itself).
const char *ComposeLocale()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char *value = std::getenv(name); value && *value)
            return value;
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    return current && *current ? current : "C";
}

} // namespace

ComposeInput::ComposeInput() = default;

ComposeInput::~ComposeInput()
{
    xkb_compose_state_unref(m_state);
    xkb_compose_table_unref(m_table);
    xkb_context_unref(m_context);
}

bool ComposeInput::load()
{
    // Once: a locale without a table simply composes nothing.
    if (m_tried)
        return m_state != nullptr;
    m_tried = true;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_context)
        return false;
    m_table =
        xkb_compose_table_new_from_locale(m_context, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (m_table)
        m_state = xkb_compose_state_new(m_table, XKB_COMPOSE_STATE_NO_FLAGS);
    return m_state != nullptr;
}

ComposeInput::Step ComposeInput::feed(uint32_t keysym, char (&text)[16])
{
    text[0] = '\0';
    if (keysym == 0 || !load())
        return Step::Pass;
    // Shift and the other modifiers are ignored by the table and keep what was begun.
    if (xkb_compose_state_feed(m_state, keysym) == XKB_COMPOSE_FEED_IGNORED)
        return Step::Pass;
    switch (xkb_compose_state_get_status(m_state)) {
    case XKB_COMPOSE_COMPOSING:
        return Step::Swallow;
    case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(m_state);
        return Step::Swallow;
    case XKB_COMPOSE_COMPOSED: {
        const int n = xkb_compose_state_get_utf8(m_state, text, sizeof text);
        xkb_compose_state_reset(m_state);
        if (n <= 0 || n >= int(sizeof text)) {
            std::memset(text, 0, sizeof text);
            // A sequence that ends in a keysym and no text (rare): nothing to type.
            return Step::Swallow;
        }
        return Step::Composed;
    }
    case XKB_COMPOSE_NOTHING:
        break;
    }
    return Step::Pass;
}

void ComposeInput::reset()
{
    if (m_state)
        xkb_compose_state_reset(m_state);
}

} // namespace amorella
