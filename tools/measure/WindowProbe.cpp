// Watches the application's window from outside, through the X server, for
// measuring the running application (Xvfb with a window manager):
//   ZurevEdaveWindowProbe startup TITLE [TIMEOUT_S]
//     waits for a top-level window whose name holds TITLE, then grabs its image every
//     few milliseconds: first_paint_ms is the first image that is not one
//     flat colour, settled_ms the last change before the image stayed the
//     same for two seconds (both counted from the probe's start, which the
//     caller starts together with the application). With PROBE_CHANGES=1
//     it also prints each change's time and the box of pixels that changed.
//   ZurevEdaveWindowProbe switches TITLE OTHER_TITLE SWITCHES INTERVAL_S
//     asks the window manager to activate OTHER_TITLE and TITLE's other
//     windows in turn, SWITCHES times, INTERVAL_S apart, while it pings
//     TITLE's window (_NET_WM_PING) every 2 ms: the reply comes from
//     the application's event loop, so its delay is how long the main thread
//     was busy. Prints, per switch, the longest reply delay in the second
//     after it, their median, and the longest delay between switches.
//   ZurevEdaveWindowProbe keys TITLE STEP...
//     for each STEP: a key (modifiers and a key joined by "+", e.g. ctrl+4,
//     ctrl+Left, ctrl+shift+r), "click:X,Y" (the first button at that point
//     of the window), "wheel:X,Y,N" (N notches of the wheel there, down;
//     negative: up) or "type:TEXT" (lower-case letters, digits and spaces,
//     one key each), optionally named "LABEL=STEP" in the output: waits
//     until TITLE's window has not changed for a second, takes its image,
//     gives the step through the X server's test extension (a key goes to
//     the window with the focus), then waits for the server's damage
//     reports of the window (each is when the application's drawing reached
//     the server) and takes the image at each: first_change_ms is the first
//     report after which the image differs from the one before the step,
//     settled_ms the last such report before a second without one (both
//     counted from the step). All along it pings the window as the switches
//     mode does: longest_block_ms is the longest reply delay from the step
//     until a second after it settled, the longest the main thread was busy.
//     Polling the image instead (a server without the damage extension)
//     adds the time of an image read to each figure and keeps the server
//     busy. A step after which the window did not change fails the run
//     unless PROBE_UNCHANGED_OK is set (a step that opens a window of its
//     own). A step waits 20 s at most for the window to settle, before and
//     after (PROBE_STEP_LIMIT_MS: a blinking text cursor never settles).
//     PROBE_CHANGES and PROBE_FRAMES as for startup. PROBE_IMAGES=0 (with
//     the damage extension) reads no image during a step, so the server
//     does no work for the probe but the pings: each damage report is then
//     taken for a change, and a step is quiet after a second without one.
// Times are wall-clock milliseconds.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Connection {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    Connection() {
        int screenNumber = 0;
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "no X display\n");
            std::exit(2);
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
        root = it.data->root;
    }
    ~Connection() { xcb_disconnect(c); }

    xcb_atom_t atom(const char *name) {
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }

    std::vector<xcb_window_t> clients() {
        std::vector<xcb_window_t> windows;
        auto *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (reply) {
            const auto *data = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            windows.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return windows;
    }

    // _NET_WM_NAME, else WM_NAME (older toolkits set only that).
    std::string name(xcb_window_t window) {
        std::string text;
        for (const auto &[property, type] : {std::pair(atom("_NET_WM_NAME"), atom("UTF8_STRING")),
                                             std::pair(static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME),
                                                       static_cast<xcb_atom_t>(XCB_ATOM_STRING))}) {
            auto *reply =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 256), nullptr);
            if (reply) text.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
            if (!text.empty()) break;
        }
        return text;
    }

    // The first client window whose name holds `title`.
    std::optional<xcb_window_t> find(const std::string &title) {
        for (xcb_window_t window : clients())
            if (name(window).find(title) != std::string::npos) return window;
        return std::nullopt;
    }

    std::uint16_t width = 0;

    // The window's pixels (four bytes each, rows of `width`), or nothing while it cannot be read.
    std::optional<std::vector<std::uint8_t>> image(xcb_window_t window) {
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry) return std::nullopt;
        const std::uint16_t height = geometry->height;
        width = geometry->width;
        std::free(geometry);
        auto *reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!reply) return std::nullopt;
        const std::uint8_t *data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> pixels(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return pixels;
    }
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool flat(const std::vector<std::uint8_t> &pixels) {
    if (pixels.size() < 4) return true;
    for (std::size_t i = 4; i + 3 < pixels.size(); i += 4)
        if (std::memcmp(&pixels[i], &pixels[0], 3) != 0) return false;
    return true;
}

