#include "backends/linux/xkb_keyboard.hpp"

#include <string_view>
#include <variant>
#include <vector>

#include "backends/linux/keysym_names.hpp"
#include "key_text.hpp"
#include "modifier_glyphs.hpp"

namespace tessorin::input::linux_backend {

namespace {

CodedError no_keyboard(const std::string& display) {
  return {ErrorCode::NotAvailable, "The X server at DISPLAY=\"" + display +
                                       "\" has no usable XKB keyboard, which naming keys needs. Start the session "
                                       "without keys, or use an X server with the XKEYBOARD extension."};
}

}  // namespace

Result<std::unique_ptr<XkbKeyboard>, CodedError> XkbKeyboard::open(const XInputApi& api,
                                                                   const XcbConnection& connection) {
  std::unique_ptr<XkbKeyboard> keyboard(new XkbKeyboard(api, connection));
  bool usable = false;
  connection.bounded([&] {
    if (api.xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &keyboard->first_event_,
                                        nullptr) == 0) {
      return;
    }
    keyboard->device_ = api.xkb_x11_get_core_keyboard_device_id(connection.get());
    keyboard->context_ = api.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    usable = keyboard->device_ >= 0 && keyboard->context_ != nullptr && keyboard->read_keymap();
  });
  if (connection.stopped_answering()) return connection.did_not_answer();
  if (!usable) return no_keyboard(connection.display());
  constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  constexpr std::uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                      XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                      XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                      XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  if (!connection.check(api.xcb_xkb_select_events_checked(connection.get(), keyboard->device_, kEvents, 0, kEvents,
                                                          kMapParts, kMapParts, nullptr))) {
    return no_keyboard(connection.display());
  }
  return keyboard;
}

XkbKeyboard::~XkbKeyboard() {
  if (state_ != nullptr) api_.xkb_state_unref(state_);
  if (keymap_ != nullptr) api_.xkb_keymap_unref(keymap_);
  if (context_ != nullptr) api_.xkb_context_unref(context_);
}

bool XkbKeyboard::load() {
  bool loaded = false;
  connection_.bounded([&] { loaded = read_keymap(); });
  return loaded;
}

bool XkbKeyboard::read_keymap() {
  xcb_connection_t* const connection = connection_.get();
  xkb_keymap* keymap = api_.xkb_x11_keymap_new_from_device(context_, connection, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return false;
  xkb_state* server = api_.xkb_x11_state_new_from_device(keymap, connection, device_);
  xkb_state* state = api_.xkb_state_new(keymap);
  if (server == nullptr || state == nullptr) {
    if (server != nullptr) api_.xkb_state_unref(server);
    if (state != nullptr) api_.xkb_state_unref(state);
    api_.xkb_keymap_unref(keymap);
    return false;
  }
  // The server's state is read later than the events waiting in our queue: its held modifiers
  // may belong to keys we have not seen yet (a notice of the keyboard's switch to the XTest
  // device arrives before that device's keys). Only the locks and the layout come from it; what
  // is held is what the raw events held.
  api_.xkb_state_update_mask(state, 0, 0, api_.xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED), 0, 0,
                             api_.xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LOCKED));
  api_.xkb_state_unref(server);
  for (std::uint32_t keycode : held_) api_.xkb_state_update_key(state, keycode, XKB_KEY_DOWN);
  if (state_ != nullptr) api_.xkb_state_unref(state_);
  if (keymap_ != nullptr) api_.xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  return true;
}

bool XkbKeyboard::handle_if_keymap_event(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7f) != first_event_) return false;
  // Every XKB event shares one event code; the second byte says which one it is.
  const std::uint8_t xkb_type = event.pad0;
  if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) load();
  return true;
}

std::optional<std::string> XkbKeyboard::press(std::uint32_t keycode) {
  // A press of a key already held is the key repeating: named again, but the state has it.
  const bool repeat = !held_.insert(keycode).second;
  // The key's name is its unshifted symbol in the active layout: Shift with 4 reads ⇧4.
  xkb_layout_index_t layout = api_.xkb_state_key_get_layout(state_, keycode);
  if (layout == XKB_LAYOUT_INVALID) layout = 0;
  const xkb_keysym_t* symbols = nullptr;
  const int count = api_.xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &symbols);
  std::optional<std::string> text;
  if (count > 0) {
    if (auto label = key_label(symbols[0], api_.xkb_keysym_to_utf32(symbols[0]))) {
      const auto held = static_cast<xkb_state_component>(XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED);
      auto active = [&](const char* name) { return api_.xkb_state_mod_name_is_active(state_, name, held) > 0; };
      std::vector<std::string_view> glyphs;
      if (active(XKB_MOD_NAME_CTRL)) glyphs.push_back(kControlGlyph);
      if (active(XKB_MOD_NAME_ALT)) glyphs.push_back(kOptionGlyph);
      if (active(XKB_MOD_NAME_SHIFT)) glyphs.push_back(kShiftGlyph);
      if (active(XKB_MOD_NAME_LOGO)) glyphs.push_back(kCommandGlyph);
      if (const auto* name = std::get_if<std::string_view>(&*label)) {
        text = key_text_from_name(glyphs, *name);
      } else {
        text = key_text_from_character(glyphs, std::get<char32_t>(*label));
      }
    }
  }
  if (!repeat) api_.xkb_state_update_key(state_, keycode, XKB_KEY_DOWN);
  return text;
}

void XkbKeyboard::release(std::uint32_t keycode) {
  if (held_.erase(keycode) == 0) return;
  api_.xkb_state_update_key(state_, keycode, XKB_KEY_UP);
}

}  // namespace tessorin::input::linux_backend
