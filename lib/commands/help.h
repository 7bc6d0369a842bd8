// The help text of a command, laid out for an 80-column terminal: the about text, the usage
// line, the positional arguments, the options under their headings (in declaration order),
// and the subcommands. Each option's help stands on its own lines below its name, indented
// and wrapped, followed by its environment variable and default; value lists ("Possible
// values:") keep one value per line with a hanging indent. Hidden options and subcommands
// (empty group) are left out. Subcommands also list the global options of the root.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace torvane::commands {

inline constexpr size_t kHelpWidth = 80;

// `Long` (`--help`): every option with its whole help, values, environment variable and default,
// but the options of the longer form (`longer_form_heading`) named by one line per heading.
// `Short` (`-h`): one line per option with the first sentence of its help; deprecated options
// are left out, and the longer form's named as in `Long`. `All` (`--help-all`): `Long` with the
// longer form's options too.
enum class HelpForm : uint8_t { Long, Short, All };

// The heading of an option that only the longer form lists (by its long name: "--report-scip"
// is under "Reports", "--recursion-depth-limit" under "Tuning"); none for an everyday option.
std::optional<std::string_view> longer_form_heading(std::string_view long_name);

// The exit statuses, the footer of the root's help.
extern const char *const kExitStatusHelp;

std::string render_help(const CLI::App &command, const CLI::App &root,
                        HelpForm form = HelpForm::Long);
// "Usage: torvane check [OPTIONS] [FILES]..."
std::string usage_line(const CLI::App &command, const CLI::App &root);

// `text` wrapped at `width`, every line indented by `indent` spaces; a line longer than the
// width (a long word) stays whole. Line breaks in `text` are kept; a line that begins with
// "- " after blanks wraps under its text.
std::string wrap_text(std::string_view text, size_t indent, size_t width = kHelpWidth);

} // namespace torvane::commands