// The box of pixels that differ between two images of one size, as "x y width height".
std::string changedBox(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b, int width) {
    if (a.size() != b.size() || width <= 0) return "whole";
    int left = width, top = -1, right = -1, bottom = -1;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 3) == 0) continue;
        const int x = int(i / 4) % width, y = int(i / 4) / width;
        left = std::min(left, x);
        right = std::max(right, x);
        if (top < 0) top = y;
        bottom = y;
    }
    if (top < 0) return "none";
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right - left + 1) + " " +
           std::to_string(bottom - top + 1);
}

void savePpm(const std::string &path, const std::vector<std::uint8_t> &pixels, int width) {
    if (width <= 0) return;
    const int height = int(pixels.size() / 4) / width;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            const std::uint8_t rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
}

// Pings a window (_NET_WM_PING) every 2 ms on a thread and a connection of
// its own, so that the probe's image reads do not delay the replies' reading:
// the reply comes from the application's event loop, so its delay is how
// long the main thread was busy. Times are milliseconds from the pinger's
// making.
class Pinger {
public:
    explicit Pinger(xcb_window_t pinged) : window_(pinged) {
        // The application answers a ping on the root window with the structure
        // mask (not the substructure one the protocol suggests): both are selected.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_.c, x_.root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_.c);
        thread_ = std::thread([this] { run(); });
    }
    ~Pinger() {
        stop_ = true;
        thread_.join();
    }

    double now() const { return millisecondsSince(start_); }

    // Every reply as (when answered, delay), and a ping still unanswered
    // with its age now.
    std::vector<std::pair<double, double>> delays() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::pair<double, double>> all = delays_;
        const double at = now();
        for (const auto &[serial, when] : sent_) all.emplace_back(at, at - when);
        return all;
    }

    // The longest delay of the pings answered in [from, to), a ping sent
    // before `to` and still unanswered counting with its age now.
    double longest(double from, double to) const {
        double worst = 0;
        for (const auto &[answered, delay] : delays())
            if (answered >= from && answered - delay < to) worst = std::max(worst, delay);
        return worst;
    }

private:
    void run() {
        const xcb_atom_t protocols = x_.atom("WM_PROTOCOLS"), ping = x_.atom("_NET_WM_PING");
        std::uint32_t serial = 1;
        double nextPing = 0;
        while (!stop_) {
            if (now() >= nextPing) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = window_;
                event.type = protocols;
                event.data.data32[0] = ping;
                event.data.data32[1] = serial;
                event.data.data32[2] = window_;
                xcb_send_event(x_.c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
                xcb_flush(x_.c);
                const std::lock_guard lock(mutex_);
                nextPing = now();
                sent_[serial++] = nextPing;
                nextPing += 2;
            }
            while (xcb_generic_event_t *event = xcb_poll_for_event(x_.c)) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == protocols &&
                    message->data.data32[0] == ping) {
                    const std::lock_guard lock(mutex_);
                    if (auto found = sent_.find(message->data.data32[1]); found != sent_.end()) {
                        const double answered = now();
                        delays_.emplace_back(answered, answered - found->second);
                        sent_.erase(found);
                    }
                }
                std::free(event);
            }
            pollfd descriptor{xcb_get_file_descriptor(x_.c), POLLIN, 0};
            ::poll(&descriptor, 1, std::max(0, static_cast<int>(nextPing - now())) + 1);
        }
    }

    Connection x_;
    const xcb_window_t window_;
    const Clock::time_point start_ = Clock::now();
    mutable std::mutex mutex_;
    std::map<std::uint32_t, double> sent_;  // ping serial → when sent
    std::vector<std::pair<double, double>> delays_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

