// File: config/migration/mypy/pyproject.cpp

#include "config/migration/mypy/pyproject.h"

#include "config/toml_value.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace torvane::migration {

namespace {

using StringList = std::vector<std::string>;

// One field of the table with how it is read and written into the "mypy" section.
enum class Form : uint8_t { String, Bool, StringOrList };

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
};

struct Reader {
  std::string_view source;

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
      if (const bool *b = value.as_bool()) return std::string(*b ? "true" : "false");
      return invalid_type(value, path, "a boolean");
    case Form::StringOrList: {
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

  Result<StringList> read_list(const TomlValue &value, std::string_view path) const {
    if (const std::string *s = value.as_string()) return StringList{*s};
    const TomlArray *array = value.as_array();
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

struct Override {
  StringList modules;
  bool ignore_missing_imports = false;
  std::optional<std::string> follow_imports;
  std::optional<bool> follow_untyped_imports;
  std::optional<std::string> disable_error_code;
  std::optional<std::string> enable_error_code;
};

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
    } else if (e.key == "ignore_missing_imports") {
      TORVANE_TRY(std::string v, reader.read({e.key, Form::Bool}, e.value, key_path));
      o.ignore_missing_imports = v == "true";
    } else if (e.key == "follow_imports") {
      TORVANE_TRY(o.follow_imports, reader.read({e.key, Form::String}, e.value, key_path));
    } else if (e.key == "follow_untyped_imports") {
      TORVANE_TRY(std::string v, reader.read({e.key, Form::Bool}, e.value, key_path));
      o.follow_untyped_imports = v == "true";
    } else if (e.key == "disable_error_code" || e.key == "enable_error_code") {
      TORVANE_TRY(std::string v, reader.read({e.key, Form::StringOrList}, e.value, key_path));
      (e.key == "disable_error_code" ? o.disable_error_code : o.enable_error_code) = std::move(v);
    }
  }
  if (!has_module) return reader.fail(value, path, "missing field `module`");
  return o;
}

} // namespace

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
  for (const Field &field : kSectionFields) {
    const TomlValue *value = section.get(field.key);
    if (!value) continue;
    TORVANE_TRY(std::string text_value,
                reader.read(field, *value, fmt::format("tool.mypy.{}", field.key)));
    values.emplace_back(field.key, std::move(text_value));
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
  for (auto &[key, value] : values) model.set("mypy", key, std::move(value));
  for (const Override &o : overrides) {
    for (const std::string &module : o.modules) {
      const std::string name = fmt::format("mypy-{}", module);
      if (o.ignore_missing_imports) model.set(name, "ignore_missing_imports", "True");
      if (o.follow_imports) model.set(name, "follow_imports", *o.follow_imports);
      if (o.follow_untyped_imports) {
        model.set(name, "follow_untyped_imports", *o.follow_untyped_imports ? "true" : "false");
      }
      if (o.disable_error_code) model.set(name, "disable_error_code", *o.disable_error_code);
      if (o.enable_error_code) model.set(name, "enable_error_code", *o.enable_error_code);
    }
  }
  return model;
}

} // namespace torvane::migration
