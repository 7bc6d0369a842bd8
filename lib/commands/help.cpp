/*
 * Renders a command's help text from its CLI11 definition. render_help builds one string from top
 * to bottom: description, usage line, subcommands, positionals, options by heading, then the
 * footer. An option goes through append_option_line in the short form and through append_option in
 * the others, and both leave indentation and line breaks to wrap_text. Options under "Reports" and
 * "Tuning" are gathered like the rest, but shrink to one counted line per heading unless the form
 * is All.
 */
#include "lib/commands/help.h"

#include "lib/commands/internal/cli_support.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace torvane::commands {

namespace {

constexpr size_t kOptionIndent = 10;

bool is_hidden_option(const CLI::Option *o) { return o->get_group().empty(); }
bool is_hidden_app(const CLI::App *a) { return a->get_group().empty(); }

// Names are collected from the command up to the root and joined in reverse, so `check` below
// `torvane` gives "torvane check".
std::string command_path(const CLI::App &command) {
  std::vector<std::string> names;
  for (const CLI::App *at = &command; at != nullptr; at = at->get_parent()) {
    names.push_back(at->get_name());
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
  return out;
}

std::string value_name(const CLI::Option *o, std::string *words = nullptr);

// A positional without a value name falls back to its own name. Angle brackets mark a required
// one, square brackets an optional one, and dots follow when it takes several values: an optional,
// repeatable FILES reads "[FILES]...".
std::string positional_display(const CLI::Option *o) {
  const std::string name = value_name(o).empty() ? o->get_name(true) : value_name(o);
  const bool many = o->get_items_expected_max() > 1 || o->get_expected_max() > 1;
  std::string out = o->get_required() ? "<" + name + ">" : "[" + name + "]";
  if (many) out += "...";
  return out;
}

// The value name as declared: the parser appends the descriptions of some checks to it
// (":{a,b}" for a set of words, ":NUMBER"), which the help shows elsewhere.
std::string value_name(const CLI::Option *o, std::string *words) {
  // With "TEXT:{a,b}" the marker is found at 4 and the brace closes at 9, so `words` gets the 3
  // characters "a,b" and the name is cut to "TEXT". Without a set of words, `words` is left
  // untouched, which append_option relies on when it tests for empty.
  std::string name = o->get_type_name();
  if (size_t at = name.find(":{"); at != std::string::npos) {
    if (words) *words = name.substr(at + 2, name.find('}', at) - at - 2);
    name.resize(at);
  }
  if (size_t at = name.find(":NUMBER"); at != std::string::npos) name.resize(at);
  return name;
}

std::string option_display(const CLI::Option *o) {
  std::string out = "  ";
  const auto &shorts = o->get_snames();
  const auto &longs = o->get_lnames();
  // An option with no short name gets four blanks, the width of "-x, ", so that the long names
  // line up.
  if (!shorts.empty())
    out += "-" + shorts.front() + (longs.empty() ? "" : ", ");
  else
    out += "    ";
  if (!longs.empty()) out += "--" + longs.front();
  const std::string value = value_name(o);
  if (!value.empty()) {
    // The brackets show how a value may be given: " [<V>]" for an optional following word,
    // "[=<V>]" for an option that expects no separate value, and " <V>" for a required one.
    if (cli::takes_following_bool(*o))
      out += " [<" + value + ">]";
    else if (o->get_expected_max() == 0)
      out += "[=<" + value + ">]";
    else
      out += " <" + value + ">";
  }
  return out;
}

// Writes the full entry: the option on its own line, then one body text that is assembled with
// line breaks and wrapped at the end. The closing blank line separates entries; render_help strips
// the last one of a section.
void append_option(std::string &out, const CLI::Option *o, const std::string &display) {
  out += display + "\n";
  std::string body = o->get_description();
  std::string words;
  value_name(o, &words);
  if (!words.empty()) {
    for (char &c : words) {
      if (c == ',') c = '\x1f';
    }
    std::string list;
    // The set "a,b" is listed as "[possible values: a, b]"; the blanks after the commas also give
    // wrap_text places to break a long list.
    for (char c : words) list += c == '\x1f' ? std::string(", ") : std::string(1, c);
    body += "\n[possible values: " + list + "]";
  }
  // Further long names are aliases the user may type (a hidden option is not listed at all).
  if (const auto &longs = o->get_lnames(); longs.size() > 1) {
    std::string aliases;
    for (size_t i = 1; i < longs.size(); ++i) aliases += (i > 1 ? ", --" : "--") + longs[i];
    body += "\n\n[aliases: " + aliases + "]";
  }
  if (!o->get_envname().empty()) body += "\n\n[env: " + o->get_envname() + "=]";
  if (!o->get_default_str().empty()) {
    // The default follows an environment line directly, but is set off by a blank line when there
    // is none, so the two stay together as one block.
    body += (o->get_envname().empty() ? "\n\n" : "\n") + std::string("[default: ") +
            o->get_default_str() + "]";
  }
  if (!body.empty()) out += wrap_text(body, kOptionIndent);
  out += "\n";
}

std::vector<const CLI::App *> visible_subcommands(const CLI::App &command) {
  std::vector<const CLI::App *> out;
  // Without a filter, CLI11 returns the subcommands parsed from the command line; the always-true
  // filter asks for the declared ones instead.
  for (const CLI::App *sub : command.get_subcommands([](const CLI::App *) { return true; })) {
    if (!is_hidden_app(sub)) out.push_back(sub);
  }
  return out;
}

} // namespace

std::string wrap_text(std::string_view text, size_t indent, size_t width) {
  std::string out;
  size_t start = 0;
  // The bound includes text.size(), so an empty text still gives one empty line, and a text ending
  // in a line break gives a blank line at its end. Callers that skip an indent with substr must
  // allow for such a body, which is shorter than the indent.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // A list item wraps under its text.
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    size_t hang = lead;
    // For "  - item" the lead is 2 and the hang 4: with an indent of 10 the dash stands after 12
    // blanks and continuation lines start after 14.
    if (line.substr(lead).rfind("- ", 0) == 0) hang = lead + 2;
    if (line.empty()) {
      out += "\n";
    } else {
      std::string current(indent + lead, ' ');
      size_t current_len = current.size();
      bool first_word = true;
      size_t i = lead;
      while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string_view::npos) j = line.size();
        std::string_view word = line.substr(i, j - i);
        if (!word.empty()) {
          // The 1 is the blank before the word, so a line may fill the width exactly. The first
          // word of a line is exempt: an overlong word is placed whole instead of leaving an empty
          // line before it. Sizes are counted in bytes.
          if (!first_word && current_len + 1 + word.size() > width) {
            out += current + "\n";
            current = std::string(indent + hang, ' ');
            current_len = current.size();
            first_word = true;
          }
          if (!first_word) {
            current += ' ';
            ++current_len;
          }
          current += word;
          current_len += word.size();
          first_word = false;
        }
        // Runs of blanks between words yield empty words, which are skipped, so they collapse to
        // one blank; leading blanks survive through `lead`.
        i = j + 1;
      }
      out += current + "\n";
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string usage_line(const CLI::App &command, const CLI::App &root) {
  (void)root;
  std::string out = "Usage: " + command_path(command) + " [OPTIONS]";
  for (const CLI::Option *o : command.get_options()) {
    if (o->get_positional() && !is_hidden_option(o)) out += " " + positional_display(o);
  }
  if (!visible_subcommands(command).empty()) out += " <COMMAND>";
  return out;
}

namespace {

// The first sentence of an option's help, on one line.
std::string summary_of(const std::string &description) {
  std::string first = description.substr(0, description.find('\n'));
  // The cut needs a period followed by a blank, so "3.10" inside a sentence stays whole. A period
  // at the very end is dropped separately.
  if (size_t stop = first.find(". "); stop != std::string::npos) first.resize(stop);
  if (!first.empty() && first.back() == '.') first.pop_back();
  return first;
}

// The short form's entry: the option and its summary in a column, or below it when the option
// is too wide.
void append_option_line(std::string &out, const CLI::Option *o, const std::string &display) {
  constexpr size_t kColumn = 34;
  const std::string summary = summary_of(o->get_description());
  if (summary.empty()) {
    // An empty summary must not reach the column branch, as its wrapped form is a lone line break
    // and taking substr(34) of that would throw.
    out += display + "\n";
  } else if (display.size() + 2 <= kColumn) {
    // wrap_text indents every line by 34, and the substr drops that indent from the first line,
    // where the option stands instead. An option of 20 characters is followed by 14 blanks; one of
    // 32 still gets two, and from 33 on the summary moves below.
    std::string body = wrap_text(summary, kColumn);
    out += display + std::string(kColumn - display.size(), ' ') + body.substr(kColumn);
  } else {
    out += display + "\n" + wrap_text(summary, kColumn);
  }
}

bool is_deprecated(const CLI::Option *o) {
  return o->get_description().rfind("Deprecated", 0) == 0;
}

} // namespace

// Each line fits in kHelpWidth, so render_help prints this table as it stands. A single longer
// line would send the whole footer through wrap_text, which collapses the blanks that align the
// descriptions.
const char *const kExitStatusHelp =
    "Exit status:\n"
    "  0    success: no error-level diagnostic (also after --help and --version)\n"
    "  1    errors found, or the command failed (its error is printed last)\n"
    "  2    invalid command line\n"
    "  3    bazel-check could not do its work\n"
    "  4    the configuration's `required-version` is not met by this Torvane\n"
    "  101  internal error (a crash, always a bug in Torvane)\n";

namespace {

// What the longer form's headings say of their options in the shorter forms.
struct LongerForm {
  std::string_view heading;
  std::string_view what;
};
constexpr LongerForm kReports{"Reports",
                              "write reports of the analysis and exports for other tools"};
constexpr LongerForm kTuning{"Tuning", "tune the checker's rules, search heuristics and limits"};

// Matches the full name with its dashes. render_help does not consult these tables but goes by the
// option's group, so a name listed here shrinks in the help only if its group is the matching
// heading too.
const LongerForm *longer_form_of(std::string_view long_name) {
  static constexpr std::string_view kReportNames[] = {"--debug-info",
                                                      "--report-binding-memory",
                                                      "--report-trace",
                                                      "--dependency-graph",
                                                      "--report-timings",
                                                      "--report-fennick",
                                                      "--report-fennick-ownership",
                                                      "--fennick-module-names",
                                                      "--fennick-stdlib-root",
                                                      "--report-scip",
                                                      "--scip-project-name",
                                                      "--scip-project-version",
                                                      "--report-corvik",
                                                      "--report-corvik-format",
                                                      "--report-demand-tree"};
  static constexpr std::string_view kTuningNames[] = {"--disable-project-excludes-heuristics",
                                                      "--disable-search-path-heuristics",
                                                      "--enable-fallback-search-path",
                                                      "--fallback-python-interpreter-name",
                                                      "--typeshed-path",
                                                      "--infer-with-first-use",
                                                      "--type-ignore-unknown-tag-behavior",
                                                      "--recursion-depth-limit",
                                                      "--recursion-overflow-handler",
                                                      "--pytorch-efficiency-lints",
                                                      "--tensor-shapes",
                                                      "--strict-callable-subtyping",
                                                      "--strict-partial-subtyping",
                                                      "--spec-compliant-overloads",
                                                      "--legacy-overload-expansion",
                                                      "--treat-all-caps-as-final",
                                                      "--infer-param-types-from-docstring",
                                                      "--reveal-type-qualified-names"};
  auto listed = [long_name](const auto &names) {
    return std::find(std::begin(names), std::end(names), long_name) != std::end(names);
  };
  if (listed(kReportNames)) return &kReports;
  if (listed(kTuningNames)) return &kTuning;
  return nullptr;
}

const LongerForm *longer_form_heading_of(std::string_view heading) {
  for (const LongerForm *f : {&kReports, &kTuning}) {
    if (f->heading == heading) return f;
  }
  return nullptr;
}

} // namespace

// The returned view points into a string literal, so it stays valid for the whole run.
std::optional<std::string_view> longer_form_heading(std::string_view long_name) {
  const LongerForm *form = longer_form_of(long_name);
  if (form == nullptr) return std::nullopt;
  return form->heading;
}

std::string render_help(const CLI::App &command, const CLI::App &root, HelpForm form) {
  const bool brief = form == HelpForm::Short;
  std::string out;
  if (!command.get_description().empty()) out += wrap_text(command.get_description(), 0) + "\n";
  out += usage_line(command, root) + "\n";

  // Subcommands.
  std::vector<const CLI::App *> subs = visible_subcommands(command);
  if (!subs.empty()) {
    size_t name_width = 0;
    for (const CLI::App *s : subs) name_width = std::max(name_width, s->get_name().size());
    // Two blanks stand before the name and at least two after it: a longest name of 8 gives column
    // 12. The cap of 24 keeps one long name from pushing every description right; names over 20
    // characters get a line of their own.
    const size_t column = std::min<size_t>(name_width + 4, 24);
    out += "\nCommands:\n";
    for (const CLI::App *s : subs) {
      std::string head = "  " + s->get_name();
      std::string body = wrap_text(s->get_description(), column);
      // The size test covers an empty description, whose body is one line break and too short for
      // substr(column).
      if (head.size() + 2 <= column && body.size() > column) {
        out += head + std::string(column - head.size(), ' ') + body.substr(column);
      } else {
        out += head + "\n" + body;
      }
    }
  }

  // Positional arguments.
  std::string positionals;
  for (const CLI::Option *o : command.get_options()) {
    if (!o->get_positional() || is_hidden_option(o)) continue;
    if (brief)
      append_option_line(positionals, o, "  " + positional_display(o));
    else
      append_option(positionals, o, "  " + positional_display(o));
  }
  // Entries end with a blank line; a section does not.
  auto section = [brief](const std::string &body) {
    return brief ? body : body.substr(0, body.size() - 1);
  };
  if (!positionals.empty()) out += "\nArguments:\n" + section(positionals);

  // Options by heading, headings in order of first appearance.
  std::vector<std::string> headings;
  std::vector<std::string> bodies;
  // Finds the heading's slot or appends a new one; `headings` and `bodies` share their indices and
  // must grow together.
  auto add = [&](const std::string &heading, const CLI::Option *o) {
    size_t i = 0;
    while (i < headings.size() && headings[i] != heading) ++i;
    if (i == headings.size()) {
      headings.push_back(heading);
      bodies.emplace_back();
    }
    if (brief)
      append_option_line(bodies[i], o, option_display(o));
    else
      append_option(bodies[i], o, option_display(o));
  };
  // Seeded first so that "Options" leads whatever group the first declared option has. It may stay
  // empty, in which case the output loop skips it.
  headings.push_back("Options");
  bodies.emplace_back();
  for (const CLI::Option *o : command.get_options()) {
    if (o->get_positional() || is_hidden_option(o) || (brief && is_deprecated(o))) continue;
    add(o->get_group(), o);
  }
  // Compares identity: for the root itself these options were already added by the loop above. For
  // a subcommand they go under "Options" whatever their group in the root.
  if (&command != &root) {
    for (const CLI::Option *o : root.get_options()) {
      if (o->get_positional() || is_hidden_option(o)) continue;
      if (o->get_name() == "--help" || o->get_name() == "--help-all" ||
          o->get_name() == "--version")
        continue;
      add("Options", o);
    }
  }
  for (size_t i = 0; i < headings.size(); ++i) {
    if (bodies[i].empty()) continue;
    if (const LongerForm *longer = longer_form_heading_of(headings[i]);
        longer && form != HelpForm::All) {
      size_t count = 0;
      // Hidden options have an empty group and cannot match. Deprecated ones are counted even in
      // the short form, so both forms give the same number.
      for (const CLI::Option *o : command.get_options()) count += o->get_group() == headings[i];
      out += fmt::format(
          "\n{}:\n{}", headings[i],
          wrap_text(fmt::format("{} options that {}: '--help-all' lists them", count, longer->what),
                    2));
      continue;
    }
    out += "\n" + headings[i] + ":\n" + section(bodies[i]);
  }
  // A footer laid out in short lines (a table of values) keeps its spacing.
  if (const std::string &footer = command.get_footer(); !footer.empty()) {
    // The footer is kept as written only if every line fits in 80 characters and it has a line
    // break; a single long paragraph is wrapped instead.
    bool short_lines = true;
    for (size_t start = 0; start < footer.size();) {
      const size_t end = std::min(footer.find('\n', start), footer.size());
      short_lines &= end - start <= kHelpWidth;
      start = end + 1;
    }
    out += "\n" +
           (short_lines && footer.find("\n") != std::string::npos ? footer : wrap_text(footer, 0));
  }
  if (brief) out += "\nUse '--help' for the whole help of each option, with its values.\n";
  return out;
}

} // namespace torvane::commands
