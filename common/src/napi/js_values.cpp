/*
 * Moves values across the Node-API boundary: it converts call arguments into C++ types, builds
 * JavaScript values, and turns each failed status into a HostError. Every Node-API status is
 * checked. status_error takes the host's own message when it belongs to that status. Conversion
 * failures go through conversion_error, which names the expected type and describes the value
 * received, quoting at most 256 characters of an object's JSON so messages stay bounded.
 */
#include "js_values.hpp"

#include <algorithm>

#include "number_rules.hpp"

namespace tessorin::napi {
namespace {

// Shared tail of the one-call constructors: the value passes through on napi_ok, any other status
// becomes a HostError naming `what`.
Result<napi_value, HostError> checked(napi_env env, napi_status status, napi_value value, std::string_view what) {
  if (status != napi_ok) return status_error(env, status, what);
  return value;
}

// Longest JSON text quoted in a conversion message, in characters (code points); a longer text
// is cut there and ends in "…", so a huge object never makes a huge message.
constexpr std::size_t kMaxJsonCharacters = 256;
// Enough bytes of UTF-8 for that many characters.
constexpr std::size_t kMaxJsonBytes = kMaxJsonCharacters * 4;

// Keeps the first kMaxJsonCharacters characters of UTF-8 text and marks the cut with "…";
// `more_follows` says the text is already a prefix of a longer one.
std::string cut_json_text(std::string text, bool more_follows) {
  // Characters are counted by lead bytes, skipping continuation bytes (10xxxxxx), so the cut
  // always lands on a lead byte and never splits a character. With 257 characters, the 257th lead
  // byte is met while the count is 256, and the text ends just before it.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters == kMaxJsonCharacters) {
      text.resize(i);
      more_follows = true;
      break;
    }
    ++characters;
  }
  // The mark is added after the cut, so a cut text holds 256 characters plus the ellipsis.
  if (more_follows) text += "\u2026";
  return text;
}

// JSON text of an object for conversion messages, cut to kMaxJsonCharacters. An object whose
// JSON text cannot be made (a cycle, a BigInt, a throwing toJSON) is described by its type name
// alone: the exception is cleared here and never reaches the caller.
std::string json_text(napi_env env, napi_value value) {
  napi_value global, json, stringify, result;
  // JSON.stringify runs JavaScript and may throw; a failure anywhere in this chain yields no
  // detail, so describe gives the type name alone.
  if (napi_get_global(env, &global) != napi_ok || napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
      napi_get_named_property(env, json, "stringify", &stringify) != napi_ok ||
      napi_call_function(env, json, stringify, 1, &value, &result) != napi_ok) {
    // Clearing the exception keeps it from becoming the exception of an export that was only
    // building a message.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
    }
    return {};
  }
  napi_valuetype type;
  // A result that is not a string gives no detail.
  if (napi_typeof(env, result, &type) != napi_ok || type != napi_string) return {};
  std::size_t length = 0;
  // With a null buffer the host only reports the byte length, terminator excluded.
  if (napi_get_value_string_utf8(env, result, nullptr, 0, &length) != napi_ok) return {};
  // Only a prefix is copied; the host writes whole characters only.
  std::string text(std::min(length, kMaxJsonBytes), '\0');
  std::size_t copied = 0;
  // The size passed counts the terminator, hence size + 1. `copied` may fall short when the host
  // stops before a character that does not fit, so the text is resized to it. A 3000-byte JSON
  // text copies at most 1024 bytes, and copied < length marks it as cut.
  if (napi_get_value_string_utf8(env, result, text.data(), text.size() + 1, &copied) != napi_ok) return {};
  text.resize(copied);
  return cut_json_text(std::move(text), copied < length);
}

std::string coerced_text(napi_env env, napi_value value) {
  napi_value text_value;
  if (napi_coerce_to_string(env, value, &text_value) != napi_ok) return {};
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, text_value, nullptr, 0, &length) != napi_ok) return {};
  std::string text(length, '\0');
  // Fills the buffer the first call sized; length + 1 leaves room for the terminator the host
  // writes.
  napi_get_value_string_utf8(env, text_value, text.data(), length + 1, &length);
  return text;
}

