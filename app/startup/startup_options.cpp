// Reading the command line into the options of a run.
#include "startup.h"

#include <cstring>
#include <string_view>

namespace {

// Turns argv into a qb_startup_command by way of a table: each row gives an option's name, its
// kind and, for plain numbers and texts, the member of qb_headless_options it fills. Arguments are
// read one at a time; read_argument finds the first matching row and apply_option stores the value
// by its kind. An argument that matches no row can still become the URL. Texts are kept as
// pointers into argv, so argv has to outlive the command.
enum class OptionKind { Proxy, GskRenderer, PrintConfig, Headless, Dump, Number, Text, DebugAll, DebugList };

// `number` with its range is read only for Number rows and `text` only for Text rows; a row of
// either kind without its member pointer would be dereferenced as null.
struct OptionSpec {
  const char *name; // ends with "=" for an option with a value, else matched exactly
  OptionKind kind;
  int qb_headless_options::*number = nullptr;
  int min = 0;
  int max = 0;
  const char *qb_headless_options::*text = nullptr;
};

// Tested in this order; the first match takes the argument.
const OptionSpec kOptions[] = {
    {"--proxy=", OptionKind::Proxy},
    {"--gsk-renderer=", OptionKind::GskRenderer},
    {"--print-config", OptionKind::PrintConfig},
    {"--headless", OptionKind::Headless},
    {"--dump=", OptionKind::Dump},
    {"--viewport=", OptionKind::Number, &qb_headless_options::viewport_width, 1, 99999},
    {"--viewport-height=", OptionKind::Number, &qb_headless_options::viewport_height, 1, 99999},
    {"--settle-ms=", OptionKind::Number, &qb_headless_options::settle_ms, 0, 599999},
    {"--time-ms=", OptionKind::Number, &qb_headless_options::time_ms, 0, 599999},
    {"--act=", OptionKind::Text, nullptr, 0, 0, &qb_headless_options::act},
    {"--eval=", OptionKind::Text, nullptr, 0, 0, &qb_headless_options::eval_source},
    {"--inspect=", OptionKind::Text, nullptr, 0, 0, &qb_headless_options::inspect_selector},
    {"--inspect-at=", OptionKind::Text, nullptr, 0, 0, &qb_headless_options::inspect_at},
    {"--debug", OptionKind::DebugAll},
    {"--debug=", OptionKind::DebugList},
    {"--url=", OptionKind::Text, nullptr, 0, 0, &qb_headless_options::url},
};

// The value after the option's "=", or NULL when `arg` is not this option.
const char *match_option(const OptionSpec &spec, const char *arg)
{
  std::string_view name(spec.name);
  // An exact match returns the empty text at the end of `arg`, not NULL, so an option without a
  // value still counts as found. "--debug" therefore does not take "--debug=net", which goes on to
  // the "--debug=" row.
  if (!name.ends_with('='))
    return name == arg ? arg + name.size() : nullptr;
  return g_str_has_prefix(arg, spec.name) ? arg + name.size() : nullptr;
}

// A whole base-10 number inside [min, max]; anything else leaves `out` unchanged.
void parse_number(const char *value, int min, int max, int *out)
{
  // The number is parsed in 64 bits and checked before the cast, so a huge value fails the range
  // test instead of wrapping. "--viewport=800" is stored; "--viewport=800px", "--viewport=" and
  // "--viewport=0" keep the earlier width.
  char *end = nullptr;
  gint64 number = g_ascii_strtoll(value, &end, 10);
  bool has_digit = end != value;
  if (has_digit && *end == '\0' && number >= min && number <= max)
    *out = static_cast<int>(number);
}

void parse_dump(const char *value, qb_startup_command *command)
{
  command->dump_given = true;
  qb_headless_options &options = command->options;
  if (strcmp(value, "text") == 0) {
    options.mode = QB_DUMP_TEXT;
  } else if (strcmp(value, "dom") == 0) {
    options.mode = QB_DUMP_DOM;
  } else if (strcmp(value, "layout") == 0) {
    options.mode = QB_DUMP_LAYOUT;
  } else if (g_str_has_prefix(value, "png:") || g_str_has_prefix(value, "pdf:")) {
    // The second letter tells "png:" from "pdf:", and both prefixes are four characters long, so
    // the path starts at value + 4.
    options.mode = value[1] == 'n' ? QB_DUMP_PNG : QB_DUMP_PDF;
    options.output_path = value + 4;
  }
}

// Applies one recognised option; false ends the reading (--print-config).
bool apply_option(const OptionSpec &spec, const char *value, qb_startup_command *command)
{
  switch (spec.kind) {
  case OptionKind::Proxy:
    command->proxy = value;
    return true;
  case OptionKind::GskRenderer:
    command->gsk_renderer = value;
    return true;
  case OptionKind::PrintConfig:
    command->print_config = true;
    return false;
  case OptionKind::Headless:
    command->headless = true;
    return true;
  case OptionKind::Dump:
    parse_dump(value, command);
    return true;
  case OptionKind::Number:
    parse_number(value, spec.min, spec.max, &(command->options.*spec.number));
    return true;
  case OptionKind::Text:
    command->options.*spec.text = value;
    return true;
  case OptionKind::DebugAll:
    command->options.debug_mask = qb_headless_debug_mask("all");
    return true;
  case OptionKind::DebugList:
    command->options.debug_mask = qb_headless_debug_mask(value);
    return true;
  }
  return true;
}

// False when the argument ends the reading.
bool read_argument(const char *arg, qb_startup_command *command)
{
  for (const OptionSpec &spec : kOptions)
    if (const char *value = match_option(spec, arg))
      return apply_option(spec, value, command);
  // A bare argument never replaces a URL, while "--url=" does whenever it comes: "a --url=b" and
  // "--url=b a" both give b.
  if (arg[0] != '-' && !command->options.url)
    command->options.url = arg;
  return true;
}

} // namespace

void qb_startup_parse_command_line(int argc, char **argv, qb_startup_command *command)
{
  *command = qb_startup_command{};
  qb_headless_options &options = command->options;
  // These defaults go in before the loop so that a rejected number leaves them standing.
  options.viewport_width = 1000;
  options.settle_ms = 200;
  options.time_ms = 1000;
  for (int i = 1; i < argc && argv[i]; i++)
    if (!read_argument(argv[i], command))
      break;
  // Decided after the loop, so the order of --dump= and --inspect= does not matter. Even an
  // unrecognised --dump= value keeps the inspect mode from being chosen.
  if (!command->dump_given && (options.inspect_selector || options.inspect_at))
    options.mode = QB_DUMP_INSPECT;
}
