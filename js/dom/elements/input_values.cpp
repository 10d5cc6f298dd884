// The values of number, range and the date and time inputs as numbers and dates
// (valueAsNumber, valueAsDate, stepUp, stepDown), and a file input's `files`: the
// chosen file as the window's chooser left it in the element's native state, by its
// base name only.
#include "dom/nodes/attribute_changes.h"
#include "form_natives.h"

#include "../../../dom/form_input_types.h"
#include "qb_date.h"
#include "qb_form.h"
#include "web/web.h"

#include <gio/gio.h>
#include <js/Date.h>
#include <jsfriendapi.h>

#include <cmath>
#include <optional>

namespace qb::js {

namespace {

constexpr double kDay = 86400000.0;
constexpr double kDayRange = 8.64e15;

std::optional<qb_number_input_type> input_kind(const qb_node *element)
{
  if (!qb_node_is_element_named(element, "input"))
    return std::nullopt;
  return qb_number_input_type_from(qb_element_get_attr(element, "type"));
}

bool is_date_like(qb_number_input_type kind)
{
  return kind == qb_number_input_type::date || kind == qb_number_input_type::month ||
         kind == qb_number_input_type::week || kind == qb_number_input_type::time;
}

std::string owned(char *text)
{
  std::string result = text;
  g_free(text);
  return result;
}

std::string time_text(int64_t ms)
{
  int hours = int(ms / 3600000), minutes = int(ms % 3600000 / 60000);
  int seconds = int(ms % 60000 / 1000), thousandths = int(ms % 1000);
  if (thousandths)
    return owned(g_strdup_printf("%02d:%02d:%02d.%03d", hours, minutes, seconds, thousandths));
  if (seconds)
    return owned(g_strdup_printf("%02d:%02d:%02d", hours, minutes, seconds));
  return owned(g_strdup_printf("%02d:%02d", hours, minutes));
}

std::string date_text(int64_t day)
{
  int32_t year = 0, month = 0, date = 0;
  qb_dt_civil_from_days(day, &year, &month, &date);
  return owned(g_strdup_printf("%04d-%02d-%02d", year, month, date));
}

// The value text of a number in the kind's format; nothing outside the kind's range.
std::optional<std::string> format_value(qb_number_input_type kind, double x)
{
  if (!std::isfinite(x))
    return std::nullopt;
  switch (kind) {
  case qb_number_input_type::month: {
    if (std::fabs(x) > 1e8)
      return std::nullopt;
    int64_t months = int64_t(std::floor(x));
    int64_t year = (months - qb_dt_floormod(months, 12)) / 12;
    return owned(g_strdup_printf("%04d-%02d", int(year + 1970), int(qb_dt_floormod(months, 12) + 1)));
  }
  case qb_number_input_type::date:
    if (std::fabs(x) > kDayRange)
      return std::nullopt;
    return date_text(int64_t(std::floor(x / kDay)));
  case qb_number_input_type::week: {
    if (std::fabs(x) > kDayRange)
      return std::nullopt;
    int64_t day = int64_t(std::floor(x / kDay));
    int64_t thursday = day - qb_dt_floormod(day + 3, 7) + 3;
    int32_t year = 0, month = 0, date = 0;
    qb_dt_civil_from_days(thursday, &year, &month, &date);
    int64_t week = (thursday - qb_dt_iso_week1_monday(year)) / 7 + 1;
    return owned(g_strdup_printf("%04d-W%02d", year, int(week)));
  }
  case qb_number_input_type::time:
    if (std::fabs(x) > 1e9)
      return std::nullopt;
    return time_text(qb_dt_floormod(int64_t(std::floor(x)), int64_t(kDay)));
  case qb_number_input_type::datetime_local: {
    if (std::fabs(x) > kDayRange)
      return std::nullopt;
    int64_t day = int64_t(std::floor(x / kDay));
    return date_text(day) + "T" + time_text(int64_t(x - double(day) * kDay));
  }
  case qb_number_input_type::number:
  case qb_number_input_type::range:
    break;
  }
  return shortest_number_text(x);
}

std::optional<double> parse_value(const qb_node *input)
{
  double number = 0;
  if (!qb_input_value_to_number(qb_element_get_attr(input, "type"), qb_element_get_attr(input, "value"), &number))
    return std::nullopt;
  return number;
}

void write_value(JSContext *cx, qb_node *input, const std::string &text)
{
  set_attr_notify(current_page(cx), input, "value", text);
}

// Month values count months; as a date they stand for the month's first day.
double month_as_time(double months)
{
  int64_t m = int64_t(months);
  int64_t year = (m - qb_dt_floormod(m, 12)) / 12 + 1970;
  return double(qb_dt_days_from_civil(int32_t(year), int32_t(qb_dt_floormod(m, 12) + 1), 1)) * kDay;
}

bool step(JSContext *cx, unsigned argc, JS::Value *vp, int direction)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *input = this_element_of(cx, args);
  auto kind = input_kind(input);
  if (!kind)
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: stepUp and stepDown are not applicable to this input.");
  int32_t count = 1;
  if (args.length() > 0 && !JS::ToInt32(cx, args[0], &count))
    return false;
  const char *type = qb_element_get_attr(input, "type");
  const char *step_text = qb_element_get_attr(input, "step");
  if (step_text && g_ascii_strcasecmp(step_text, "any") == 0)
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: the input has no step.");
  qb_step_rule rule = qb_step_rule_for(*kind);
  double step_size = rule.default_step;
  if (step_text && qb_read_finite_decimal(step_text, &step_size) && step_size > 0)
    step_size *= rule.scale;
  else
    step_size = rule.default_step * rule.scale;
  double value = parse_value(input).value_or(0);
  value += double(count) * direction * step_size;
  double limit = 0;
  if (qb_input_value_to_number(type, qb_element_get_attr(input, "min"), &limit) && value < limit)
    value = limit;
  if (qb_input_value_to_number(type, qb_element_get_attr(input, "max"), &limit) && value > limit)
    value = limit;
  if (auto text = format_value(*kind, value))
    write_value(cx, input, *text);
  return true;
}

// A File of the chosen file: its bytes as the chooser read them, its base name, and a
// type guessed from the name and the first bytes.
JSObject *chosen_file(JSContext *cx, const qb_node *input)
{
  GBytes *contents = qb_form_file_contents(input);
  const char *name = qb_form_file_display_name(input);
  if (!contents || !name)
    return nullptr;
  gsize size = 0;
  const auto *data = static_cast<const guchar *>(g_bytes_get_data(contents, &size));
  char *content_type = g_content_type_guess(name, data, std::min<gsize>(size, 4096), nullptr);
  char *mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
  std::string type = mime && *mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(content_type);
  double now = double(g_get_real_time() / 1000);
  return web::new_file(cx, Bytes(g_bytes_ref(contents)), type, name, now);
}

} // namespace

