// Mean CPU time of one URL parse over the inputs of the WPT URL data (with their bases
// parsed beforehand), through the parser a thread reuses for every call.
#include "../../net/url_record.h"
#include "../../tests/net/url_wpt_json.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// One URL to parse. The base is kept as a parsed record so that its parsing stays out of the
// timing; it is empty for a URL that is parsed alone.
struct Input {
  std::string text;
  std::optional<qb::url::Record> base;
};

// Gives nothing when the file cannot be opened, so a missing data set merely leaves its inputs
// empty. Lone surrogates are replaced in the raw text first, because the JSON parser throws on
// them.
std::optional<json> load(const char *name)
{
  std::ifstream in(std::filesystem::path(QB_TESTDATA_DIR) / "wpt-url" / name, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(qb::test::replace_lone_surrogates(text.str()));
}

// Collects the URLs of both files. Entries that are not objects carry no case and are passed over.
std::vector<Input> url_inputs(qb::url::Context &ctx)
{
  std::vector<Input> inputs;
  if (std::optional<json> data = load("urltestdata.json")) {
    for (const json &c : *data) {
      if (!c.is_object())
        continue;
      Input in{c["input"].get<std::string>(), std::nullopt};
      if (c["base"].is_string()) {
        // The record must exist before the parser can write into it. An input whose base does not
        // parse is left out altogether.
        in.base.emplace();
        if (!qb::url::parse(ctx, c["base"].get<std::string>(), nullptr, *in.base))
          continue;
      }
      inputs.push_back(std::move(in));
    }
  }
  // This file maps each attribute to its list of cases, except for the "comment" key. Only the
  // starting href of a case is used, not the setter's value.
  if (std::optional<json> data = load("setters_tests.json"))
    for (const auto &[attr, cases] : data->items())
      if (attr != "comment")
        for (const json &c : cases)
          inputs.push_back({c["href"].get<std::string>(), std::nullopt});
  return inputs;
}

std::vector<Input> host_inputs(const char *file)
{
  std::vector<Input> inputs;
  if (std::optional<json> data = load(file))
    for (const json &c : *data)
      if (c.is_object())
        inputs.push_back({"https://" + c["input"].get<std::string>() + "/x", std::nullopt});
  return inputs;
}

// CPU time of the calling thread, so that other programs on the machine count less.
int64_t thread_cpu_ns()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Widened before the multiplication, so it is done in 64 bits: 2 s and 5 ns give 2000000005.
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Mean nanoseconds of thread CPU time per parse over about half a second of rounds.
double mean_ns(qb::url::Context &ctx, const std::vector<Input> &inputs)
{
  qb::url::Record url;
  size_t parses = 0, ok = 0;
  int64_t start = thread_cpu_ns(), elapsed = 0;
  // The clock is read once per round over all inputs, which keeps its cost out of the mean. The
  // last round may run past the half second, so the division uses the time really elapsed. The
  // inputs must not be empty, or the count of parses would stay 0; main checks this before each
  // call.
  while (elapsed < 500000000) {
    // One record takes every result in turn. Inputs that fail to parse count as parses too; ok
    // only tells whether any succeeded.
    for (const Input &in : inputs)
      ok += qb::url::parse(ctx, in.text, in.base ? &*in.base : nullptr, url);
    parses += inputs.size();
    elapsed = thread_cpu_ns() - start;
  }
  if (ok == 0)
    std::printf("(no input parsed)\n");
  return static_cast<double>(elapsed) / static_cast<double>(parses);
}

} // namespace

int main()
{
  qb::url::Context ctx;
  struct Set {
    const char *name;
    std::vector<Input> inputs;
  } sets[] = {
      {"urltestdata + setters hrefs", url_inputs(ctx)},
      {"IdnaTestV2 hosts", host_inputs("IdnaTestV2.json")},
      {"toascii hosts", host_inputs("toascii.json")},
  };
  // Every input of the sets in one list, so the final mean weighs each set by its size and is not
  // the average of the lines above it.
  std::vector<Input> all;
  for (const Set &set : sets) {
    if (set.inputs.empty())
      continue;
    all.insert(all.end(), set.inputs.begin(), set.inputs.end());
    std::printf("url_parse %s: %.1f ns per URL (%zu inputs)\n", set.name, mean_ns(ctx, set.inputs), set.inputs.size());
  }
  if (all.empty()) {
    std::printf("url_parse: no WPT URL data found in %s\n", QB_TESTDATA_DIR);
    return 1;
  }
  std::printf("url_parse all: %.1f ns per URL (%zu inputs)\n", mean_ns(ctx, all), all.size());
  return 0;
}
