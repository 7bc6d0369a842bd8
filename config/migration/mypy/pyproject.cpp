/*
 * Turns the `[tool.mypy]` table into INI text values in two phases. The first walks the parsed
 * document, reads the known fields of the table and then each override, and returns at the first
 * value of the wrong form. The second fills the model, which therefore never holds part of a
 * rejected table. Two field lists drive the reading: they say which keys are options, what form
 * each value must have and how a list is joined. Keys outside them are collected and noted on the
 * model under their section.
 */
#include "config/migration/mypy/pyproject.h"

#include "config/toml_value.h"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::migration {

namespace {

using StringList = std::vector<std::string>;

// One field of the table with how it is read and written into the "mypy" section.
enum class Form : uint8_t { String, Bool, StringOrList };

// The key views point at string literals, so they stay valid after the parsed document is gone;
// the collected option lists rely on this.
struct Field {
  std::string_view key;
  Form form;
  // The joiner of a list (exclude joins with "|").
  std::string_view joiner = ",";
};

// In the order the INI section receives them.
constexpr Field kSectionFields[] = {
    {"files", Form::StringOrList},
    {"packages", Form::StringOrList},
    {"modules", Form::StringOrList},
    {"exclude", Form::StringOrList, "|"},
    {"mypy_path", Form::StringOrList},
    {"platform", Form::String},
    {"python_version", Form::String},
    {"python_executable", Form::String},
    {"disable_error_code", Form::StringOrList},
    {"enable_error_code", Form::StringOrList},
    {"ignore_missing_imports", Form::Bool},
    {"follow_imports", Form::String},
    {"follow_untyped_imports", Form::Bool},
    {"warn_return_any", Form::Bool},
    {"warn_redundant_casts", Form::Bool},
    {"disallow_untyped_defs", Form::Bool},
    {"disallow_incomplete_defs", Form::Bool},
    {"disallow_any_generics", Form::Bool},
    {"disallow_any_explicit", Form::Bool},
    {"strict", Form::Bool},
    {"check_untyped_defs", Form::Bool},
    {"report_deprecated_as_note", Form::Bool},
    {"allow_redefinition", Form::Bool},
    {"ignore_errors", Form::Bool},
};

// Converts single TOML values and words the errors. `source` must be the text that was parsed,
// because the positions of the values refer to it.
struct Reader {
  std::string_view source;

  // Adds the path below the message, so an error ends with a line such as "in `tool.mypy.files`".
  Error fail(const TomlValue &value, std::string_view path, std::string message) const {
    return Error(toml_error_text(source, value.position,
                                 fmt::format("{}\nin `{}`", std::move(message), path)));
  }
  Error invalid_type(const TomlValue &value, std::string_view path,
                     std::string_view expected) const {
    return fail(value, path, toml_invalid_type(value, expected).message());
  }

  // The value of `field` as the INI text, or an error for a value of the wrong form.
  Result<std::string> read(const Field &field, const TomlValue &value,
                           std::string_view path) const {
    switch (field.form) {
    case Form::String:
      if (const std::string *s = value.as_string()) return *s;
      return invalid_type(value, path, "a string");
    case Form::Bool:
      // Booleans come out in lower case; read_override compares against exactly this "true".
      if (const bool *b = value.as_bool()) return std::string(*b ? "true" : "false");
      return invalid_type(value, path, "a boolean");
    case Form::StringOrList: {
      // A lone string is a list of one and comes out unchanged. With the joiner "|", ["build/",
      // "^docs/"] becomes "build/|^docs/"; an empty list becomes the empty string, which still
      // counts as a value.
      TORVANE_TRY(StringList list, read_list(value, path));
      std::string joined;
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) joined += field.joiner;
        joined += list[i];
      }
      return joined;
    }
    }
    return Error("unreachable form");
  }

  // Accepts a string or an array of strings. One item of another type rejects the whole value, and
  // the error stands at the value itself, not at the item.
  Result<StringList> read_list(const TomlValue &value, std::string_view path) const {
    if (const std::string *s = value.as_string()) return StringList{*s};
    const TomlArray *array = value.as_array();
    // Starts false when the value is no array, so the check below also covers that case and the
    // array is not dereferenced after it. An empty array stays true and gives an empty list.
    bool all_strings = array != nullptr;
    if (array) {
      for (const TomlValue &item : *array) all_strings &= item.is_string();
    }
    if (!all_strings) {
      return fail(value, path,
                  fmt::format("data did not match any variant of untagged enum StringOrList: "
                              "found {}, expected a string or a list of strings",
                              describe_toml_value(value)));
    }
    StringList out;
    for (const TomlValue &item : *array) out.push_back(*item.as_string());
    return out;
  }
};

// The per-module options an override may carry into its section.
constexpr Field kOverrideFields[] = {
    {"ignore_missing_imports", Form::Bool},    {"follow_imports", Form::String},
    {"follow_untyped_imports", Form::Bool},    {"disable_error_code", Form::StringOrList},
    {"enable_error_code", Form::StringOrList}, {"ignore_errors", Form::Bool},
    {"check_untyped_defs", Form::Bool},        {"warn_return_any", Form::Bool},
    {"disallow_untyped_defs", Form::Bool},     {"disallow_incomplete_defs", Form::Bool},
    {"disallow_any_generics", Form::Bool},     {"disallow_any_explicit", Form::Bool},
    {"allow_redefinition", Form::Bool},
};