std::string function_name(napi_env env, napi_value value) {
  napi_value name;
  // Only a string name is used; anything else, or an empty name, leaves the description as
  // "Function" alone.
  if (napi_get_named_property(env, value, "name", &name) != napi_ok) return {};
  napi_valuetype type;
  if (napi_typeof(env, name, &type) != napi_ok || type != napi_string) return {};
  return coerced_text(env, name);
}

// "String", "Number 5", "Object {\"a\":1}", "Function onFrame", ...
std::string describe(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "Unknown";
  std::string text(type_name(type));
  std::string detail;
  // Numbers and booleans add their coerced text, objects their JSON and functions their name.
  // Strings and other types get the type name alone, so 5 gives "Number 5".
  switch (type) {
    case napi_number:
    case napi_boolean:
      detail = coerced_text(env, value);
      break;
    case napi_object:
      detail = json_text(env, value);
      break;
    case napi_function:
      detail = function_name(env, value);
      break;
    default:
      break;
  }
  if (!detail.empty()) text += " " + detail;
  return text;
}

HostError conversion_error(napi_env env, napi_status status, napi_value value, std::string_view expected,
                           bool describe_value) {
  std::string reason = "Expected ";
  reason += expected;
  reason += ", got ";
  // Without describe_value, only the type name is added and no JavaScript runs. to_double and
  // to_bool use this form; to_string uses the full description.
  if (describe_value) {
    reason += describe(env, value);
  } else {
    napi_valuetype type = napi_undefined;
    reason += napi_typeof(env, value, &type) == napi_ok ? type_name(type) : "Unknown";
  }
  return {status, std::move(reason), nullptr, ErrorCode::InvalidArgument};
}

}  // namespace

HostError status_error(napi_env env, napi_status status, std::string_view what) {
  const napi_extended_error_info* info = nullptr;
  // The host's message is used only when its error code equals `status`, so a message left by a
  // different, earlier failure is never attached here.
  if (napi_get_last_error_info(env, &info) == napi_ok && info != nullptr && info->error_message != nullptr &&
      info->error_code == status) {
    return {static_cast<int>(status), std::string(what) + ": " + info->error_message, nullptr};
  }
  // For example "Creating a string failed".
  return {static_cast<int>(status), std::string(what) + " failed", nullptr};
}

HostError not_set_up_error() {
  return {kStatusGenericFailure, "[FAILED] the addon was not set up for this environment", nullptr};
}

std::string_view type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    case napi_bigint:
      return "BigInt";
  }
  return "Unknown";
}

Result<std::vector<napi_value>, HostError> arguments(napi_env env, napi_callback_info info, std::size_t count) {
  // Sized to `count` up front; napi_get_cb_info writes at most that many arguments and ignores any
  // extra the caller passed.
  std::vector<napi_value> values(count);
  std::size_t given = count;
  napi_status status = napi_get_cb_info(env, info, &given, values.data(), nullptr, nullptr);
  if (status != napi_ok) return status_error(env, status, "Reading the arguments");
  // napi_get_cb_info fills missing arguments with undefined already.
  return values;
}

Result<std::string, HostError> to_string(napi_env env, napi_value value) {
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return conversion_error(env, status, value, "a string", true);
  // The first call measures the UTF-8 byte length; the second copies into a buffer one byte larger
  // for the terminator and reports the bytes actually copied.
  std::string text(length, '\0');
  status = napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  if (status != napi_ok) return conversion_error(env, status, value, "a string", true);
  text.resize(length);
  return text;
}

Result<std::uint32_t, HostError> to_clamped_uint32(napi_env env, napi_value value) {
  TESSORIN_TRY(number, to_double(env, value));
  // Range handling is left to saturated_uint32; to_session_id differs only in using exact_uint32.
  return saturated_uint32(number);
}

Result<std::optional<std::uint32_t>, HostError> to_session_id(napi_env env, napi_value value) {
  TESSORIN_TRY(number, to_double(env, value));
  return exact_uint32(number);
}

Result<double, HostError> to_double(napi_env env, napi_value value) {
  double number = 0;
  napi_status status = napi_get_value_double(env, value, &number);
  if (status != napi_ok) return conversion_error(env, status, value, "a number", false);
  return number;
}

Result<bool, HostError> to_bool(napi_env env, napi_value value) {
  bool flag = false;
  napi_status status = napi_get_value_bool(env, value, &flag);
  if (status != napi_ok) return conversion_error(env, status, value, "a boolean", false);
  return flag;
}

