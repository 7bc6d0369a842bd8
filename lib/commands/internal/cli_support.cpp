/*
 * Registers options on a CLI11 application so that a parsed value reaches the caller through a
 * setter or a referenced field. Enumerated options are built on the plain single-valued one, and
 * optional booleans on the attached-value one, with a named validator added that can be looked up
 * later. Setters and fields are used during parsing, so whatever they refer to must outlive it.
 */
#include "lib/commands/internal/cli_support.h"

#include "util/thread_pool.h"

namespace torvane::commands::cli {

CLI::Option *single(CLI::App &app, const std::string &names, const std::string &value_name,
                    const std::string &help, std::function<void(const std::string &)> set) {
  return app.add_option_function<std::string>(names, std::move(set), help)
      ->type_name(value_name)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option *enumerated(CLI::App &app, const std::string &names, const std::string &value_name,
                        std::span<const PossibleValue> values, const std::string &help,
                        std::function<void(size_t)> set) {
  // Owned copies, because the callback below keeps them until parsing, when the span `values` may
  // no longer be valid.
  std::vector<std::string> words = names_of(values);
  bool any_help = false;
  for (const PossibleValue &v : values) any_help |= !v.help.empty();
  std::string description = help;
  if (any_help)
    description += possible_values_help(values);
  else {
    description += "\n[possible values: ";
    for (size_t i = 0; i < words.size(); ++i) description += (i ? ", " : "") + words[i];
    description += "]";
  }
  return single(app, names, value_name, description,
                [words, set = std::move(set)](const std::string &value) {
                  // The setter gets a position, not the word: with words `a`, `b`, `c`, the value
                  // `b` calls `set(1)`. A caller that casts it to an enum, as `enum_value` does,
                  // needs the table in enumerator order from 0.
                  for (size_t i = 0; i < words.size(); ++i) {
                    if (words[i] == value) set(i);
                  }
                })
      ->check(one_of(words));
}

CLI::Option *attached_optional(CLI::App &app, const std::string &name,
                               const std::string &value_name, const std::string &bare,
                               const std::string &help,
                               std::function<void(const std::string &)> set,
                               std::optional<std::vector<std::string>> values) {
  // A flag takes a value only in the "--name=value" form; "{bare}" is what the bare form gives.
  CLI::Option *option = app.add_flag(name + "{" + bare + "}")->description(help);
  option->type_name(value_name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  if (values) option->check(one_of(*values));
  // Added after the word check, so a refused value does not reach `set`. A repeated option calls
  // it once per occurrence, in order.
  option->each(std::move(set));
  return option;
}

namespace {

// The name of the validator that marks an `optional_bool`: the mark is all it is.
constexpr const char *kFollowingBool = "following-bool";

} // namespace

CLI::Option *optional_bool(CLI::App &app, const std::string &name, const std::string &value_name,
                           std::optional<bool> &field, const std::string &help) {
  CLI::Option *option = attached_optional(
      app, name, value_name, "true", help, [&field](const std::string &v) { field = v == "true"; },
      std::vector<std::string>{"true", "false"});
  // Accepts every value and has no description; only its name matters, to `takes_following_bool`.
  option->check(CLI::Validator([](std::string &) { return std::string(); }, "", kFollowingBool));
  return option;
}

bool takes_following_bool(const CLI::Option &o) {
  try {
    // The lookup is not const, but only reads.
    const_cast<CLI::Option &>(o).get_validator(kFollowingBool);
    return true;
  } catch (const CLI::OptionNotFound &) {
    // The parser throws when no validator bears the name, so this is the ordinary "no" answer.
    return false;
  }
}

CLI::Option *flag(CLI::App &app, const std::string &names, bool &field, const std::string &help) {
  // No "=value" form: a value given to a flag is a usage error.
  return app
      .add_flag_function(
          names, [&field](int64_t count) { field = count > 0; }, help)
      ->disable_flag_override();
}

CLI::Validator unsigned_count() {
  return CLI::Validator(
      [](std::string &value) -> std::string {
        auto n = parse_decimal_u64(value);
        // An empty string means accepted. The text is only checked here, so the option still has
        // to convert it.
        return n.ok() ? std::string() : n.error().message();
      },
      "", "COUNT");
}

} // namespace torvane::commands::cli
