// A clipboard owner that misbehaves on purpose, for the end-to-end tests and benchmarks:
//   silent  lists its targets, never answers a request for data
//   drip    answers every target incrementally, one small piece per interval
//   slow    answers each target only after a delay
//   endless answers every target incrementally and never ends: a piece per interval
//   endless-types answers its list of targets incrementally, the list again and again without
//           end (a piece per interval), and every other target at once
// It prints "owning" once it holds the selection, "asked targets" or "asked data" for each
// request, "sending" and "sent" when the first and the last piece of a transfer go out, and
// "piece" for each piece of an endless transfer. It exits when another client takes the
// selection (or when killed), unless it lingers: then it goes on serving the transfers it had
// begun, as ICCCM allows.
// Options: --display NAME --mode MODE --targets N --delay MS --size BYTES --chunk BYTES
// --interval MS --selection NAME --text TEXT --fill LETTER (the data's bytes, instead of a
// pattern) --fill-byte N (the same, by the byte's value) --text-target NAME (the target the text
// is offered under, instead of UTF8_STRING) --ready 1 (the data of every target made before it
// takes the selection, as a program that holds its copy: making hundreds of megabytes at the
// first request takes longer than a reader waits) --linger 1 --announce BYTES (the size an incremental answer announces, instead of its
// own; 0 announces nothing) --stall MS (the wait before the first piece of an incremental
// answer, instead of the interval) --types-delay MS (the wait before each answer with the list
// of targets)
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string display;
    std::string mode = "silent";
    std::string selection = "CLIPBOARD";
    std::string text = "hostile text";
    std::string textTarget = "UTF8_STRING";
    int targets = 3;
    int delayMs = 700;
    long size = 1 << 20;
    long chunk = 4096;
    int intervalMs = 100;
    char fill = 0;
    bool linger = false;
    bool ready = false;
    long announce = -1;
    int stallMs = -1;
    int typesDelayMs = 0;
};

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// A request waiting for its answer, or an incremental transfer under way.
struct Pending {
    xcb_selection_request_event_t request;
    Clock::time_point due;
    // Made once per target and shared by its transfers: a big one takes a while to fill.
    std::shared_ptr<std::string const> data;
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 8;
    std::size_t sent = 0;
    bool incremental = false;
    bool waitingForDelete = false;
};

class Owner {
public:
    Owner(Options options)
        : m_options(std::move(options))
    {
    }

    int run()
    {
        m_c = xcb_connect(m_options.display.empty() ? nullptr : m_options.display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c))
            return 2;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        std::uint32_t const mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_selection = atom(m_options.selection);
        m_targetsAtom = atom("TARGETS");
        m_incr = atom("INCR");
        m_textTarget = atom(m_options.textTarget);
        m_offered.push_back(m_textTarget);
        internTargets();
        if (m_options.ready)
            for (auto const target : m_offered)
                dataFor(target);
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, Free> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr));
        if (!owner || owner->owner != m_window)
            return 3;
        std::printf("owning\n");
        std::fflush(stdout);
        return loop();
    }

