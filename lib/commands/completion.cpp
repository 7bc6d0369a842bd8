// Every generator reads one flattened table of the tree: per command, its path of names, its
// subcommands with their about texts and its options with their names, help and, for
// enumerated options, the accepted words (read back from the "Possible values" lines or the
// "[possible values: ...]" line that the declarations append to the help; the options that
// take error kinds, whose help leaves the names out, by their value check).

#include "lib/commands/completion.h"

#include "config/args.h"
#include "config/error_kind.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <vector>

namespace torvane::commands {

namespace {

// One option as the generators need it. The elvish and PowerShell scripts use the names and the
// help alone; bash, fish and zsh also read `takes_value` and `values`.
struct CompletionOption {
  // Both name lists are kept without dashes: fish writes them that way, and `option_words` adds
  // the dashes for the other shells.
  std::vector<std::string> longs;
  std::vector<std::string> shorts;
  // First line only, since the scripts put it into one-line entries.
  std::string help;
  bool takes_value = false;
  // Empty when no fixed words are known; bash and zsh then offer file names for an option that
  // takes a value.
  std::vector<std::string> values;
};

// One command of the tree. Its joined path is the key by which a generated script finds the
// current command: `__` joins it for bash, `:` for zsh, `;` for elvish and PowerShell.
struct CompletionCommand {
  std::vector<std::string> path; // from the root's name
  // Name and first about line of the direct children; deeper ones have entries of their own in the
  // flattened table.
  std::vector<std::pair<std::string, std::string>> subcommands;
  std::vector<CompletionOption> options;
};

// Without a newline `find` gives `npos`, and the whole text is returned.
std::string first_line(const std::string &text) {
  std::string out = text.substr(0, text.find('\n'));
  return out;
}

// Tries the bracketed form first and looks for the bulleted list only when there is none. Help
// with neither gives an empty list, which the generators take as free-form input.
std::vector<std::string> values_from_help(const std::string &help) {
  std::vector<std::string> out;
  if (size_t at = help.find("[possible values: "); at != std::string::npos) {
    size_t end = help.find(']', at);
    // 18 is the length of the opening text searched for above, so `[possible values: a, b]` leaves
    // `a, b`, which the loop splits into `a` and `b`.
    std::string list = help.substr(at + 18, end - at - 18);
    size_t start = 0;
    while (start < list.size()) {
      size_t comma = list.find(", ", start);
      out.push_back(
          list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      // Steps over the comma and the space after it.
      start = comma + 2;
    }
    return out;
  }
  size_t at = help.find("\nPossible values:");
  if (at == std::string::npos) return out;
  // Starting at the heading keeps bullets that stand earlier in the help out of the result.
  size_t pos = help.find("\n  - ", at);
  while (pos != std::string::npos) {
    // 5 is the length of the newline, indent and dash just matched.
    size_t begin = pos + 5;
    // A word ends at the colon before its description or at the end of its line: `  - full: text`
    // and `  - full` both give `full`.
    size_t end = help.find_first_of(":\n", begin);
    out.push_back(help.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    pos = help.find("\n  - ", begin);
  }
  return out;
}

// Whether the option takes error-kind names: its help leaves them out, the scripts offer them.
bool takes_error_kinds(const CLI::Option &o) {
  // CLI11 reports a missing validator by throwing, so the exception is the ordinary answer for
  // other options and must not leave this function.
  try {
    // The lookup is not const, but only reads.
    const_cast<CLI::Option &>(o).get_validator(std::string(kErrorKindValues));
    return true;
  } catch (const CLI::OptionNotFound &) {
    return false;
  }
}

std::vector<std::string> error_kind_names() {
  std::vector<std::string> out;
  for (const ErrorKind kind : all_error_kinds()) out.emplace_back(to_name(kind));
  return out;
}

// Adds a command before its subcommands, depth first, so the root is the first entry of `out`.
// `path` is taken by value: each call appends its own name without disturbing its siblings. Hidden
// entries are kept; a caller that wants them gone passes the tree from `without_hidden`.
void flatten(const CLI::App &app, std::vector<std::string> path,
             std::vector<CompletionCommand> &out) {
  path.push_back(app.get_name());
  CompletionCommand command;
  command.path = path;
  for (const CLI::Option *o : app.get_options()) {
    // Positionals have no dashed word to offer.
    if (o->get_positional()) continue;
    CompletionOption option;
    option.longs = o->get_lnames();
    option.shorts = o->get_snames();
    option.help = first_line(o->get_description());
    // A flag expects no values, so its maximum is 0.
    option.takes_value = o->get_expected_max() != 0;
    // Reads the full description, because the value lists may stand below the first line that
    // `help` keeps.
    option.values =
        takes_error_kinds(*o) ? error_kind_names() : values_from_help(o->get_description());
    command.options.push_back(std::move(option));
  }
  // The filter that accepts everything matters: without a filter CLI11 returns the subcommands
  // parsed from a command line, not the declared ones.
  std::vector<const CLI::App *> subs = app.get_subcommands([](const CLI::App *) { return true; });
  for (const CLI::App *sub : subs) {
    command.subcommands.emplace_back(sub->get_name(), first_line(sub->get_description()));
  }
  // `command` is empty after the move; the recursion below relies on `path` and `subs`, which are
  // separate.
  out.push_back(std::move(command));
  for (const CLI::App *sub : subs) flatten(*sub, path, out);
}

// Puts `sep` between parts, not at the ends; an empty list gives an empty string.
std::string join(const std::vector<std::string> &parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

// Closes the quote, adds an escaped one and reopens, so `it's` becomes `'it'\''s'`. Used for fish
// and zsh.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// PowerShell and elvish quote by doubling the quote.
std::string doubled_quoted(std::string_view text) {
  // Here `it's` becomes `'it''s'`.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else
      out += c;
  }
  return out + "'";
}

// Long names come first, then short ones, in the form the user types them.
std::vector<std::string> option_words(const CompletionOption &o) {
  std::vector<std::string> out;
  for (const auto &l : o.longs) out.push_back("--" + l);
  for (const auto &s : o.shorts) out.push_back("-" + s);
  return out;
}

// The script works in two stages. It walks the words before the cursor to find the current command
// in `cmd`, then a second `case` on `cmd` offers what fits there. The first word sets `cmd` to
// `torvane` whatever it is, so a call through a path works too.
std::string bash_script(const std::vector<CompletionCommand> &commands) {
  std::string out = "_torvane() {\n"
                    "    local i cur prev cmd opts\n"
                    "    COMPREPLY=()\n"
                    "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
                    "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                    "    cmd=\"\"\n\n"
                    "    for i in \"${COMP_WORDS[@]:0:COMP_CWORD}\"; do\n"
                    "        case \"${cmd},${i}\" in\n"
                    "            \",\"*)\n                cmd=\"torvane\"\n                ;;\n";
  for (const CompletionCommand &c : commands) {
    const std::string here = join(c.path, "__");
    // Writes one transition for each parent and child: from `torvane`, the word `sub` leads to
    // `torvane__sub`. Words that match no transition, such as options, leave `cmd` as it is.
    for (const auto &[sub, about] : c.subcommands) {
      out += fmt::format("            \"{},{}\")\n                cmd=\"{}__{}\"\n"
                         "                ;;\n",
                         here, sub, here, sub);
    }
  }
  out += "            *)\n                ;;\n        esac\n    done\n\n"
         "    case \"${cmd}\" in\n";
  for (const CompletionCommand &c : commands) {
    const std::string name = join(c.path, "__");
    std::vector<std::string> words;
    for (const CompletionOption &o : c.options) {
      for (const std::string &w : option_words(o)) words.push_back(w);
    }
    for (const auto &[sub, about] : c.subcommands) words.push_back(sub);
    out += fmt::format("        \"{}\")\n            opts=\"{}\"\n", name, join(words, " "));
    out += "            case \"${prev}\" in\n";
    // If the word before the cursor is an option that takes a value, its values are offered and
    // the function returns before the general list. Flags are skipped, so after a flag the general
    // list applies.
    for (const CompletionOption &o : c.options) {
      if (!o.takes_value) continue;
      const std::string pattern = join(option_words(o), "|");
      if (!o.values.empty()) {
        // The doubled braces are for `fmt::format`, which prints `${cur}`; the plain strings
        // elsewhere in this function write single braces.
        out += fmt::format("                {})\n                    COMPREPLY=($(compgen -W "
                           "\"{}\" -- \"${{cur}}\"))\n                    return 0\n"
                           "                    ;;\n",
                           pattern, join(o.values, " "));
      } else {
        out += fmt::format("                {})\n                    COMPREPLY=($(compgen -f -- "
                           "\"${{cur}}\"))\n                    return 0\n"
                           "                    ;;\n",
                           pattern);
      }
    }
    // Outside an option's value the command's options and subcommands are offered. If none of them
    // matches and the word is no option, file names take their place.
    out += "                *)\n                    ;;\n            esac\n"
           "            COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n"
           "            if [[ \"${cur}\" != -* && ${#COMPREPLY[@]} -eq 0 ]]; then\n"
           "                COMPREPLY=($(compgen -f -- \"${cur}\"))\n"
           "            fi\n"
           "            return 0\n            ;;\n";
  }
  // `nosort` exists from bash 4.4 on, so older shells get the registration without it.
  out += "    esac\n}\n\n"
         "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || "
         "\"${BASH_VERSINFO[0]}\" -gt 4 ]]; then\n"
         "    complete -F _torvane -o nosort -o bashdefault -o default torvane\n"
         "else\n"
         "    complete -F _torvane -o bashdefault -o default torvane\n"
         "fi\n";
  return out;
}

// Builds the test that decides whether a `complete` line applies at the cursor.
std::string fish_condition(const CompletionCommand &c,
                           const std::vector<CompletionCommand> &commands) {
  // The root has no name of its own among the arguments, so its entries apply until a subcommand
  // has been typed.
  if (c.path.size() == 1) return "__fish_use_subcommand";
  // Seen every name of the path, and none of this command's own subcommands yet.
  std::string out;
  // Starts at 1 to leave out the program's name. For the path `torvane a b` with children `c` and
  // `d` the result asks for `a` and `b` to be seen, and for neither `c` nor `d`.
  for (size_t i = 1; i < c.path.size(); ++i) {
    out += (out.empty() ? "" : "; and ") + std::string("__fish_seen_subcommand_from ") + c.path[i];
  }
  std::vector<std::string> subs;
  for (const auto &[sub, about] : c.subcommands) subs.push_back(sub);
  if (!subs.empty()) out += "; and not __fish_seen_subcommand_from " + join(subs, " ");
  (void)commands;
  return out;
}

// Fish keeps no state in the script: each option and subcommand becomes one independent `complete`
// line guarded by the condition of its command.
std::string fish_script(const std::vector<CompletionCommand> &commands) {
  std::string out;
  for (const CompletionCommand &c : commands) {
    const std::string condition = fish_condition(c, commands);
    for (const CompletionOption &o : c.options) {
      std::string line = fmt::format("complete -c torvane -n {}", single_quoted(condition));
      for (const auto &s : o.shorts) line += " -s " + s;
      for (const auto &l : o.longs) line += " -l " + l;
      // `-r` tells fish that a value must follow. Without known words nothing else is added, so
      // fish can still suggest files there.
      if (o.takes_value) line += " -r";
      // `-f` turns file suggestions off, leaving the listed words.
      if (!o.values.empty()) line += " -f -a " + single_quoted(join(o.values, " "));
      if (!o.help.empty()) line += " -d " + single_quoted(o.help);
      out += line + "\n";
    }
    for (const auto &[sub, about] : c.subcommands) {
      out += fmt::format("complete -c torvane -n {} -f -a {} -d {}\n", single_quoted(condition),
                         single_quoted(sub), single_quoted(about));
    }
  }
  return out;
}

// Follows the same two stages as the bash script: find the command from the earlier words, then
// complete for it. The walk skips the program's name and the word being typed, so `cmd` starts out
// as `torvane`.
std::string zsh_script(const std::vector<CompletionCommand> &commands) {
  std::string out = "#compdef torvane\n\n"
                    "_torvane() {\n"
                    "    local -a words_before path_key\n"
                    "    local word cmd=\"torvane\" prev=\"${words[CURRENT-1]}\"\n"
                    "    local -a subs opts\n"
                    "    for word in \"${words[@]:1:CURRENT-2}\"; do\n"
                    "        case \"${cmd}:${word}\" in\n";
  for (const CompletionCommand &c : commands) {
    for (const auto &[sub, about] : c.subcommands) {
      // From `torvane` the word `sub` matches `torvane:sub`, which is also the new value of `cmd`;
      // the key and the matched text have the same form.
      out += fmt::format("            {}:{}) cmd=\"{}\" ;;\n", join(c.path, ":"), sub,
                         join(c.path, ":") + ":" + sub);
    }
  }
  out += "        esac\n    done\n    case \"${cmd}\" in\n";
  for (const CompletionCommand &c : commands) {
    out += fmt::format("        {})\n", join(c.path, ":"));
    out += "            case \"${prev}\" in\n";
    // An option awaiting a value is handled first and returns, as its value must not be mixed with
    // option or command names.
    for (const CompletionOption &o : c.options) {
      if (!o.takes_value) continue;
      const std::string pattern = join(option_words(o), "|");
      if (!o.values.empty()) {
        out += fmt::format("                {}) compadd -- {}; return ;;\n", pattern,
                           join(o.values, " "));
      } else {
        out += fmt::format("                {}) _files; return ;;\n", pattern);
      }
    }
    out += "            esac\n            subs=(";
    for (const auto &[sub, about] : c.subcommands) {
      // `_describe` splits an entry at the colon into the word and its description.
      std::string entry = sub + ":" + about;
      out += " " + single_quoted(entry);
    }
    out += " )\n            opts=(";
    for (const CompletionOption &o : c.options) {
      for (const std::string &w : option_words(o)) out += " " + single_quoted(w + ":" + o.help);
    }
    out += " )\n";
    // A typed dash selects options. Otherwise subcommands are offered if the command has some, and
    // files if it has none.
    out += "            if [[ \"${PREFIX}\" == -* ]]; then _describe -t options 'option' opts\n"
           "            elif (( ${#subs} )); then _describe -t commands 'command' subs\n"
           "            else _files; fi\n            ;;\n";
  }
  // When zsh autoloads the file, its body runs as `_torvane` and has to complete at once; when the
  // file is sourced, it registers the function instead.
  out += "    esac\n}\n\n"
         "if [ \"$funcstack[1]\" = \"_torvane\" ]; then\n"
         "    _torvane \"$@\"\nelse\n    compdef _torvane torvane\nfi\n";
  return out;
}

// Builds a map from command key to a block of candidates. The key grows by `;` and a word for each
// argument before the cursor and stops at the first one that starts with a dash.
std::string elvish_script(const std::vector<CompletionCommand> &commands) {
  std::string out = "use builtin;\nuse str;\n\n"
                    "set edit:completion:arg-completer[torvane] = {|@words|\n"
                    "    fn spaces {|n|\n        builtin:repeat $n ' ' | str:join ''\n    }\n"
                    "    fn cand {|text desc|\n"
                    "        edit:complex-candidate $text &display=$text' '(spaces (- 14 (wcswidth "
                    "$text)))$desc\n    }\n"
                    "    var command = 'torvane'\n"
                    "    for word $words[1..-1] {\n"
                    "        if (str:has-prefix $word '-') {\n            break\n        }\n"
                    "        set command = $command';'$word\n    }\n"
                    "    var completions = [\n";
  for (const CompletionCommand &c : commands) {
    // The key must be joined as the script joins it, or the final lookup finds no entry. It is
    // quoted because it may contain `;`.
    out += fmt::format("        &{}= {{\n", doubled_quoted(join(c.path, ";")));
    for (const CompletionOption &o : c.options) {
      for (const std::string &w : option_words(o)) {
        out += fmt::format("            cand {} {}\n", w, doubled_quoted(o.help));
      }
    }
    for (const auto &[sub, about] : c.subcommands) {
      out += fmt::format("            cand {} {}\n", sub, doubled_quoted(about));
    }
    out += "        }\n";
  }
  out += "    ]\n    $completions[$command]\n}\n";
  return out;
}

// Finds the command much as the elvish script does, with keys such as `torvane;sub`, but picks the
// block with a `switch`. The walk ends at an option, at anything but a bare word, or at the word
// being completed.
std::string powershell_script(const std::vector<CompletionCommand> &commands) {
  std::string out =
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n\n"
      "Register-ArgumentCompleter -Native -CommandName 'torvane' -ScriptBlock {\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n\n"
      "    $commandElements = $commandAst.CommandElements\n"
      "    $command = @(\n"
      "        'torvane'\n"
      "        for ($i = 1; $i -lt $commandElements.Count; $i++) {\n"
      "            $element = $commandElements[$i]\n"
      "            if ($element -isnot [StringConstantExpressionAst] -or\n"
      "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n"
      "                $element.Value.StartsWith('-') -or\n"
      "                $element.Value -eq $wordToComplete) {\n"
      "                break\n"
      "        }\n"
      "        $element.Value\n"
      "    }) -join ';'\n\n"
      "    $completions = @(switch ($command) {\n";
  for (const CompletionCommand &c : commands) {
    out += fmt::format("        {} {{\n", doubled_quoted(join(c.path, ";")));
    for (const CompletionOption &o : c.options) {
      // The arguments are the inserted text, the listed text, the kind and the tooltip.
      // `CompletionResult` refuses an empty tooltip, so an option without help shows its own name
      // there.
      for (const std::string &w : option_words(o)) {
        out += fmt::format("            [CompletionResult]::new({}, {}, "
                           "[CompletionResultType]::ParameterName, {})\n",
                           doubled_quoted(w), doubled_quoted(w),
                           doubled_quoted(o.help.empty() ? w : o.help));
      }
    }
    for (const auto &[sub, about] : c.subcommands) {
      out += fmt::format("            [CompletionResult]::new({}, {}, "
                         "[CompletionResultType]::ParameterValue, {})\n",
                         doubled_quoted(sub), doubled_quoted(sub), doubled_quoted(about));
    }
    // Leaves the `switch` once the matching command has given its results.
    out += "            break\n        }\n";
  }
  // The blocks return every candidate of the command; the filter on the typed prefix and the
  // sorting happen here, once for all of them.
  out += "    })\n\n"
         "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
         "        Sort-Object -Property ListItemText\n}\n";
  return out;
}

} // namespace

// Copies the tree recursively with what completion reads: names, descriptions, value counts,
// groups and the error-kind mark. The copy stores no parsed values and leaves `command` untouched.
std::unique_ptr<CLI::App> without_hidden(const CLI::App &command) {
  auto out = std::make_unique<CLI::App>(command.get_description(), command.get_name());
  // A new `CLI::App` brings its own help flag. It is removed so that copying the help option of
  // `command` cannot clash with it.
  out->set_help_flag();
  for (const CLI::Option *o : command.get_options()) {
    // In CLI11 an empty group hides an entry from the help; the same test drops subcommands below,
    // together with everything under them.
    if (o->get_group().empty()) continue;
    std::vector<std::string> names;
    for (const auto &s : o->get_snames()) names.push_back("-" + s);
    for (const auto &l : o->get_lnames()) names.push_back("--" + l);
    // A positional name is added without dashes, which is how CLI11 tells it from an option name.
    if (o->get_positional()) names.push_back(o->get_name(true));
    CLI::Option *copy = out->add_option(join(names, ","), o->get_description());
    copy->type_name(o->get_type_name());
    // Carries the value count over, so a flag stays at 0 and `flatten` still sees that it takes no
    // value.
    copy->expected(o->get_expected_min(), o->get_expected_max());
    copy->group(o->get_group());
    // The copy keeps the mark of an option that takes error kinds (it checks nothing).
    if (takes_error_kinds(*o)) {
      // `takes_error_kinds` finds the option by this validator's name. Without it the names would
      // be missing from scripts made from the copy.
      copy->check(CLI::Validator([](std::string &) { return std::string(); }, "",
                                 std::string(kErrorKindValues)));
    }
  }
  for (const CLI::App *sub : command.get_subcommands([](const CLI::App *) { return true; })) {
    if (sub->get_group().empty()) continue;
    out->add_subcommand(without_hidden(*sub));
  }
  return out;
}

// Flattens the tree once and hands the table to the generator for the shell, which returns the
// script as text.
std::string completion_script(const CLI::App &root, Shell shell) {
  std::vector<CompletionCommand> commands;
  flatten(root, {}, commands);
  // The program is "torvane" whatever the executable is called.
  commands.front().path.front() = "torvane";
  // The generated scripts start from the literal key `torvane`, so another first name would match
  // nothing. `flatten` puts the root's name first in each path, so there is a first element to
  // replace.
  for (CompletionCommand &c : commands) c.path.front() = "torvane";
  switch (shell) {
  case Shell::Bash:
    return bash_script(commands);
  case Shell::Elvish:
    return elvish_script(commands);
  case Shell::Fish:
    return fish_script(commands);
  case Shell::Powershell:
    return powershell_script(commands);
  case Shell::Zsh:
    return zsh_script(commands);
  }
  // Reached only by a `Shell` value without a case above; the script is then empty.
  return {};
}

} // namespace torvane::commands
