#include "keeper/Cover.h"

#include "keeper/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shape.h>

namespace amorella::keeper {

namespace {

// Raises answered at once within one window of time; more wait for its end, so that a
// client raising in a loop costs the run a bounded share.
constexpr int RaiseWindowMs = 100;
constexpr int RaisesPerWindow = 20;

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

bool HasComposite(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_composite_id);
    if (!ext || !ext->present)
        return false;
    xcb_composite_query_version_reply_t *version =
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
    // The overlay window came with 0.3.
    const bool ok = version && (version->major_version > 0 || version->minor_version >= 3);
    std::free(version);
    return ok;
}

} // namespace

Covers::Covers(xcb_connection_t *connection, bool black) : m_c(connection), m_black(black)
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        ScreenCover cover;
        cover.screen = it.data;
        cover.width = it.data->width_in_pixels;
        cover.height = it.data->height_in_pixels;
        m_screens.push_back(cover);
    }
    if (const char *display = std::getenv("DISPLAY")) {
        // ":0.1" names the screen the run was started on.
        const char *dot = std::strrchr(display, '.');
        const char *colon = std::strrchr(display, ':');
        if (dot && colon && dot > colon) {
            const int n = std::atoi(dot + 1);
            if (n >= 0 && n < int(m_screens.size()))
                m_primary = n;
        }
    }
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_c, &xcb_shape_id);
    m_hasShape = shape && shape->present;
    if (m_hasShape)
        m_shapeEvent = shape->first_event;
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_c, &xcb_randr_id);
    m_hasRandr = randr && randr->present;
    if (m_hasRandr) {
        m_randrEvent = randr->first_event;
        std::free(xcb_randr_query_version_reply(m_c, xcb_randr_query_version(m_c, 1, 2), nullptr));
    }
    m_screenshotAtom = Atom(m_c, "_SCREENSAVER_SCREENSHOT");
}

Covers::~Covers()
{
    uncover();
}

const ScreenCover *Covers::primary() const
{
    return m_screens.empty() ? nullptr : &m_screens[size_t(m_primary)];
}

void Covers::capture(ScreenCover &cover)
{
    cover.picture = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, cover.screen->root_depth, cover.picture, cover.screen->root, cover.width,
                      cover.height);
    const xcb_gcontext_t gc = xcb_generate_id(m_c);
    const uint32_t values[] = {cover.screen->black_pixel, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(m_c, gc, cover.picture,
                  XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    if (m_black) {
        const xcb_rectangle_t all = {0, 0, cover.width, cover.height};
        xcb_poly_fill_rectangle(m_c, cover.picture, gc, 1, &all);
    } else {
        xcb_copy_area(m_c, cover.screen->root, cover.picture, gc, 0, 0, 0, 0, cover.width,
                      cover.height);
    }
    xcb_free_gc(m_c, gc);
}

void Covers::makeWindow(ScreenCover &cover)
{
    cover.window = xcb_generate_id(m_c);
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {cover.picture, 0, 1,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(m_c, cover.screen->root_depth, cover.window, cover.parent, 0, 0, cover.width,
                      cover.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, cover.screen->root_visual,
                      mask, values);
    static const char name[] = "amorella";
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, cover.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, sizeof name - 1, name);
    static const char wmClass[] = "amorella\0Amorella";
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, cover.window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    // The scenes read the desktop picture from here, as from a screen-saver manager's.
    if (m_screenshotAtom != XCB_NONE)
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, cover.window, m_screenshotAtom,
                            XCB_ATOM_PIXMAP, 32, 1, &cover.picture);
    if (m_hasShape)
        xcb_shape_select_input(m_c, cover.window, 1);
    xcb_map_window(m_c, cover.window);
}

bool Covers::cover()
{
    const bool composite = HasComposite(m_c);
    bool any = false;
    for (ScreenCover &cover : m_screens) {
        capture(cover);
        cover.parent = cover.screen->root;
        if (composite) {
            xcb_composite_get_overlay_window_reply_t *overlay =
                xcb_composite_get_overlay_window_reply(
                    m_c, xcb_composite_get_overlay_window(m_c, cover.screen->root), nullptr);
            if (overlay && overlay->overlay_win != XCB_NONE) {
                cover.parent = overlay->overlay_win;
                cover.inOverlay = true;
            }
            std::free(overlay);
        }
        // Siblings that come or rise, and the root's own size.
        const uint32_t parentMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, cover.parent, XCB_CW_EVENT_MASK, &parentMask);
        if (cover.parent != cover.screen->root) {
            const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, cover.screen->root, XCB_CW_EVENT_MASK, &rootMask);
        }
        if (m_hasRandr)
            xcb_randr_select_input(m_c, cover.screen->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
        makeWindow(cover);
        any = true;
    }
    xcb_flush(m_c);
    return any;
}

void Covers::uncover()
{
    for (ScreenCover &cover : m_screens) {
        if (cover.window != XCB_NONE)
            xcb_destroy_window(m_c, cover.window);
        if (cover.inOverlay)
            xcb_composite_release_overlay_window(m_c, cover.screen->root);
        if (cover.picture != XCB_NONE)
            xcb_free_pixmap(m_c, cover.picture);
        if (cover.retired != XCB_NONE)
            xcb_free_pixmap(m_c, cover.retired);
        const uint32_t none = 0;
        xcb_change_window_attributes(m_c, cover.screen->root, XCB_CW_EVENT_MASK, &none);
        cover.window = cover.picture = cover.retired = XCB_NONE;
        cover.inOverlay = false;
    }
    xcb_flush(m_c);
}

