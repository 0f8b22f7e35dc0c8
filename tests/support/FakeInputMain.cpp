// kelvaro-fake-input: a user's pointer and keyboard on KWin, through its fake input protocol, for the desktop
// tests. KWin grants the protocol only to a program that a desktop file of the session names
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input). Reads one command a line on standard input and answers
// "ok" once the compositor has taken it, or "error: ..." :
//   move X Y                 the pointer to (X, Y) of the screen
//   button left|middle|right 1|0
//   scroll STEPS             the wheel, down for positive steps
//   keys KEY+KEY ...         each combination pressed and let go in turn, as xkb names the keys ("ctrl+w")
//   text TEXT                TEXT typed
// Exit status 1 without a compositor, 2 where it offers no fake input.

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Globals {
    org_kde_kwin_fake_input* input = nullptr;
    uint32_t version = 0;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto& g = *static_cast<Globals*>(data);
    if (!g.input && std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        g.version = std::min(version, 4u);
        g.input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, g.version));
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

// A key as the keymap gives it: its evdev code and whether Shift reaches its symbol.
struct Key {
    uint32_t code;
    bool shifted;
};

class Keyboard {
public:
    Keyboard()
        : context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
        // The compositor's default keymap, as the tests' sessions configure none.
        , keymap(context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr)
    {
    }
    ~Keyboard()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    std::optional<Key> find(xkb_keysym_t symbol) const
    {
        if (!keymap || symbol == XKB_KEY_NoSymbol)
            return std::nullopt;
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            for (xkb_level_index_t level = 0; level < 2 && level < xkb_keymap_num_levels_for_key(keymap, code, 0);
                 ++level) {
                const xkb_keysym_t* symbols = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &symbols);
                for (int i = 0; i < count; ++i)
                    if (symbols[i] == symbol)
                        return Key{code - 8, level == 1}; // xkb counts evdev codes from 8
            }
        }
        return std::nullopt;
    }

    std::optional<Key> named(std::string name) const
    {
        static const std::map<std::string, std::string> modifiers{
            {"ctrl", "Control_L"}, {"control", "Control_L"}, {"alt", "Alt_L"}, {"shift", "Shift_L"},
            {"super", "Super_L"}, {"meta", "Super_L"}};
        const auto modifier = modifiers.find(name);
        if (modifier != modifiers.end())
            name = modifier->second;
        xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (symbol == XKB_KEY_NoSymbol)
            symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        return find(symbol);
    }

private:
    xkb_context* context;
    xkb_keymap* keymap;
};

// The UTF-32 characters of UTF-8 TEXT.
std::vector<uint32_t> characters(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        uint32_t value = length == 1 ? c : c & (0xff >> (length + 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(value);
        i += length;
    }
    return out;
}

class Client {
public:
    Client(wl_display* display, org_kde_kwin_fake_input* input)
        : display(display), input(input)
    {
    }

    // The answer to one command line.
    std::string run(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "move") {
            double x = 0, y = 0;
            if (!(words >> x >> y))
                return "error: move X Y";
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (verb == "button") {
            std::string name;
            int state = 0;
            words >> name >> state;
            static const std::map<std::string, uint32_t> buttons{
                {"left", BTN_LEFT}, {"middle", BTN_MIDDLE}, {"right", BTN_RIGHT}};
            const auto button = buttons.find(name);
            if (button == buttons.end())
                return "error: no button " + name;
            org_kde_kwin_fake_input_button(input, button->second, state ? 1 : 0);
        } else if (verb == "scroll") {
            int steps = 0;
            words >> steps;
            // One notch of a wheel as libinput reports it: 15 degrees.
            org_kde_kwin_fake_input_axis(input, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(15.0 * steps));
        } else if (verb == "keys") {
            std::string combination;
            while (words >> combination) {
                std::vector<Key> held;
                std::istringstream names(combination);
                std::string name;
                while (std::getline(names, name, '+')) {
                    const auto key = keyboard.named(name);
                    if (!key)
                        return "error: no key " + name;
                    held.push_back(*key);
                }
                press(held);
            }
        } else if (verb == "text") {
            std::string text;
            std::getline(words, text);
            if (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            for (const uint32_t c : characters(text)) {
                const auto key = keyboard.find(xkb_utf32_to_keysym(c));
                if (!key)
                    return "error: no key types U+" + std::to_string(c);
                press({*key});
            }
        } else {
            return "error: unknown command " + verb;
        }
        return wl_display_roundtrip(display) >= 0 ? "ok" : "error: the compositor closed the connection";
    }

private:
    void press(std::vector<Key> keys)
    {
        const bool shifted = std::any_of(keys.begin(), keys.end(), [](const Key& k) { return k.shifted; });
        if (shifted)
            keys.insert(keys.begin(), Key{KEY_LEFTSHIFT, false});
        for (const Key& key : keys)
            org_kde_kwin_fake_input_keyboard_key(input, key.code, 1);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            org_kde_kwin_fake_input_keyboard_key(input, key->code, 0);
    }

    wl_display* display;
    org_kde_kwin_fake_input* input;
    Keyboard keyboard;
};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kelvaro-fake-input: no compositor at $WAYLAND_DISPLAY\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    if (wl_display_roundtrip(display) < 0 || !g.input || g.version < 4) {
        std::fprintf(stderr, "kelvaro-fake-input: the compositor grants no org_kde_kwin_fake_input of version 4\n");
        wl_display_disconnect(display);
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(g.input, "Kelvaro desktop tests", "a user's input in the tests");
    Client client(display, g.input);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);)
        std::cout << client.run(line) << std::endl;
    org_kde_kwin_fake_input_destroy(g.input);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