int startup(const std::string &title, double timeoutSeconds) {
    const bool logChanges = std::getenv("PROBE_CHANGES") != nullptr;
    const char *framesDir = std::getenv("PROBE_FRAMES");
    const auto start = Clock::now();
    Connection x;
    std::optional<xcb_window_t> window;
    while (!window) {
        if (millisecondsSince(start) > timeoutSeconds * 1000) {
            std::printf("no window named %s\n", title.c_str());
            return 1;
        }
        window = x.find(title);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double mapped = millisecondsSince(start);
    std::optional<double> firstPaint;
    double lastChange = mapped;
    std::vector<std::uint8_t> previous;
    while (millisecondsSince(start) < timeoutSeconds * 1000) {
        std::optional<std::vector<std::uint8_t>> pixels = x.image(*window);
        const double now = millisecondsSince(start);
        if (pixels) {
            if (!firstPaint && !flat(*pixels)) firstPaint = now;
            if (*pixels != previous) {
                if (logChanges)
                    std::printf("change_ms %.0f box %s\n", now, changedBox(previous, *pixels, x.width).c_str());
                if (framesDir && *framesDir)
                    savePpm(std::string(framesDir) + "/" + std::to_string(int(now)) + ".ppm", *pixels, x.width);
                lastChange = now;
                previous = std::move(*pixels);
            }
        }
        if (firstPaint && now - lastChange > 2000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::printf("window_ms %.0f\nfirst_paint_ms %.0f\nsettled_ms %.0f\n", mapped, firstPaint.value_or(-1),
                lastChange);
    return firstPaint ? 0 : 1;
}

int switches(const std::string &title, const std::string &otherTitle, int count, double interval) {
    Connection x;
    const std::optional<xcb_window_t> window = x.find(title);
    const std::optional<xcb_window_t> other = x.find(otherTitle);
    if (!window || !other) {
        std::printf("windows not found\n");
        return 1;
    }
    Pinger pinger(*window);
    const xcb_atom_t activate = x.atom("_NET_ACTIVE_WINDOW");
    std::vector<double> switchedAt;
    double nextSwitch = interval * 1000;
    int done = 0;
    const double end = (count + 1) * interval * 1000;
    while (pinger.now() < end) {
        const double now = pinger.now();
        if (done < count && now >= nextSwitch) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = done % 2 == 0 ? *other : *window;
            event.type = activate;
            event.data.data32[0] = 2;  // from a pager: always honoured
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(x.c, 0, x.root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char *>(&event));
            switchedAt.push_back(now);
            ++done;
            nextSwitch = now + interval * 1000;
        }
        xcb_flush(x.c);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A ping still unanswered at the end counts with its age.
    const std::vector<std::pair<double, double>> delays = pinger.delays();
    double worstAfterSwitch = 0, worstBetween = 0;
    std::vector<double> afterSwitch;
    for (std::size_t index = 0; index < switchedAt.size(); ++index) {
        double worst = 0;
        for (const auto &[answered, delay] : delays)
            if (answered >= switchedAt[index] && answered < switchedAt[index] + 1000) worst = std::max(worst, delay);
        std::printf("switch %zu: longest_delay_ms %.1f\n", index + 1, worst);
        afterSwitch.push_back(worst);
        worstAfterSwitch = std::max(worstAfterSwitch, worst);
    }
    for (const auto &[answered, delay] : delays) {
        bool nearSwitch = false;
        for (double at : switchedAt) nearSwitch = nearSwitch || (answered >= at && answered < at + 1000);
        if (!nearSwitch) worstBetween = std::max(worstBetween, delay);
    }
    std::printf("median_after_switch_ms %.1f\n", median(afterSwitch));
    std::printf("pings %zu\nlongest_after_switch_ms %.1f\nlongest_between_ms %.1f\n", delays.size(), worstAfterSwitch,
                worstBetween);
    return 0;
}

// The keysym of one part of a key name: a modifier, a named key or one character.
std::optional<xcb_keysym_t> keysymNamed(const std::string &name) {
    static const std::map<std::string, xcb_keysym_t> named = {
        {"ctrl", 0xffe3},  {"shift", 0xffe1}, {"alt", 0xffe9},    {"Left", 0xff51},  {"Up", 0xff52},
        {"Right", 0xff53}, {"Down", 0xff54},  {"Return", 0xff0d}, {"Escape", 0xff1b}, {"Tab", 0xff09},
        {"space", 0x20},   {"comma", 0x2c},  {"period", 0x2e}};
    if (auto found = named.find(name); found != named.end()) return found->second;
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7f) return static_cast<xcb_keysym_t>(name[0]);
    return std::nullopt;
}

// The keycodes of KEY's keys (modifiers and a key joined by "+"), or nothing when a part has no key.
std::optional<std::vector<xcb_keycode_t>> keycodes(Connection &x, const std::string &key) {
    const xcb_setup_t *setup = xcb_get_setup(x.c);
    const std::uint8_t first = setup->min_keycode, count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    auto *mapping = xcb_get_keyboard_mapping_reply(x.c, xcb_get_keyboard_mapping(x.c, first, count), nullptr);
    if (!mapping) return std::nullopt;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    std::vector<xcb_keycode_t> codes;
    std::size_t from = 0;
    while (from <= key.size()) {
        const std::size_t plus = key.find('+', from + 1);
        const std::string part = key.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        from = plus == std::string::npos ? key.size() + 1 : plus + 1;
        const std::optional<xcb_keysym_t> symbol = keysymNamed(part);
        std::optional<xcb_keycode_t> code;
        for (int index = 0; symbol && !code && index < count * perCode; ++index)
            if (symbols[index] == *symbol) code = static_cast<xcb_keycode_t>(first + index / perCode);
        if (!code) {
            std::free(mapping);
            return std::nullopt;
        }
        codes.push_back(*code);
    }
    std::free(mapping);
    return codes;
}

// Presses and releases KEY's keys (modifiers first, released last); false
// when a part has no key.
bool typeKey(Connection &x, const std::string &key) {
    const std::optional<std::vector<xcb_keycode_t>> codes = keycodes(x, key);
    if (!codes) return false;
    for (xcb_keycode_t code : *codes) xcb_test_fake_input(x.c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto code = codes->rbegin(); code != codes->rend(); ++code)
        xcb_test_fake_input(x.c, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return true;
}

// Moves the pointer to (x, y) of `window` and presses and releases `button`
// `times` times: 1 clicks, 4 and 5 turn the wheel a notch up and down.
bool press(Connection &x, xcb_window_t window, int left, int top, std::uint8_t button, int times) {
    auto *translated = xcb_translate_coordinates_reply(
        x.c, xcb_translate_coordinates(x.c, window, x.root, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top)),
        nullptr);
    if (!translated) return false;
    const std::int16_t rootX = translated->dst_x, rootY = translated->dst_y;
    std::free(translated);
    xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root, rootX, rootY, 0);
    for (int i = 0; i < times; ++i) {
        xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    return true;
}

// One step of the keys mode: a key ("ctrl+4"), a click at a point of the
// window ("click:X,Y"), N notches of the wheel down there ("wheel:X,Y,N";
// a negative N turns it up) or text typed key by key ("type:TEXT", one key per
// character); false when it cannot be given.
bool giveStep(Connection &x, xcb_window_t window, const std::string &step) {
    bool given = true;
    if (step.rfind("click:", 0) == 0) {
        int left = 0, top = 0;
        given = std::sscanf(step.c_str() + 6, "%d,%d", &left, &top) == 2 && press(x, window, left, top, 1, 1);
    } else if (step.rfind("wheel:", 0) == 0) {
        int left = 0, top = 0, notches = 0;
        given = std::sscanf(step.c_str() + 6, "%d,%d,%d", &left, &top, &notches) == 3 && notches != 0 &&
                press(x, window, left, top, notches > 0 ? 5 : 4, std::abs(notches));
    } else if (step.rfind("type:", 0) == 0) {
        for (char character : step.substr(5))
            given = given && typeKey(x, character == ' ' ? std::string("space") : std::string(1, character));
    } else {
        given = typeKey(x, step);
    }
    // Waits until the server has taken the input.
    std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return given;
}

int keys(const std::string &title, const std::vector<std::string> &steps) {
    Connection x;
    const std::optional<xcb_window_t> window = x.find(title);
    if (!window) {
        std::printf("no window named %s\n", title.c_str());
        return 1;
    }
    const bool logChanges = std::getenv("PROBE_CHANGES") != nullptr;
    const char *framesDir = std::getenv("PROBE_FRAMES");
    const char *images = std::getenv("PROBE_IMAGES");
    Pinger pinger(*window);
    // Damage reports of the window, when the server has the extension.
    std::optional<std::uint8_t> damageEvent;
    xcb_damage_damage_t damage = 0;
    if (const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x.c, &xcb_damage_id);
        extension && extension->present) {
        std::free(xcb_damage_query_version_reply(
            x.c, xcb_damage_query_version(x.c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        damage = xcb_generate_id(x.c);
        xcb_damage_create(x.c, damage, *window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damageEvent = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
        xcb_flush(x.c);
    }
    // Without the extension the images are the only way to see a change.
    const bool readsImages = !damageEvent || !images || std::string(images) != "0";
    // The time of the next damage report within `wait` ms of `from`, or
    // nothing (without the extension: after `wait` ms).
    const auto nextDamage = [&](Clock::time_point from, double wait) -> std::optional<double> {
        const double until = millisecondsSince(from) + wait;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x.c)) {
                const bool damaged = damageEvent && (event->response_type & 0x7f) == *damageEvent;
                std::free(event);
                if (damaged) {
                    const double at = millisecondsSince(from);
                    // Cleared, so the next drawing reports again.
                    xcb_damage_subtract(x.c, damage, XCB_NONE, XCB_NONE);
                    xcb_flush(x.c);
                    return at;
                }
            }
            const double left = until - millisecondsSince(from);
            if (left <= 0) return std::nullopt;
            pollfd descriptor{xcb_get_file_descriptor(x.c), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(left) + 1);
        }
    };
    // Until the image has stayed the same for `quiet` ms (or `limit` ms
    // passed), compared from `previous` on.
    const auto waitForQuiet = [&](Clock::time_point from, std::optional<std::vector<std::uint8_t>> previous,
                                  double quiet, double limit, std::optional<double> *firstChange) {
        double lastChange = 0;
        while (millisecondsSince(from) < limit) {
            double now = 0;
            if (damageEvent) {
                const std::optional<double> damaged = nextDamage(from, quiet);
                if (!damaged) break;
                now = *damaged;
            }
            if (!readsImages) {
                if (firstChange && !*firstChange) *firstChange = now;
                lastChange = now;
                continue;
            }
            std::optional<std::vector<std::uint8_t>> pixels = x.image(*window);
            if (!damageEvent) now = millisecondsSince(from);
            if (pixels && (!previous || *pixels != *previous)) {
                if (firstChange && logChanges && previous)
                    std::printf("  change_ms %.0f box %s\n", now, changedBox(*previous, *pixels, x.width).c_str());
                if (firstChange && framesDir && *framesDir)
                    savePpm(std::string(framesDir) + "/" + std::to_string(int(now)) + ".ppm", *pixels, x.width);
                if (firstChange && !*firstChange) *firstChange = now;
                lastChange = now;
                previous = std::move(pixels);
            }
            if (!damageEvent) {
                if (now - lastChange > quiet) break;
                nextDamage(Clock::now(), 2);
            }
        }
        return lastChange;
    };
    // A text field's blinking cursor never lets the window settle.
    const double stepLimit = std::getenv("PROBE_STEP_LIMIT_MS") ? std::atof(std::getenv("PROBE_STEP_LIMIT_MS")) : 20000;
    int failures = 0;
    for (const std::string &labelled : steps) {
        // "LABEL=STEP" names the step in the output.
        const std::size_t equals = labelled.find('=');
        const std::string step = equals == std::string::npos ? labelled : labelled.substr(equals + 1);
        const std::string label = equals == std::string::npos ? labelled : labelled.substr(0, equals);
        const auto image = [&]() -> std::optional<std::vector<std::uint8_t>> {
            if (!readsImages) return std::nullopt;
            return x.image(*window);
        };
        waitForQuiet(Clock::now(), image(), 1000, stepLimit, nullptr);
        std::optional<std::vector<std::uint8_t>> before = image();
        const auto start = Clock::now();
        const double pressed = pinger.now();
        if (!giveStep(x, *window, step)) {
            std::printf("%s: no such key\n", label.c_str());
            ++failures;
            continue;
        }
        std::optional<double> firstChange;
        const double settled = waitForQuiet(start, std::move(before), 1000, stepLimit, &firstChange);
        // Every ping answered from the key on until the window has been
        // quiet for the second after it settled.
        const double block = pinger.longest(pressed, pinger.now());
        std::printf("%s: first_change_ms %.0f settled_ms %.0f longest_block_ms %.1f\n", label.c_str(),
                    firstChange.value_or(-1), settled, block);
        std::fflush(stdout);
        // A step that changes no pixel of the window (a window of its own opens) still counts by its block.
        if (!firstChange && !std::getenv("PROBE_UNCHANGED_OK")) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup" && argc >= 3) return startup(argv[2], argc > 3 ? std::atof(argv[3]) : 60);
    if (mode == "switches" && argc >= 6) return switches(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]));
    if (mode == "keys" && argc >= 4) return keys(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::fprintf(stderr,
                 "usage: %s startup TITLE [TIMEOUT_S]\n       %s switches TITLE OTHER_TITLE SWITCHES INTERVAL_S\n"
                 "       %s keys TITLE STEP...\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
