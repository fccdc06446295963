/*
 * Owns an X selection from a thread with its own connection and answers requests for it as the
 * chosen behaviour dictates. The constructor starts the thread and waits until it reports whether
 * it became the owner; the thread then serves events until the destructor raises the stop flag or
 * the connection fails. Every selection request is recorded under a mutex, so a test can read the
 * list while the thread is still serving.
 */
#include "ScriptedSelectionOwner.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>

namespace {

xcb_atom_t intern(xcb_connection_t* c, QByteArray const& name)
{
    // The 0 lets the server create a name it does not know yet; XCB_NONE comes back only when the
    // request itself fails.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr);
    xcb_atom_t const atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

QByteArray nameOf(xcb_connection_t* c, xcb_atom_t atom)
{
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply)
        return {};
    QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

void notify(xcb_connection_t* c, xcb_selection_request_event_t const& request, xcb_atom_t property)
{
    // xcb_send_event always reads 32 bytes and the event struct is shorter, so the union supplies
    // zeroed padding.
    union {
        xcb_selection_notify_event_t event;
        char bytes[32];
    } n {};
    n.event.response_type = XCB_SELECTION_NOTIFY;
    n.event.time = request.time;
    n.event.requestor = request.requestor;
    n.event.selection = request.selection;
    n.event.target = request.target;
    // XCB_NONE here tells the requestor that the conversion was refused.
    n.event.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, n.bytes);
    xcb_flush(c);
}

}

ScriptedSelectionOwner::ScriptedSelectionOwner(QByteArray const& display, QByteArray const& selection,
    std::vector<Offer> offers, Behaviour behaviour)
    : m_offers(std::move(offers))
    , m_behaviour(behaviour)
{
    std::promise<bool> ready;
    auto owning = ready.get_future();
    // The promise lives on the constructor's stack, so run must set it once on every path and
    // leave it alone afterwards; the strings are copied because the thread outlives this call.
    m_thread = std::thread([this, display, selection, &ready] { run(display, selection, &ready); });
    m_owning = owning.get();
}

ScriptedSelectionOwner::~ScriptedSelectionOwner()
{
    // Must come before the join, which would otherwise wait for a loop that has no reason to end.
    m_stop = true;
    m_thread.join();
}

std::vector<QByteArray> ScriptedSelectionOwner::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void ScriptedSelectionOwner::record(QByteArray const& target)
{
    std::lock_guard lock(m_mutex);
    m_requested.push_back(target);
}

void ScriptedSelectionOwner::run(QByteArray display, QByteArray selection, std::promise<bool>* ready)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        ready->set_value(false);
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t const window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t const selectionAtom = intern(c, selection);
    xcb_atom_t const targetsAtom = intern(c, "TARGETS");
    xcb_atom_t const incrAtom = intern(c, "INCR");
    std::vector<xcb_atom_t> targets { targetsAtom };
    for (auto const& [name, _] : m_offers)
        targets.push_back(intern(c, name));
    xcb_set_selection_owner(c, window, selectionAtom, XCB_CURRENT_TIME);
    // Asking back takes a round trip, so the ownership request has been handled by the server
    // before the constructor is released.
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selectionAtom), nullptr);
    bool const owning = owner && owner->owner == window;
    std::free(owner);
    ready->set_value(owning);

    while (!m_stop && !xcb_connection_has_error(c)) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            // The wait is capped at 20 ms so that the stop flag is noticed even when no event
            // arrives.
            pollfd p { xcb_get_file_descriptor(c), POLLIN, 0 };
            ::poll(&p, 1, 20);
            continue;
        }
        // The mask drops the top bit, which marks events sent by another client.
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            auto const request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            QByteArray const target = nameOf(c, request.target);
            // Recorded before any answer, so a requestor that has its reply is already in the
            // list, TARGETS requests included.
            record(target);
            if (request.target == targetsAtom) {
                // The property has to be written before the notify, since the requestor reads it
                // on receiving that event.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                    32, std::uint32_t(targets.size()), targets.data());
                notify(c, request, request.property);
            } else if (m_behaviour == Behaviour::diesMidTransfer) {
                // Announces an incremental transfer of 1,048,576 bytes, then leaves the loop and
                // disconnects without sending a chunk. The break skips the free at the loop's end,
                // hence the one here.
                std::uint32_t const size = 1 << 20;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incrAtom, 32, 1,
                    &size);
                notify(c, request, request.property);
                std::free(event);
                break;
            } else if (m_behaviour == Behaviour::answers) {
                // With any behaviour not named in these branches, a request for data is recorded
                // but gets no notify, leaving the requestor waiting.
                auto it = std::find_if(m_offers.begin(), m_offers.end(), [&](Offer const& o) { return o.first == target; });
                if (it == m_offers.end()) {
                    notify(c, request, XCB_NONE);
                } else {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                        request.target, 8, std::uint32_t(it->second.size()), it->second.constData());
                    notify(c, request, request.property);
                }
            }
        }
        std::free(event);
    }
    // Closing the connection also destroys the window, and with it the ownership of the selection.
    xcb_disconnect(c);
}