// Compares keys exactly, letter case and dashes included: "follow-imports" does not find
// "follow_imports" and ends up among the unread keys.
const Field *find_field(std::span<const Field> fields, std::string_view key) {
  for (const Field &field : fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// One entry of the overrides array, read but not yet spread over its modules.
struct Override {
  StringList modules;
  // Options in table order, as INI text.
  std::vector<std::pair<std::string_view, std::string>> values;
  // Keys that carry no option read here, as written.
  StringList unread;
};

// Goes through the entry in document order and returns at the first bad value. The check for
// "module" has to wait until the end because the key may stand anywhere, so a wrong option value
// is reported before a missing module.
Result<Override> read_override(const Reader &reader, const TomlValue &value,
                               const std::string &path) {
  const TomlTable *table = value.as_table();
  if (!table) return reader.invalid_type(value, path, "struct ModuleSection");
  Override o;
  bool has_module = false;
  for (const TomlEntry &e : *table) {
    const std::string key_path = path + "." + e.key;
    if (e.key == "module") {
      TORVANE_TRY(o.modules, reader.read_list(e.value, key_path));
      has_module = true;
    } else if (const Field *field = find_field(kOverrideFields, e.key)) {
      TORVANE_TRY(std::string v, reader.read(*field, e.value, key_path));
      // A plain flag here: false is the default and writes nothing, as a `mypy.ini` section
      // that leaves the key out.
      if (field->key == "ignore_missing_imports") {
        // The value has been read by now, so a wrong type is an error here too. True is written as
        // "True", unlike the "true" of the other boolean options.
        if (v == "true") o.values.emplace_back(field->key, "True");
        continue;
      }
      o.values.emplace_back(field->key, std::move(v));
    } else {
      o.unread.push_back(e.key);
    }
  }
  if (!has_module) return reader.fail(value, path, "missing field `module`");
  return o;
}

} // namespace

// A missing `tool` and a missing `tool.mypy` give the same not-found message, while either one
// present with another type is a type error that names its path.
Result<IniModel> pyproject_to_ini(std::string_view text) {
  auto parsed = parse_toml_document(text);
  if (auto *syntax = std::get_if<TomlSyntaxError>(&parsed)) {
    return Error(toml_error_text(text, syntax->position, syntax->message));
  }
  const TomlTable &root = std::get<TomlTable>(parsed);
  const Reader reader{text};
  const TomlValue *tool = root.get("tool");
  if (!tool) return Error(std::string(kMypyNotFound));
  if (!tool->is_table()) return reader.invalid_type(*tool, "tool", "struct Tool");
  const TomlValue *mypy = tool->as_table()->get("mypy");
  if (!mypy) return Error(std::string(kMypyNotFound));
  if (!mypy->is_table()) return reader.invalid_type(*mypy, "tool.mypy", "struct MypySection");
  const TomlTable &section = *mypy->as_table();

  // Read everything first: any reading error rejects the whole table.
  std::vector<std::pair<std::string_view, std::string>> values;
  // Walks the field list and not the table, so the options reach the section in the list's order
  // whatever order the document has. It also decides which of several bad values is reported
  // first.
  for (const Field &field : kSectionFields) {
    const TomlValue *value = section.get(field.key);
    if (!value) continue;
    TORVANE_TRY(std::string text_value,
                reader.read(field, *value, fmt::format("tool.mypy.{}", field.key)));
    values.emplace_back(field.key, std::move(text_value));
  }
  StringList unread;
  for (const TomlEntry &e : section) {
    // "overrides" is no option but is read separately below, so it must not be noted as unread.
    if (e.key != "overrides" && !find_field(kSectionFields, e.key)) unread.push_back(e.key);
  }
  std::vector<Override> overrides;
  if (const TomlValue *list = section.get("overrides")) {
    const TomlArray *array = list->as_array();
    if (!array) return reader.invalid_type(*list, "tool.mypy.overrides", "a sequence");
    for (size_t i = 0; i < array->size(); ++i) {
      TORVANE_TRY(Override o,
                  read_override(reader, (*array)[i], fmt::format("tool.mypy.overrides[{}]", i)));
      overrides.push_back(std::move(o));
    }
  }

  IniModel model;
  // Nothing can fail from here on. A section comes into being with its first option, so a table
  // without known options adds no "mypy" section.
  for (auto &[key, value] : values) model.set("mypy", key, std::move(value));
  for (const std::string &key : unread) model.note_unread("mypy", key);
  for (const Override &o : overrides) {
    // Each module gets its own section with the same options, which is why the values are copied
    // and not moved. When a later override names the same module, its value replaces the earlier
    // one for any key both set. An override with an empty module list adds nothing.
    for (const std::string &module : o.modules) {
      const std::string name = fmt::format("mypy-{}", module);
      for (const auto &[key, value] : o.values) model.set(name, key, value);
      for (const std::string &key : o.unread) model.note_unread(name, key);
    }
  }
  return model;
}

} // namespace torvane::migration
