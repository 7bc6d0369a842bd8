/*
 * Turns command-line options into overrides of a loaded configuration. The `augment_args` methods
 * register options on a CLI11 app with callbacks that write into the args object, so that object
 * must stay at its address until parsing ends. `validate` then refuses bad paths and contradictory
 * choices that the per-option checks cannot see, and `override_config_at` lays what was given over
 * a `ConfigFile` and configures it. Optional fields and empty lists stand for options that were
 * not given, which is how the file's own settings survive. The callbacks dereference conversion
 * results without testing them, relying on the validator attached to the same option.
 */
#include "config/args.h"

#include "config/cli_values.h"
#include "config/internal/text.h"
#include "util/path.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cctype>
#include <set>

namespace torvane {

namespace {

// What is wrong with a `--python-version` value, or the empty text. The option takes a version
// as one writes it, 3, 3.12 or 3.12.1: the lenient reading of versions found in files (which
// takes "python3.11" or "3.12.1.7") would take `-1` as 1 and `4.0` as a Python that does not
// exist.
std::string python_version_option_error(std::string_view value) {
  size_t components = 0;
  bool digits = false;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      digits = true;
      continue;
    }
    if (c != '.' || !digits) {
      // Any count above 2 would do: it forces the refusal below, whatever was read before the bad
      // character. `-1` and `3..1` both end here.
      components = 4;
      break;
    }
    ++components;
    digits = false;
  }
  if (components > 2 || !digits) {
    return fmt::format("`{}` is not a Python version: expected MAJOR, MAJOR.MINOR or "
                       "MAJOR.MINOR.MICRO, such as 3.12",
                       value);
  }
  // The shape is right by now, but the parser can still refuse the value, and its own message is
  // passed on. `4.0` gets through both steps and is stopped by the major version test.
  auto version = PythonVersion::from_str(value);
  if (!version.ok()) return version.error().message();
  if (version->major != 3) {
    return fmt::format("Python version {} is not supported: only Python 3 versions are, from {}",
                       value, PythonVersion::minimum());
  }
  return std::string();
}

// Maps a spelling to an enumerator by its position in the table, so the table must list the values
// in enumerator order, counting from zero without gaps. Reordering either one silently changes
// what an option means. The option needs a `one_of` check over the same table, because an unknown
// name ends in the unreachable branch.
template <typename E> E value_of(std::span<const PossibleValue> values, const std::string &name) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].name == name) return static_cast<E>(i);
  }
  TORVANE_UNREACHABLE("the parser checked the value");
}

// Accepts UTF-8 text only.
CLI::Validator utf8() {
  // A CLI11 validator returns an empty string to accept a value and a message to refuse it. Lossy
  // decoding changes the text just when it holds invalid bytes, so comparing the result with the
  // input is the whole test.
  return CLI::Validator(
      [](std::string &value) -> std::string {
        if (config_internal::utf8_lossy(value) != value) return "invalid UTF-8 was detected";
        return std::string();
      },
      "", "UTF8");
}

// Used for path options that take the bytes as given: it refuses an empty value but, unlike
// `utf8`, does not look at the encoding.
CLI::Validator non_empty() {
  return CLI::Validator(
      [](std::string &value) -> std::string {
        return value.empty() ? std::string("a value is required but none was supplied")
                             : std::string();
      },
      "", "NONEMPTY");
}

constexpr PossibleValue kBoolValues[] = {{"true", ""}, {"false", ""}};