private:
    xcb_atom_t atom(std::string const& name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Many names at once: requests in batches, so that hundreds of thousands take seconds.
    void internTargets()
    {
        int const batch = 10000;
        for (int first = 1; first < m_options.targets; first += batch) {
            std::vector<xcb_intern_atom_cookie_t> cookies;
            for (int i = first; i < std::min(m_options.targets, first + batch); ++i) {
                std::string const name = "application/x-hostile-" + std::to_string(i);
                cookies.push_back(xcb_intern_atom(m_c, 0, std::uint16_t(name.size()), name.c_str()));
            }
            for (auto const& cookie : cookies) {
                std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(m_c, cookie, nullptr));
                m_offered.push_back(reply ? reply->atom : XCB_NONE);
            }
        }
    }

    int loop()
    {
        for (;;) {
            // Requests that came in during a round trip wait in the queue, not on the socket.
            while (std::unique_ptr<xcb_generic_event_t, Free> event { xcb_poll_for_event(m_c) }) {
                if (!handle(event.get()))
                    return 0;
            }
            serveDue();
            xcb_flush(m_c);
            int timeout = 1000;
            auto const now = Clock::now();
            for (auto const& p : m_pending)
                if (!p.waitingForDelete)
                    timeout = std::min<int>(timeout,
                        int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count())));
            pollfd fd { xcb_get_file_descriptor(m_c), POLLIN, 0 };
            ::poll(&fd, 1, timeout);
            if (xcb_connection_has_error(m_c))
                return 0;
        }
    }

    bool handle(xcb_generic_event_t const* e)
    {
        switch (e->response_type & 0x7f) {
        case XCB_SELECTION_CLEAR:
            return m_options.linger;
        case XCB_SELECTION_REQUEST:
            request(*reinterpret_cast<xcb_selection_request_event_t const*>(e));
            return true;
        case XCB_PROPERTY_NOTIFY: {
            auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(e);
            if (p->state != XCB_PROPERTY_DELETE)
                return true;
            for (auto& pending : m_pending)
                if (pending.incremental && pending.waitingForDelete && pending.request.requestor == p->window
                    && pending.request.property == p->atom) {
                    pending.waitingForDelete = false;
                    bool const first = pending.sent == 0 && m_options.stallMs >= 0;
                    pending.due = Clock::now() + std::chrono::milliseconds(first ? m_options.stallMs : m_options.intervalMs);
                }
            return true;
        }
        default:
            return true;
        }
    }

    void request(xcb_selection_request_event_t const& r)
    {
        std::printf("asked %s\n", r.target == m_targetsAtom ? "targets" : "data");
        std::fflush(stdout);
        bool const endlessTypes = m_options.mode == "endless-types";
        if (r.target == m_targetsAtom && !endlessTypes && m_options.typesDelayMs > 0) {
            auto const list = targetsList();
            Pending p { r, Clock::now() + std::chrono::milliseconds(m_options.typesDelayMs),
                std::make_shared<std::string const>(reinterpret_cast<char const*>(list.data()), list.size() * sizeof(xcb_atom_t)),
                XCB_ATOM_ATOM, 32 };
            m_pending.push_back(std::move(p));
            return;
        }
        if (r.target == m_targetsAtom && !endlessTypes) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32,
                std::uint32_t(m_offered.size() + 1), targetsList().data());
            notify(r, r.property);
            return;
        }
        if (m_options.mode == "silent")
            return;
        Pending p { r, Clock::now(), dataFor(r.target), r.target };
        if (r.target == m_targetsAtom) {
            auto const list = targetsList();
            p.data = std::make_shared<std::string const>(reinterpret_cast<char const*>(list.data()), list.size() * sizeof(xcb_atom_t));
            p.type = XCB_ATOM_ATOM;
            p.format = 32;
        }
        if (m_options.mode == "slow" || (endlessTypes && r.target != m_targetsAtom)) {
            // One answer at a time, each after the delay, like a program that converts slowly.
            Clock::time_point last = Clock::now();
            for (auto const& q : m_pending)
                if (!q.incremental)
                    last = std::max(last, q.due);
            p.due = last + std::chrono::milliseconds(endlessTypes ? 0 : m_options.delayMs);
        } else {
            p.incremental = true;
            std::uint32_t const size = std::uint32_t(m_options.announce >= 0 ? m_options.announce : long(p.data->size()));
            std::uint32_t const events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(m_c, r.requestor, XCB_CW_EVENT_MASK, &events);
            // Announcing 0 leaves the property empty, as xclip does.
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, m_incr, 32, m_options.announce == 0 ? 0 : 1, &size);
            notify(r, r.property);
            p.waitingForDelete = true;
        }
        m_pending.push_back(std::move(p));
    }

    std::vector<xcb_atom_t> targetsList() const
    {
        std::vector<xcb_atom_t> list { m_targetsAtom };
        list.insert(list.end(), m_offered.begin(), m_offered.end());
        return list;
    }

    std::shared_ptr<std::string const> dataFor(xcb_atom_t target)
    {
        auto& made = m_data[target];
        if (made)
            return made;
        bool const incremental = m_options.mode == "drip" || m_options.mode == "endless";
        if (target == m_textTarget && !incremental)
            return made = std::make_shared<std::string const>(m_options.text);
        // An endless transfer repeats one piece.
        std::size_t const size = std::size_t(m_options.mode == "endless" ? m_options.chunk : m_options.size);
        if (m_options.fill)
            return made = std::make_shared<std::string const>(size, m_options.fill);
        auto data = std::make_shared<std::string>(size, 'x');
        for (std::size_t i = 0; i < data->size(); ++i)
            (*data)[i] = char('a' + (i * 7 + target) % 26);
        return made = std::move(data);
    }

    void serveDue()
    {
        auto const now = Clock::now();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->waitingForDelete || it->due > now) {
                ++it;
                continue;
            }
            auto const& r = it->request;
            std::size_t const unit = it->format / 8;
            if (!it->incremental) {
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, it->type, it->format,
                    std::uint32_t(it->data->size() / unit), it->data->data());
                notify(r, r.property);
                it = m_pending.erase(it);
                continue;
            }
            bool const endless = m_options.mode == "endless" || m_options.mode == "endless-types";
            std::size_t const piece = endless ? it->data->size()
                                              : std::min<std::size_t>(std::size_t(m_options.chunk), it->data->size() - it->sent);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, it->type, it->format,
                std::uint32_t(piece / unit), it->data->data() + (endless ? 0 : it->sent));
            if (it->sent == 0) {
                std::printf("sending\n");
                std::fflush(stdout);
            }
            it->sent += piece;
            if (endless) {
                std::printf("piece\n");
                std::fflush(stdout);
            }
            if (piece == 0) {
                std::printf("sent\n");
                std::fflush(stdout);
                it = m_pending.erase(it);
                continue;
            }
            it->waitingForDelete = true;
            ++it;
        }
    }

    void notify(xcb_selection_request_event_t const& r, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n {};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = property;
        xcb_send_event(m_c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char const*>(&n));
    }

    Options m_options;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE, m_targetsAtom = XCB_NONE, m_incr = XCB_NONE, m_textTarget = XCB_NONE;
    std::vector<xcb_atom_t> m_offered;
    std::deque<Pending> m_pending;
    std::map<xcb_atom_t, std::shared_ptr<std::string const>> m_data;
};

}

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const name = argv[i];
        std::string const value = argv[i + 1];
        if (name == "--display")
            options.display = value;
        else if (name == "--mode")
            options.mode = value;
        else if (name == "--selection")
            options.selection = value;
        else if (name == "--text")
            options.text = value;
        else if (name == "--targets")
            options.targets = std::max(1, std::atoi(value.c_str()));
        else if (name == "--delay")
            options.delayMs = std::atoi(value.c_str());
        else if (name == "--size")
            options.size = std::atol(value.c_str());
        else if (name == "--chunk")
            options.chunk = std::max(1L, std::atol(value.c_str()));
        else if (name == "--interval")
            options.intervalMs = std::atoi(value.c_str());
        else if (name == "--fill")
            options.fill = value.empty() ? 0 : value[0];
        else if (name == "--fill-byte")
            options.fill = char(std::atoi(value.c_str()));
        else if (name == "--text-target")
            options.textTarget = value;
        else if (name == "--linger")
            options.linger = value == "1";
        else if (name == "--ready")
            options.ready = value == "1";
        else if (name == "--announce")
            options.announce = std::atol(value.c_str());
        else if (name == "--stall")
            options.stallMs = std::atoi(value.c_str());
        else if (name == "--types-delay")
            options.typesDelayMs = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 1;
        }
    }
    return Owner(options).run();
}