void Covers::resizeTo(ScreenCover &cover, uint16_t width, uint16_t height)
{
    if (width == cover.width && height == cover.height)
        return;
    // A new picture: the old desktop where it was, black where the screen grew.
    const xcb_pixmap_t picture = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, cover.screen->root_depth, picture, cover.screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(m_c);
    const uint32_t values[] = {cover.screen->black_pixel, 0};
    xcb_create_gc(m_c, gc, picture, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t all = {0, 0, width, height};
    xcb_poly_fill_rectangle(m_c, picture, gc, 1, &all);
    xcb_copy_area(m_c, cover.picture, picture, gc, 0, 0, 0, 0, std::min(width, cover.width),
                  std::min(height, cover.height));
    xcb_free_gc(m_c, gc);
    if (cover.retired != XCB_NONE)
        xcb_free_pixmap(m_c, cover.retired);
    cover.retired = cover.picture;
    cover.picture = picture;
    cover.width = width;
    cover.height = height;
    xcb_change_window_attributes(m_c, cover.window, XCB_CW_BACK_PIXMAP, &cover.picture);
    if (m_screenshotAtom != XCB_NONE)
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, cover.window, m_screenshotAtom,
                            XCB_ATOM_PIXMAP, 32, 1, &cover.picture);
    putBack(cover);
    xcb_clear_area(m_c, 1, cover.window, 0, 0, 0, 0);
}

void Covers::putBack(ScreenCover &cover)
{
    const uint32_t values[] = {0, 0, cover.width, cover.height, 0, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_c, cover.window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH |
                             XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
}

void Covers::raise(ScreenCover &cover, int64_t nowMs)
{
    if (nowMs - m_raiseWindowStart >= RaiseWindowMs) {
        m_raiseWindowStart = nowMs;
        m_raisesInWindow = 0;
    }
    if (++m_raisesInWindow > RaisesPerWindow) {
        if (m_raiseDue < 0)
            m_raiseDue = m_raiseWindowStart + RaiseWindowMs;
        return;
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_c, cover.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void Covers::tick(int64_t nowMs)
{
    if (m_raiseDue < 0 || nowMs < m_raiseDue)
        return;
    m_raiseDue = -1;
    m_raiseWindowStart = nowMs;
    m_raisesInWindow = 0;
    for (ScreenCover &cover : m_screens)
        if (cover.window != XCB_NONE)
            raise(cover, nowMs);
    xcb_flush(m_c);
}

ScreenCover *Covers::find(xcb_window_t ScreenCover::*field, xcb_window_t window)
{
    for (ScreenCover &cover : m_screens)
        if (window != XCB_NONE && cover.*field == window)
            return &cover;
    return nullptr;
}

ScreenCover *Covers::byWindow(xcb_window_t window)
{
    return find(&ScreenCover::window, window);
}

ScreenCover *Covers::byParent(xcb_window_t parent)
{
    return find(&ScreenCover::parent, parent);
}

ScreenCover *Covers::byRoot(xcb_window_t root)
{
    for (ScreenCover &cover : m_screens)
        if (cover.screen->root == root)
            return &cover;
    return nullptr;
}

bool Covers::handle(const xcb_generic_event_t *event)
{
    const uint8_t kind = event->response_type & 0x7f;
    if (m_hasShape && kind == m_shapeEvent + XCB_SHAPE_NOTIFY) {
        const auto *shape = reinterpret_cast<const xcb_shape_notify_event_t *>(event);
        if (byWindow(shape->affected_window) && shape->shaped)
            xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, shape->shape_kind, shape->affected_window, 0, 0,
                           XCB_NONE);
        xcb_flush(m_c);
        return true;
    }
    if (m_hasRandr && kind == m_randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        const auto *change =
            reinterpret_cast<const xcb_randr_screen_change_notify_event_t *>(event);
        if (ScreenCover *cover = byRoot(change->root)) {
            const bool turned =
                change->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
            resizeTo(*cover, turned ? change->height : change->width,
                     turned ? change->width : change->height);
        }
        xcb_flush(m_c);
        return true;
    }
    switch (kind) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (ScreenCover *root = byRoot(configure->window);
            root && configure->event == configure->window) {
            resizeTo(*root, configure->width, configure->height);
        } else if (ScreenCover *cover = byWindow(configure->window)) {
            if (configure->event == configure->window &&
                (configure->x != 0 || configure->y != 0 || configure->width != cover->width ||
                 configure->height != cover->height || configure->border_width != 0))
                putBack(*cover);
        } else if (ScreenCover *sibling = byParent(configure->event)) {
            raise(*sibling, NowMs());
        } else {
            return false;
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        ScreenCover *sibling = byParent(map->event);
        if (!sibling || map->window == sibling->window)
            return byWindow(map->window) != nullptr || sibling != nullptr;
        raise(*sibling, NowMs());
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        ScreenCover *cover = byWindow(unmap->window);
        if (!cover)
            return byParent(unmap->event) != nullptr;
        xcb_map_window(m_c, cover->window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        ScreenCover *cover = byWindow(reparent->window);
        if (!cover)
            return byParent(reparent->event) != nullptr;
        if (reparent->parent != cover->parent) {
            xcb_reparent_window(m_c, cover->window, cover->parent, 0, 0);
            xcb_map_window(m_c, cover->window);
            putBack(*cover);
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroy = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        ScreenCover *cover = byWindow(destroy->window);
        if (!cover)
            return byParent(destroy->event) != nullptr;
        makeWindow(*cover);
        break;
    }
    case XCB_CREATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_EXPOSE:
        return byParent(reinterpret_cast<const xcb_create_notify_event_t *>(event)->parent) ||
               kind == XCB_EXPOSE;
    default:
        return false;
    }
    xcb_flush(m_c);
    return true;
}

} // namespace amorella::keeper