// An optional boolean: bare means true, "=false" false, no separate value. Its value name is
// the option's name in capitals (`--check-unannotated-defs` takes CHECK_UNANNOTATED_DEFS).
void optional_bool(CLI::App &app, const std::string &name, std::optional<bool> &field,
                   const std::string &help) {
  // Skips the two leading dashes, so `name` must be a single long option. The cast to `unsigned
  // char` keeps `std::toupper` defined for every byte.
  std::string value_name;
  for (char c : std::string_view(name).substr(2)) {
    value_name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // CLI11 gives a bare flag the value "true", so the bare form and `=true` reach the lambda alike.
  // The field stays unset when the flag is absent, which keeps an explicit false distinct from no
  // choice. The lambda holds a reference to the field.
  app.add_flag(name)
      ->description(help + possible_values_help(kBoolValues))
      ->type_name(value_name)
      ->check(one_of({"true", "false"}))
      ->each([&field](const std::string &value) { field = value == "true"; });
}

// A boolean that needs its value, attached or as the next word.
void required_bool(CLI::App &app, const std::string &name, std::optional<bool> &field,
                   const std::string &value_name, const std::string &help) {
  // Comparing with "true" is enough, since the check leaves "false" as the one other value.
  app.add_option_function<std::string>(
         name, [&field](const std::string &value) { field = value == "true"; },
         help + possible_values_help(kBoolValues))
      ->type_name(value_name)
      ->check(one_of({"true", "false"}));
}

// Error kinds, repeatable and split at commas; the help does not list the 166 names.
void error_kinds(CLI::App &app, const std::string &name, std::vector<ErrorKind> &field,
                 const std::string &value_name, const std::string &help) {
  // Runs the same conversion as the callback below and discards its result, so a misspelled kind
  // is reported as a parse error with the converter's message, and the callback may dereference
  // without a test.
  CLI::Validator kind(
      [](std::string &value) -> std::string {
        auto kind = error_kind_from_name(value);
        return kind.ok() ? std::string() : kind.error().message();
      },
      "", std::string(kErrorKindValues));
  // The delimiter splits one word into several kinds, while `allow_extra_args(false)` stops an
  // occurrence from taking further words. In `--error a,b file.py` the option gets `a` and `b`,
  // and `file.py` is left for the command.
  app.add_option_function<std::vector<std::string>>(
         name,
         [&field](const std::vector<std::string> &values) {
           for (const std::string &v : values) field.push_back(*error_kind_from_name(v));
         },
         help)
      ->type_name(value_name)
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(kind);
}

// Registers a repeatable list of text patterns. No delimiter is set, so a comma stays part of the
// pattern, and a word after the value is not swallowed. The callback receives the values of all
// occurrences together, which is why it can assign the list rather than append to it.
void patterns(CLI::App &app, const std::string &name,
              std::optional<std::vector<std::string>> &field, const std::string &value_name,
              const std::string &help) {
  app.add_option_function<std::vector<std::string>>(
         name,
         [&field](const std::vector<std::string> &values) {
           if (!field) field.emplace();
           field->assign(values.begin(), values.end());
         },
         help)
      ->type_name(value_name)
      ->allow_extra_args(false)
      ->check(utf8());
}

// Walks a `std::set`, so the kinds come out in enumerator order without repeats, and the message
// does not depend on the order of the options.
std::string kinds_text(const std::set<ErrorKind> &kinds) {
  std::string out;
  for (const ErrorKind kind : kinds) {
    if (!out.empty()) out += ", ";
    out += display_form(kind);
  }
  return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// EnvironmentArgs

void EnvironmentArgs::augment_args(CLI::App &app) {
  // The check and the conversion use the same table, which is what `value_of` relies on. The
  // lambdas here capture `this`, so copying or moving the args object after registration would
  // leave them writing to the old one.
  app.add_option_function<std::string>(
         "-p,--preset",
         [this](const std::string &v) { preset = value_of<Preset>(preset_possible_values(), v); },
         "A named collection of error severities and behavior settings that serves as the base "
         "configuration. Any explicit settings you specify override the preset" +
             possible_values_help(preset_possible_values()))
      ->type_name("PRESET")
      ->check(one_of(names_of(preset_possible_values())));
  optional_bool(
      app, "--disable-project-excludes-heuristics", disable_project_excludes_heuristics,
      "Configures Torvane to replace `project-excludes` fully rather than append whatever "
      "is in your configuration or passed by CLI to Torvane's defaults");
  // Each directory goes through `absolutize` while the command line is being read, unlike the
  // site-packages paths below, which are stored as written. The list is started afresh because the
  // callback is handed all occurrences at once.
  app.add_option_function<std::vector<std::string>>(
         "--search-path",
         [this](const std::vector<std::string> &values) {
           search_path.emplace();
           for (const std::string &v : values) search_path->push_back(absolutize(v));
         },
         "The list of directories where imports are imported from, including type checked files")
      ->type_name("SEARCH_PATH")
      ->allow_extra_args(false)
      ->check(utf8());
  optional_bool(app, "--disable-search-path-heuristics", disable_search_path_heuristics,
                "Disable Torvane default heuristics, specifically those around constructing a "
                "modified search path. Setting this flag will instruct Torvane to use the exact "
                "`search_path` you give it through your config file and CLI args");
  optional_bool(app, "--enable-fallback-search-path", enable_fallback_search_path,
                "Enable walk-up fallback search paths, where Torvane walks up from each importing "
                "file's directory to the config root to best-effort resolve imports");
  // The validator has already run `from_str` on this text and refused a failure, so the callback
  // can dereference the result directly.
  app.add_option_function<std::string>(
         "--python-version",
         [this](const std::string &v) { python_version = *PythonVersion::from_str(v); },
         "The Python version any `sys.version` checks should evaluate against")
      ->type_name("PYTHON_VERSION")
      ->check(CLI::Validator(
          [](std::string &value) -> std::string { return python_version_option_error(value); }, "",
          "PYTHON_VERSION"));
  // Several platforms may be given by repeating the option. The field is a plain vector, so empty
  // means not given; `override_config_at` merges the entries into one platform value.
  app.add_option_function<std::vector<std::string>>(
         "--python-platform",
         [this](const std::vector<std::string> &values) {
           for (const std::string &v : values)
             python_platform.push_back(PythonPlatform::from_str(v));
         },
         "The platform any `sys.platform` checks should evaluate against")
      ->type_name("PYTHON_PLATFORM")
      ->allow_extra_args(false)
      ->check(utf8());
  // Both spellings belong to one option, so their values gather in a single list. Because the
  // field is optional, a list from the configuration is replaced just when one of them was used.
  app.add_option_function<std::vector<std::string>>(
         "--site-packages-path,--site-package-path",
         [this](const std::vector<std::string> &values) {
           if (!site_package_path) site_package_path.emplace();
           for (const std::string &v : values) site_package_path->emplace_back(v);
         },
         "Directories containing third-party package imports, searched after first checking "
         "`search_path` and `typeshed`")
      ->type_name("SITE_PACKAGE_PATH")
      ->allow_extra_args(false)
      ->check(non_empty());
  // The pointers to this option and the next three are kept for the mutual exclusion set up below.
  CLI::Option *conda =
      app.add_option_function<std::string>(
             "--conda-environment", [this](const std::string &v) { conda_environment = v; },
             "Use a specific Conda environment to query Python environment information, even if it "
             "isn't activated")
          ->type_name("CONDA_ENVIRONMENT")
          ->check(utf8());
  CLI::Option *interpreter =
      app.add_option_function<std::string>(
             "--python-interpreter-path",
             [this](const std::string &v) { python_interpreter_path = v; },
             "The path to a Python executable that will be queried for `python-version` "
             "`python-platform`, or `site-packages-path` if any of the values are missing")
          ->type_name("EXE_PATH")
          ->check(non_empty());
  CLI::Option *fallback =
      app.add_option_function<std::string>(
             "--fallback-python-interpreter-name",
             [this](const std::string &v) { fallback_python_interpreter_name = v; },
             "The Python executable name available on your PATH that will be queried for your "
             "`python-version`, `python-platform`, or `site-packages-path` if any of the values "
             "are "
             "missing. We execute `which <COMMAND>` to fill in your `python-interpreter-path`, "
             "which is useful if you don't know where the Python executable will be on a given "
             "machine, but want to use one other than the default. When this and "
             "`python-interpreter-path` are unset, we query for `python3` and `python`")
          ->type_name("COMMAND")
          ->check(utf8());
  // `disable_flag_override` makes CLI11 refuse a value such as `=false`, so the callback can
  // ignore its argument and set true.
  CLI::Option *skip =
      app.add_flag("--skip-interpreter-query")
          ->description("Skip doing any automatic querying for `python-interpreter-path`, "
                        "`fallback-python-interpreter-name`, or `conda-environment`")
          ->disable_flag_override()
          ->each([this](const std::string &) { skip_interpreter_query = true; });
  // The four interpreter choices exclude each other.
  const std::vector<CLI::Option *> sources = {conda, interpreter, fallback, skip};
  // The loops cover all twelve ordered pairs of the four options. The `a != b` test is needed
  // because CLI11 throws when an option is told to exclude itself. `override_config_at` builds on
  // this: after a normal parse at most one of these fields is set.
  for (CLI::Option *a : sources) {
    for (CLI::Option *b : sources) {
      if (a != b) a->excludes(b);
    }
  }
  app.add_option_function<std::string>(
         "--typeshed-path", [this](const std::string &v) { typeshed_path = absolutize(v); },
         "Override the bundled typeshed with a custom path")
      ->type_name("TYPESHED_PATH")
      ->check(utf8());
  app.description("Environment and module-resolution overrides shared by all commands that load a "
                  "Torvane config and resolve files (check, coverage, dump-config, etc.)");
}

// Checks one optional path list, where an absent list passes. It stops at the first bad path and
// wraps that error in the option's name, giving an outer message such as "Invalid --search-path"
// with the cause beneath it.
Status validate_arg(std::string_view option,
                    const std::optional<std::vector<std::filesystem::path>> &paths) {
  if (!paths) return Ok{};
  for (const std::filesystem::path &path : *paths) {
    if (auto bad = validate_path(path).err()) {
      return std::move(*bad).context(fmt::format("Invalid {}", option));
    }
  }
  return Ok{};
}

// Meant to run after parsing. Site-packages paths are checked first, so when both options hold a
// bad path, that is the one reported.
Status EnvironmentArgs::validate() const {
  TORVANE_RETURN_IF_ERROR(validate_arg("--site-packages-path", site_package_path));
  TORVANE_RETURN_IF_ERROR(validate_arg("--search-path", search_path));
  return Ok{};
}

// ---------------------------------------------------------------------------------------------
// ConfigOverrideArgs

void ConfigOverrideArgs::augment_args(CLI::App &app) {
  // Registers the shared options on the same app. This also sets the app's description to the
  // environment text, which the call at the end of this method replaces; moving that call up here
  // would leave the wrong description.
  environment.augment_args(app);
  patterns(app, "--replace-imports-with-any", replace_imports_with_any, "REPLACE_IMPORTS_WITH_ANY",
           "Always replace specified imports with typing.Any, suppressing related import errors "
           "even if the module is found");
  patterns(app, "--ignore-missing-imports", ignore_missing_imports, "IGNORE_MISSING_IMPORTS",
           "If the specified imported module can't be found, replace it with typing.Any, "
           "suppressing related import errors");
  patterns(app, "--replace-untyped-imports-with-any", replace_untyped_imports_with_any,
           "REPLACE_UNTYPED_IMPORTS_WITH_ANY",
           "Replace specified third-party imports with typing.Any when no stubs or py.typed "
           "marker exist");
  optional_bool(app, "--ignore-errors-in-generated-code", ignore_errors_in_generated_code,
                "Whether to ignore type errors in generated code");
  optional_bool(app, "--infer-with-first-use", infer_with_first_use,
                "If this is true, infer type variables not determined by a call or constructor "
                "based on their first usage. For example, the type of an empty container would be "
                "determined by the first thing you put into it. If this is false, any unsolved "
                "type variables at the end of a call or constructor will be replaced with `Any`. "
                "Defaults to true");
  optional_bool(app, "--use-ignore-files", use_ignore_files,
                "Whether to respect ignore files (.gitignore, .ignore, .git/exclude)");
  app.add_option_function<std::string>(
         "--untyped-def-behavior",
         [this](const std::string &v) {
           untyped_def_behavior =
               value_of<UntypedDefBehavior>(untyped_def_behavior_possible_values(), v);
         },
         "Deprecated: use --check-unannotated-defs and --infer-return-types instead. Controls how "
         "Torvane analyzes function definitions that lack type annotations on parameters and "
         "return values" +
             possible_values_help(untyped_def_behavior_possible_values()))
      ->type_name("UNTYPED_DEF_BEHAVIOR")
      ->check(one_of(names_of(untyped_def_behavior_possible_values())));
  optional_bool(app, "--check-unannotated-defs", check_unannotated_defs,
                "Whether to type check the bodies of unannotated function definitions");
  app.add_option_function<std::string>(
         "--infer-return-types",
         [this](const std::string &v) {
           infer_return_types = value_of<InferReturnTypes>(infer_return_types_possible_values(), v);
         },
         "Controls when return types are inferred for functions without return annotations. "
         "Values: never, annotated, checked (default). Only applies to functions whose bodies are "
         "checked; unannotated functions are only eligible when --check-unannotated-defs is true" +
             possible_values_help(infer_return_types_possible_values()))
      ->type_name("INFER_RETURN_TYPES")
      ->check(one_of(names_of(infer_return_types_possible_values())));
  optional_bool(app, "--permissive-ignores", permissive_ignores,
                "Whether Torvane will respect ignore statements for other tools, e.g. `# pyright: "
                "ignore`. Equivalent to passing the names of all tools to `--enabled-ignores`");
  // The choices are built from `kAllTools`, so the help text and the accepted names come from one
  // list. A name that passes the check must also be known to `tool_from_str`, whose result is
  // dereferenced.
  std::vector<PossibleValue> tools;
  for (const Tool tool : kAllTools)
    tools.push_back(PossibleValue{tool_spelling(tool), tool_help(tool)});
  app.add_option_function<std::vector<std::string>>(
         "--enabled-ignores",
         [this](const std::vector<std::string> &values) {
           // Repeated and comma-separated names are appended as they come. Duplicates do no harm,
           // because `override_config_at` turns the list into a set.
           if (!enabled_ignores) enabled_ignores.emplace();
           for (const std::string &v : values) enabled_ignores->push_back(*tool_from_str(v));
         },
         "Respect ignore directives from only these tools. Can be passed multiple times or as a "
         "comma-separated list. Defaults to type,torvane. Passing the names of all tools is "
         "equivalent to `--permissive-ignores`" +
             possible_values_help(tools))
      ->type_name("ENABLED_IGNORES")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(one_of(names_of(tools)));
  // Built like the tool list: spelling and help come from the enumeration, and the spelling must
  // convert back through `unknown_tag_behavior_from_str`.
  std::vector<PossibleValue> behaviors;
  for (const auto b : kAllUnknownTagBehaviors) {
    behaviors.push_back(
        PossibleValue{unknown_tag_behavior_spelling(b), unknown_tag_behavior_help(b)});
  }
  app.add_option_function<std::string>(
         "--type-ignore-unknown-tag-behavior",
         [this](const std::string &v) {
           type_ignore_unknown_tag_behavior = *unknown_tag_behavior_from_str(v);
         },
         "How `# type: ignore[...]` comments with non-Torvane tags affect diagnostics" +
             possible_values_help(behaviors))
      ->type_name("TYPE_IGNORE_UNKNOWN_TAG_BEHAVIOR")
      ->check(one_of(names_of(behaviors)));
  // The four severity options fill separate lists, so the order in which different options were
  // given is lost. That is why a kind named under two severities has to be refused by `validate`
  // instead of being settled by the last one.
  error_kinds(app, "--error", error, "ERROR",
              "Force this rule to emit an error. Can be passed multiple times or as a "
              "comma-separated list");
  error_kinds(app, "--warn", warn, "WARN",
              "Force this rule to emit a warning. Can be passed multiple times or as a "
              "comma-separated list");
  error_kinds(app, "--ignore", ignore, "IGNORE",
              "Do not emit diagnostics for this rule. Can be passed multiple times or as a "
              "comma-separated list");
  error_kinds(app, "--info", info, "INFO",
              "Force this rule to emit an info-level diagnostic. Can be passed multiple times or "
              "as a comma-separated list");
  // Read as a signed 64-bit number so that the range check sees the value before it is narrowed.
  // -1 and 4294967296 are refused rather than wrapped, and 4294967295, the largest `uint32_t`,
  // survives the cast unchanged.
  app.add_option_function<int64_t>(
         "--recursion-depth-limit",
         [this](int64_t v) { recursion_depth_limit = static_cast<uint32_t>(v); },
         "Maximum recursion depth before triggering overflow protection. Set to 0 to disable "
         "(default). This helps detect potential stack overflow situations")
      ->type_name("RECURSION_DEPTH_LIMIT")
      // Without a description: the range would otherwise be appended to the value name.
      ->check(CLI::Range(int64_t{0}, int64_t{4294967295}).description(""));
  app.add_option_function<std::string>(
         "--recursion-overflow-handler",
         [this](const std::string &v) {
           recursion_overflow_handler =
               value_of<RecursionOverflowHandler>(recursion_overflow_handler_possible_values(), v);
         },
         "How to handle when recursion depth limit is exceeded" +
             possible_values_help(recursion_overflow_handler_possible_values()))
      ->type_name("RECURSION_OVERFLOW_HANDLER")
      ->check(one_of(names_of(recursion_overflow_handler_possible_values())));
  required_bool(app, "--pytorch-efficiency-lints", pytorch_efficiency_lints,
                "PYTORCH_EFFICIENCY_LINTS",
                "Deprecated: use `--warn=pytorch-efficiency-lints` instead. Enable PyTorch "
                "efficiency lints that detect common GPU performance anti-patterns");
  // The value is stored so that `override_config_at` can tell the option was given and warn about
  // it; it is not entered in the configuration there.
  required_bool(app, "--tensor-shapes", tensor_shapes, "TENSOR_SHAPES",
                "Deprecated no-op. Tensor shape support is derived from whether `dimkits` is "
                "resolvable");
  optional_bool(app, "--strict-callable-subtyping", strict_callable_subtyping,
                "Whether to strictly check callable subtyping for signatures with `*args: Any, "
                "**kwargs: Any`. When false (the default), callables with `*args: Any, **kwargs: "
                "Any` are treated as compatible with any signature (similar to `...` behavior). "
                "When true, parameter list compatibility is checked strictly even when `*args: "
                "Any, **kwargs: Any` is present");
  optional_bool(app, "--strict-partial-subtyping", strict_partial_subtyping,
                "Whether to strictly check the remaining parameters of a `functools.partial(...)` "
                "when it is assigned to a callable. When false (the default), its parameters are "
                "treated as gradual (like `...`) for subtyping, matching the typeshed `partial` "
                "stub. When true, their parameter types and arity are checked precisely");
  optional_bool(app, "--spec-compliant-overloads", spec_compliant_overloads,
                "Whether to use spec-compliant overload evaluation semantics. When false (the "
                "default), Torvane attempts to resolve ambiguous calls precisely. When true, "
                "overload evaluation follows the typing spec exactly, falling back to `Any` more "
                "frequently");
  optional_bool(app, "--legacy-overload-expansion", legacy_overload_expansion,
                "Whether to expand union arguments to narrow an already-matched overloaded call. "
                "Off by default");
  optional_bool(app, "--treat-all-caps-as-final", treat_all_caps_as_final,
                "Treat ALL_CAPS names as final after their first assignment");
  optional_bool(app, "--infer-param-types-from-docstring", infer_param_types_from_docstring,
                "Use the parameter types declared in docstrings for unannotated parameters");
  optional_bool(app, "--reveal-type-qualified-names", reveal_type_qualified_names,
                "Display fully qualified names in `reveal_type` output");
  // Replaces the description left by `environment.augment_args`. An app that registers just the
  // environment options keeps the other text.
  app.description("Full config overrides for the `check` command: environment resolution plus "
                  "type-checking behavior flags");
}

// Catches conflicts between options that are each valid alone, so it must run after parsing and
// before `override_config_at`, which does not repeat these tests. It returns the first problem
// found, path errors first.
Status ConfigOverrideArgs::validate() const {
  TORVANE_RETURN_IF_ERROR(environment.validate());
  // Sets drop repeats within one option, so `--error` naming the same kind twice is no conflict.
  const std::set<ErrorKind> errors(error.begin(), error.end()), warns(warn.begin(), warn.end()),
      ignores(ignore.begin(), ignore.end()), infos(info.begin(), info.end());
  // Holds references to the sets above, so the pairs must not outlive this call. `names` has to
  // name the options of `a` and `b`, as the message is built from it.
  struct Pair {
    const std::set<ErrorKind> &a;
    const std::set<ErrorKind> &b;
    std::string_view names;
  };
  // Four lists make six pairs, all present here. Their order decides which conflict is reported: a
  // kind given to `--ignore`, `--error` and `--warn` is reported for "--ignore and --error" alone.
  const Pair pairs[] = {
      {ignores, errors, "--ignore and --error"}, {warns, errors, "--warn and --error"},
      {warns, ignores, "--warn and --ignore"},   {infos, errors, "--info and --error"},
      {infos, warns, "--info and --warn"},       {infos, ignores, "--info and --ignore"}};
  for (const Pair &p : pairs) {
    // Collects all kinds the pair shares before failing, so one message lists them together
    // instead of one per run.
    std::set<ErrorKind> shared;
    for (const ErrorKind kind : p.a) {
      if (p.b.contains(kind)) shared.insert(kind);
    }
    if (!shared.empty()) {
      return Error::format("Error types are specified for both {}: [{}]", p.names,
                           kinds_text(shared));
    }
  }
  // Tests whether the options were given, not what they say: `--permissive-ignores=false` beside
  // `--enabled-ignores` is refused too.
  if (permissive_ignores && enabled_ignores) {
    return Error("Cannot use both `--permissive-ignores` and `--enabled-ignores`");
  }
  return Ok{};
}

// Takes the configuration by value, writes the given options over it, lets `configure_at` finish
// it and wraps the result for sharing. Problems come back beside the configuration instead of
// replacing it, so the caller receives both. The args themselves are not changed and can be
// applied to several configurations.
std::pair<ArcConfigFile, std::vector<ConfigError>>
ConfigOverrideArgs::override_config_at(ConfigFile config,
                                       const std::optional<std::filesystem::path> &dir) const {
  const EnvironmentArgs &env = environment;
  ConfigBase &root = config.root;
  // The preset is recorded with a command-line provenance, so its source can be told from one
  // named in the configuration.
  if (env.preset) {
    config.preset = *env.preset;
    config.preset_provenance = UnconfiguredResolution::command_line_preset();
  }
  if (!env.python_platform.empty()) {
    // One `all` among the platforms outweighs the rest, so `linux` together with `all` gives
    // `all`.
    const bool all = std::any_of(env.python_platform.begin(), env.python_platform.end(),
                                 [](const PythonPlatform &p) { return p.is_all(); });
    if (all) {
      config.python_environment.python_platform = PythonPlatform::all();
    } else {
      // Merges the names in the order first seen. If each platform yields just its own name,
      // `linux`, `darwin`, `linux` becomes `linux`, `darwin`. The optional from
      // `possible_platforms` is dereferenced untested, relying on the branch above having taken
      // every list that contains `all`.
      std::vector<std::string> names;
      for (const PythonPlatform &p : env.python_platform) {
        const std::optional<std::vector<std::string>> platform_names = p.possible_platforms();
        for (const std::string &name : *platform_names) {
          if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
      }
      config.python_environment.python_platform = PythonPlatform::new_many(std::move(names));
    }
  }
  if (env.python_version) config.python_environment.python_version = env.python_version;
  if (env.search_path) config.search_path_from_args = *env.search_path;
  if (env.disable_search_path_heuristics) {
    config.disable_search_path_heuristics = *env.disable_search_path_heuristics;
  }
  if (env.enable_fallback_search_path)
    config.enable_fallback_search_path = *env.enable_fallback_search_path;
  if (env.disable_project_excludes_heuristics) {
    config.disable_project_excludes_heuristics = *env.disable_project_excludes_heuristics;
  }
  // Replaces the configured list; the two are not joined.
  if (env.site_package_path) config.python_environment.site_package_path = *env.site_package_path;

  Interpreters &interpreters = config.interpreters;
  // This block must come before the three below. A skip from either source first clears all
  // configured interpreter choices, and an interpreter named on the command line then lifts the
  // skip again. With a skip in the configuration and `--conda-environment` given, the result is
  // the Conda environment with the skip off.
  if (env.skip_interpreter_query || interpreters.skip_interpreter_query) {
    interpreters.skip_interpreter_query = true;
    interpreters.python_interpreter_path.reset();
    interpreters.fallback_python_interpreter_name.reset();
    interpreters.python_interpreter_find_command.reset();
    interpreters.conda_environment.reset();
  }
  // A choice from the command line clears the competing ones, including a find command from the
  // configuration, so that one source remains. The same pattern follows for the other two options.
  // Should several fields be set without going through the parser, the last block, Conda, wins.
  if (env.python_interpreter_path) {
    interpreters.skip_interpreter_query = false;
    interpreters.python_interpreter_path =
        ConfigOrigin<std::filesystem::path>::command_line(*env.python_interpreter_path);
    interpreters.fallback_python_interpreter_name.reset();
    interpreters.python_interpreter_find_command.reset();
    interpreters.conda_environment.reset();
  }
  if (env.fallback_python_interpreter_name) {
    interpreters.skip_interpreter_query = false;
    interpreters.fallback_python_interpreter_name =
        ConfigOrigin<std::string>::command_line(*env.fallback_python_interpreter_name);
    interpreters.python_interpreter_path.reset();
    interpreters.python_interpreter_find_command.reset();
    interpreters.conda_environment.reset();
  }
  if (env.conda_environment) {
    interpreters.skip_interpreter_query = false;
    interpreters.conda_environment =
        ConfigOrigin<std::string>::command_line(*env.conda_environment);
    interpreters.python_interpreter_path.reset();
    interpreters.fallback_python_interpreter_name.reset();
    interpreters.python_interpreter_find_command.reset();
  }
  if (env.typeshed_path) config.typeshed_path = env.typeshed_path;
  if (use_ignore_files) config.use_ignore_files = *use_ignore_files;
  // From here on, settings held in `root` are written there and not into the sub-configurations,
  // whose own values stay as they are. Severities, further down, are the exception.
  if (untyped_def_behavior) root.untyped_def_behavior = untyped_def_behavior;
  if (check_unannotated_defs) root.check_unannotated_defs = check_unannotated_defs;
  if (infer_return_types) root.infer_return_types = infer_return_types;

  auto tool_set = [](const std::vector<Tool> &tools) {
    SmallSet<Tool> set;
    for (const Tool tool : tools) set.insert(tool);
    return set;
  };
  // `validate` refuses this pair, so it is reached just when that step was not run; both values
  // are then entered as given.
  if (permissive_ignores && enabled_ignores) {
    root.permissive_ignores = permissive_ignores;
    root.enabled_ignores = tool_set(*enabled_ignores);
  } else if (permissive_ignores) {
    // The configuration may use either of two forms for the same choice. If it holds just a tool
    // list, the switch is translated into a list: true gives all tools, false the default ones,
    // and the configured list is dropped. Otherwise the switch is stored as it is. Setting the
    // switch beside a configured list would leave both forms present.
    if (root.enabled_ignores && !root.permissive_ignores) {
      root.enabled_ignores =
          *permissive_ignores ? all_enabled_ignores() : default_enabled_ignores();
    } else {
      root.permissive_ignores = permissive_ignores;
    }
  } else if (enabled_ignores) {
    // The reverse case: a configured switch without a list is removed, so the list from the
    // command line stands alone.
    if (root.permissive_ignores && !root.enabled_ignores) root.permissive_ignores.reset();
    root.enabled_ignores = tool_set(*enabled_ignores);
  }
  if (type_ignore_unknown_tag_behavior)
    root.type_ignore_unknown_tag_behavior = type_ignore_unknown_tag_behavior;

  // Compiles the patterns in the order given. An option that was given replaces the configured
  // list even when none of its patterns compile, in which case the new list is empty.
  auto wildcards = [](const std::vector<std::string> &patterns) {
    ModuleWildcards out;
    for (const std::string &p : patterns) {
      // A pattern that cannot be compiled is dropped.
      if (auto w = ModuleWildcard::new_(p); w.ok()) out.push_back(std::move(w).value());
    }
    return out;
  };
  if (replace_imports_with_any)
    root.replace_imports_with_any = wildcards(*replace_imports_with_any);
  if (ignore_missing_imports) root.ignore_missing_imports = wildcards(*ignore_missing_imports);
  if (replace_untyped_imports_with_any) {
    root.replace_untyped_imports_with_any = wildcards(*replace_untyped_imports_with_any);
  }
  if (ignore_errors_in_generated_code)
    root.ignore_errors_in_generated_code = ignore_errors_in_generated_code;
  if (infer_with_first_use) root.infer_with_first_use = infer_with_first_use;
  if (recursion_depth_limit) root.recursion_depth_limit = recursion_depth_limit;
  if (recursion_overflow_handler) root.recursion_overflow_handler = recursion_overflow_handler;
  // The deprecated switch still takes effect here, whether true or false; the warning about it is
  // added near the end.
  if (pytorch_efficiency_lints) root.pytorch_efficiency_lints = pytorch_efficiency_lints;
  if (strict_callable_subtyping) root.strict_callable_subtyping = strict_callable_subtyping;
  if (strict_partial_subtyping) root.strict_partial_subtyping = strict_partial_subtyping;
  if (spec_compliant_overloads) root.spec_compliant_overloads = spec_compliant_overloads;
  if (legacy_overload_expansion) root.legacy_overload_expansion = legacy_overload_expansion;
  if (treat_all_caps_as_final) root.treat_all_caps_as_final = treat_all_caps_as_final;
  if (infer_param_types_from_docstring)
    root.infer_param_types_from_docstring = infer_param_types_from_docstring;
  // Belongs to the whole configuration rather than to `ConfigBase`, so it cannot differ between
  // sub-configurations.
  if (reveal_type_qualified_names)
    config.reveal_type_qualified_names = *reveal_type_qualified_names;

  // Enters the command-line kinds in one block's table, creating it if absent and leaving entries
  // for other kinds in place. After `validate` no kind is in two of the lists, so the order of the
  // four loops does not matter.
  auto severities = [&](ConfigBase &block) {
    if (!block.errors) block.errors.emplace();
    for (const ErrorKind kind : error) block.errors->insert(kind, Severity::Error);
    for (const ErrorKind kind : warn) block.errors->insert(kind, Severity::Warn);
    for (const ErrorKind kind : ignore) block.errors->insert(kind, Severity::Ignore);
    for (const ErrorKind kind : info) block.errors->insert(kind, Severity::Info);
  };
  // The root gets a table even when no kinds were given, unlike the sub-configurations below.
  severities(root);
  // A sub-configuration without an `errors` table falls through to the next one that covers the
  // file, then to the root: an empty table made for it here would stop that walk with a copy of
  // the root's. It gets one only when the command line names kinds to enter.
  if (!error.empty() || !warn.empty() || !ignore.empty() || !info.empty()) {
    for (SubConfig &sub : config.subconfigs) severities(sub.settings);
  }

  // Has to come after all the overrides, so that what it derives and checks reflects the command
  // line. Its messages go first in the list, with the deprecation warnings after them.
  std::vector<ConfigError> errors = config.configure_at(dir);
  // Depends on the option being given, not on its value, so `--tensor-shapes false` warns as well.
  // The same holds for the next warning.
  if (tensor_shapes) {
    errors.push_back(ConfigError::warn(
        Error("`--tensor-shapes` is deprecated and has no effect. Tensor shape support is enabled "
              "when `dimkits` is resolvable.")));
  }
  if (pytorch_efficiency_lints) {
    errors.push_back(ConfigError::warn(Error("`--pytorch-efficiency-lints` is deprecated. Set "
                                             "`--warn=pytorch-efficiency-lints` instead.")));
  }
  // `config` is moved from here, so the `root` and `interpreters` references into it must not be
  // used past this point.
  return {ArcConfigFile(std::move(config)), std::move(errors)};
}

} // namespace torvane