bool get_value_as_number(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *input = this_element_of(cx, args);
  std::optional<double> number = input_kind(input) ? parse_value(input) : std::nullopt;
  args.rval().setNumber(number.value_or(std::nan("")));
  return true;
}

bool set_value_as_number(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *input = this_element_of(cx, args);
  auto kind = input_kind(input);
  if (!kind)
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: valueAsNumber is not applicable to this input type.");
  double number = 0;
  if (!JS::ToNumber(cx, args.get(0), &number))
    return false;
  if (std::isinf(number))
    return throw_error(cx, JSEXN_TYPEERR, "The value provided is non-finite.");
  if (std::isnan(number))
    write_value(cx, input, "");
  else if (auto text = format_value(*kind, number))
    write_value(cx, input, *text);
  return true;
}

bool get_value_as_date(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  qb_node *input = this_element_of(cx, args);
  auto kind = input_kind(input);
  std::optional<double> number = kind && is_date_like(*kind) ? parse_value(input) : std::nullopt;
  if (!number)
    return true;
  double time = *kind == qb_number_input_type::month ? month_as_time(*number) : *number;
  JSObject *date = JS::NewDateObject(cx, JS::TimeClip(time));
  if (!date)
    return false;
  args.rval().setObject(*date);
  return true;
}

bool set_value_as_date(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  qb_node *input = this_element_of(cx, args);
  auto kind = input_kind(input);
  if (!kind || !is_date_like(*kind))
    return throw_error(cx, JSEXN_TYPEERR, "InvalidStateError: valueAsDate is not applicable to this input type.");
  if (args.get(0).isNull()) {
    write_value(cx, input, "");
    return true;
  }
  JS::RootedObject date(cx, args.get(0).isObject() ? &args[0].toObject() : nullptr);
  bool is_date = false;
  if (!date || !JS::ObjectIsDate(cx, date, &is_date) || !is_date)
    return throw_error(cx, JSEXN_TYPEERR, "The value provided is not a Date.");
  double time = 0;
  if (!::js::DateGetMsecSinceEpoch(cx, date, &time))
    return false;
  if (std::isnan(time)) {
    write_value(cx, input, "");
    return true;
  }
  std::optional<std::string> text;
  if (*kind == qb_number_input_type::month) {
    text = format_value(qb_number_input_type::date, time);
    if (text)
      text->erase(text->rfind('-'));
  } else {
    text = format_value(*kind, time);
  }
  if (text)
    write_value(cx, input, *text);
  return true;
}

bool step_up(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return step(cx, argc, vp, 1);
}

bool step_down(JSContext *cx, unsigned argc, JS::Value *vp)
{
  return step(cx, argc, vp, -1);
}

// The list is made once per chosen file and kept on the wrapper, so repeated reads give
// the same object until the choice changes (without a choice, a new empty list).
bool get_files(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  qb_node *input = this_element_of(cx, args);
  const char *type = qb_element_get_attr(input, "type");
  if (!qb_node_is_element_named(input, "input") || !type || g_ascii_strcasecmp(type, "file") != 0) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject self(cx, &args.thisv().toObject());
  GBytes *contents = qb_form_file_contents(input);
  JS::RootedValue cached_key(cx), cached(cx);
  if (!JS_GetProperty(cx, self, "__qb_files_key", &cached_key) ||
      !JS_GetProperty(cx, self, "__qb_files_cache", &cached))
    return false;
  double key = double(reinterpret_cast<uintptr_t>(contents) & ((uint64_t{1} << 53) - 1));
  // The list of a chosen file stays the same object while the choice does; without a
  // choice every read gives a new empty list.
  if (qb_form_file_selection_path(input) && cached.isObject() && cached_key.isNumber() && cached_key.toNumber() == key) {
    args.rval().set(cached);
    return true;
  }
  JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
  if (!list || !add_hidden_method(cx, list, "item", collection_item, 1))
    return false;
  if (JSObject *file = chosen_file(cx, input)) {
    JS::RootedValue member(cx, JS::ObjectValue(*file));
    if (!JS_SetElement(cx, list, 0, member))
      return false;
  }
  JS::RootedValue list_value(cx, JS::ObjectValue(*list)), key_value(cx, JS::NumberValue(key));
  if (!JS_DefineProperty(cx, self, "__qb_files_key", key_value, 0) ||
      !JS_DefineProperty(cx, self, "__qb_files_cache", list_value, 0))
    return false;
  args.rval().setObject(*list);
  return true;
}

} // namespace qb::js