Result<std::uint64_t, HostError> to_bigint_word(napi_env env, napi_value value) {
  std::size_t word_count = 0;
  // With null sign and words, the host reports only how many 64-bit words the magnitude needs.
  napi_status status = napi_get_value_bigint_words(env, value, nullptr, &word_count, nullptr);
  if (status != napi_ok) return HostError{static_cast<int>(status), "", nullptr, ErrorCode::InvalidArgument};
  // With no words there is nothing to index, so 0 is returned.
  if (word_count == 0) return std::uint64_t{0};
  std::vector<std::uint64_t> words(word_count);
  int sign = 0;
  // words[0] is the least significant word; sign and higher words are dropped, so 2^64 + 5 gives 5
  // and -5 also gives 5.
  status = napi_get_value_bigint_words(env, value, &sign, &word_count, words.data());
  if (status != napi_ok) return HostError{static_cast<int>(status), "", nullptr, ErrorCode::InvalidArgument};
  return words[0];
}

Result<napi_value, HostError> named_property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  const napi_status status = napi_get_named_property(env, object, name, &value);
  return checked(env, status, value, "Reading a property");
}

Result<napi_valuetype, HostError> type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return status_error(env, status, "Reading a value's type");
  return type;
}

Result<napi_value, HostError> make_string(napi_env env, std::string_view text) {
  napi_value value = nullptr;
  const napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &value);
  return checked(env, status, value, "Creating a string");
}

Result<napi_value, HostError> make_uint32(napi_env env, std::uint32_t number) {
  napi_value value = nullptr;
  const napi_status status = napi_create_uint32(env, number, &value);
  return checked(env, status, value, "Creating a number");
}

Result<napi_value, HostError> make_int32(napi_env env, std::int32_t number) {
  napi_value value = nullptr;
  const napi_status status = napi_create_int32(env, number, &value);
  return checked(env, status, value, "Creating a number");
}

Result<napi_value, HostError> make_double(napi_env env, double number) {
  napi_value value = nullptr;
  const napi_status status = napi_create_double(env, number, &value);
  return checked(env, status, value, "Creating a number");
}

Result<napi_value, HostError> make_bool(napi_env env, bool flag) {
  napi_value value = nullptr;
  const napi_status status = napi_get_boolean(env, flag, &value);
  return checked(env, status, value, "Creating a boolean");
}

Result<napi_value, HostError> make_bigint(napi_env env, std::uint64_t number) {
  napi_value value = nullptr;
  // Sign bit 0 and a single word, so the BigInt equals `number` exactly.
  const napi_status status = napi_create_bigint_words(env, 0, 1, &number, &value);
  return checked(env, status, value, "Creating a BigInt");
}

napi_value undefined_value(napi_env env) {
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

Result<napi_value, HostError> make_array(napi_env env, const std::vector<napi_value>& items) {
  napi_value array = nullptr;
  // The array is created at its final length, then filled by index, cast to the uint32 that
  // napi_set_element takes.
  napi_status status = napi_create_array_with_length(env, items.size(), &array);
  if (status != napi_ok) return status_error(env, status, "Creating an array");
  for (std::size_t i = 0; i < items.size(); ++i) {
    status = napi_set_element(env, array, static_cast<std::uint32_t>(i), items[i]);
    // A failure at any index abandons the partly filled array.
    if (status != napi_ok) return status_error(env, status, "Filling an array");
  }
  return array;
}

Result<napi_value, HostError> make_record(napi_env env, const std::vector<Property>& properties) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return status_error(env, status, "Creating an object");
  std::vector<napi_property_descriptor> descriptors;
  descriptors.reserve(properties.size());
  // Each descriptor is a plain data property: the method, getter and setter are null, and `value`
  // carries the napi_value.
  const auto attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  for (const Property& property : properties) {
    descriptors.push_back({property.name, nullptr, nullptr, nullptr, nullptr, property.value, attributes, nullptr});
  }
  status = napi_define_properties(env, object, descriptors.size(), descriptors.data());
  if (status != napi_ok) return status_error(env, status, "Defining an object's properties");
  return object;
}

Result<napi_value, HostError> make_record(napi_env env, std::initializer_list<Property> properties) {
  // The list is copied into a vector so both overloads share one body.
  return make_record(env, std::vector<Property>(properties));
}

}  // namespace tessorin::napi
