/*
 * Takes a screenshot that counts only if the program's windows did not change while it was read.
 * grab reads the serials, makes sure a compositing manager has caught up, takes the picture and
 * reads the serials again; any difference discards it. Requests for many windows are sent in one
 * batch before the first reply is awaited, which keeps the two readings close to the picture.
 * Failures come back as null images, so callers can simply try again.
 */
#include "PictureAtRest.h"

#include "support/XServerFixture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

// xcb hands out replies allocated with malloc, so they are released with free rather than delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* r) { return Reply<T>(r, &std::free); }

xcb_atom_t atom(xcb_connection_t* c, char const* name)
{
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The windows' places and whether they are mapped, asked all at once: one round trip.
std::vector<std::pair<xcb_window_t, QRect>> mapped(xcb_connection_t* c, std::vector<xcb_window_t> const& windows)
{
    // All the cookies are gathered before a reply is read; asking and waiting window by window
    // would cost a round trip for each.
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> asked;
    for (auto window : windows)
        asked.emplace_back(xcb_get_window_attributes(c, window), xcb_get_geometry(c, window));
    std::vector<std::pair<xcb_window_t, QRect>> found;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto attributes = reply(xcb_get_window_attributes_reply(c, asked[i].first, nullptr));
        auto geometry = reply(xcb_get_geometry_reply(c, asked[i].second, nullptr));
        // A window may vanish between the listing and this request; its null reply then just
        // leaves it out.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // X gives the size without the border but the position of its outer corner: a width of 100
        // with a border of 2 covers 104 pixels.
        int border = 2 * geometry->border_width;
        found.emplace_back(windows[i], QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border));
    }
    return found;
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, std::vector<xcb_window_t> const& parents)
{
    std::vector<xcb_query_tree_cookie_t> asked;
    for (auto parent : parents)
        asked.push_back(xcb_query_tree(c, parent));
    std::vector<xcb_window_t> found;
    for (auto cookie : asked) {
        auto tree = reply(xcb_query_tree_reply(c, cookie, nullptr));
        if (!tree)
            continue;
        auto* children = xcb_query_tree_children(tree.get());
        found.insert(found.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    return found;
}

}

PictureAtRest::PictureAtRest(QByteArray const& display) : m_connection(xcb_connect(display.constData(), nullptr))
{
    // m_screen stays null on a failed connection, which is what grab tests before it sends
    // anything.
    if (xcb_connection_has_error(m_connection))
        return;
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_serial = atom(m_connection, "_ORLUNE_PICTURE");
    m_compositor = atom(m_connection, "_NET_WM_CM_S0");
}

PictureAtRest::~PictureAtRest() { xcb_disconnect(m_connection); }

QImage PictureAtRest::grab(QRect const& rect)
{
    if (!m_screen)
        return {};
    auto before = serials(rect);
    // With no serial in the rectangle there is nothing to vouch for the picture, so that counts as
    // not at rest.
    bool atRest = !before.empty();
    for (auto const& [window, serial] : before)
        atRest = atRest && serial % 2 == 0;
    if (!atRest || (compositing() && !compositorCaughtUp(rect)))
        return {};
    auto picture = grabNow(m_connection, rect);
    // The maps are compared whole, so a window that appeared, went away or drew counts as a
    // change: a serial going from 4 to 6 is even both times, yet the picture is dropped.
    return serials(rect) == before ? picture : QImage();
}

QImage PictureAtRest::grabNow(xcb_connection_t* c, QRect const& rect)
{
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    QRect area = rect.isEmpty() ? whole : rect.intersected(whole);
    auto r = reply(xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
            static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()), ~0u),
        nullptr));
    // The conversion below reads each pixel as 32 bits of RGB, which is only assumed for depth 24.
    if (!r || r->depth != 24)
        return {};
    // The image merely wraps the reply's memory, which is freed on return; copy gives it pixels of
    // its own.
    return QImage(xcb_get_image_data(r.get()), area.width(), area.height(), QImage::Format_RGB32).copy();
}

// A few round trips, each asking about every window at once: the readings before and after
// the picture stand close around it.
PictureAtRest::Serials PictureAtRest::serials(QRect const& rect)
{
    std::vector<xcb_window_t> candidates;
    // Places of top-level windows are relative to the root and can be compared with the rectangle.
    // Those of their children are relative to the parent, so the second pass takes them without
    // that test.
    for (auto const& [window, place] : mapped(m_connection, childrenOf(m_connection, {m_screen->root})))
        if (place.intersects(rect))
            candidates.push_back(window);
    // Override-redirect windows stand on the root; managed ones inside their frame.
    for (auto const& [window, place] : mapped(m_connection, childrenOf(m_connection, candidates)))
        candidates.push_back(window);
    std::vector<xcb_get_property_cookie_t> asked;
    for (auto window : candidates)
        asked.push_back(xcb_get_property(m_connection, 0, window, m_serial, XCB_ATOM_CARDINAL, 0, 1));
    Serials found;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        auto r = reply(xcb_get_property_reply(m_connection, asked[i], nullptr));
        // Accepts exactly one 32-bit value; windows without the property drop out here, frames
        // among them.
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4)
            found[candidates[i]] = *static_cast<std::uint32_t*>(xcb_get_property_value(r.get()));
    }
    return found;
}

bool PictureAtRest::compositing()
{
    // A compositing manager announces itself by owning this selection, so no owner means the
    // server's drawing is what shows.
    auto owner = reply(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_compositor), nullptr));
    return owner && owner->owner != XCB_NONE;
}

bool PictureAtRest::compositorCaughtUp(QRect const& rect)
{
    int right = m_screen->width_in_pixels - 1;
    int bottom = m_screen->height_in_pixels - 1;
    QPoint corner;
    // Takes the first corner outside the rectangle, so the mark does not get into the picture: if
    // the rectangle covers the bottom left, the bottom right is tried next.
    for (auto candidate : std::array {QPoint(0, bottom), QPoint(right, bottom), QPoint(0, 0), QPoint(right, 0)})
        if (!rect.contains(candidate)) {
            corner = candidate;
            break;
        }
    QRect pixel(corner, QSize(1, 1));
    auto colourAt = [&] {
        auto now = grabNow(m_connection, pixel);
        return now.isNull() ? std::optional<QRgb>() : std::optional<QRgb>(now.pixel(0, 0) & 0xffffff);
    };
    auto was = colourAt();
    if (!was)
        return false;
    // The server paints the new window at once; the manager shows it only once it has
    // handled the damage the server reported before, and drawn.
    QRgb const mark = *was ^ 0xffffff;
    auto token = xcb_generate_id(m_connection);
    // The values must stand in the order of their mask bits, background pixel before
    // override-redirect. The latter keeps the window manager from framing or moving the pixel.
    std::uint32_t const values[] = {mark, 1};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, token, m_screen->root, static_cast<std::int16_t>(corner.x()),
        static_cast<std::int16_t>(corner.y()), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, token);
    xcb_flush(m_connection);
    bool drawn = XServerFixture::waitUntil([&] { return colourAt() == mark; }, 2s);
    xcb_destroy_window(m_connection, token);
    xcb_flush(m_connection);
    // Gone from the screen too, so that no screenshot shows it.
    XServerFixture::waitUntil([&] { return colourAt() != mark; }, 1s);
    return drawn;
}
