// Completions of string keys: the keys of the TypedDict expected at a place, the keys known
// for a variable through narrowing (after `d["k"] = v`), and the column names of a data frame
// (in a frame method's column argument, or after the `col` namespace of polars). Read-only
// queries over an analysed transaction; what must still be computed runs in a one-off solve.

#pragma once

#include "lib/state/lsp/ide.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torvane::ide {

// Key text to its value type (when known), ordered by key.
using KeySuggestions = std::map<std::string, std::optional<Type>>;

// The TypedDict members of a type (unions expanded at any depth, last member first).
std::vector<Type> typed_dict_members(const Type &type);
bool type_contains_typed_dict(const Type &type);
// The keys of every TypedDict member with their declared value types; none without answers.
std::optional<KeySuggestions> collect_typed_dict_keys(Transaction &t, const Handle &handle,
                                                      const Type &type);
// Adds the keys known for the expression at `range` (narrowed keys of `base`'s name, the
// recorded type's data-frame columns and TypedDict keys).
void extend_dict_key_suggestions(Transaction &t, const Handle &handle, const py::Expr *base,
                                 TextRange range, KeySuggestions &suggestions);
// The type the expression at `range` (a dict or set literal, a `dict(...)` call) is expected
// to have.
std::optional<Type> construction_contextual_type(Transaction &t, const Handle &handle,
                                                 const py::ModModule &module, TextRange range);
std::optional<Type> named_target_type(Transaction &t, const Handle &handle, const py::Expr &target);
// The TypedDict members of a dict literal's expected type that agree with its entries.
std::optional<std::vector<Type>> narrowed_typed_dict_members_for_dict_literal(
    Transaction &t, const Handle &handle, const py::ModModule &module, const py::ExprDict &dict,
    std::optional<TextRange> excluded_key, std::optional<TextRange> excluded_value);
std::set<std::string> dict_literal_present_keys(const py::ExprDict &dict,
                                                std::optional<TextRange> excluded);

// ---- Data-frame columns

enum class SlotPermission : uint8_t { Permitted, NotPermitted, NotAFrame };

struct ArgumentSlot {
  enum class Kind : uint8_t { Positional, Keyword, Unnamed };
  Kind kind = Kind::Positional;
  std::string keyword;
};

// The data-frame expression whose columns may be written at [start, end], or none.
const py::Expr *dataframe_call_source(Transaction &t, const Handle &handle,
                                      const std::vector<py::NodeRef> &nodes, uint32_t start,
                                      uint32_t end, bool column_call);
SlotPermission dataframe_slot_permitted(const Type &receiver, std::string_view method,
                                        const ArgumentSlot &slot, bool column_call);
// The frame's column names, sorted; for a union, those of every member.
std::optional<std::set<std::string>> collect_dataframe_columns(const Type &type);

// ---- What the completion request offers

struct KeyCompletion {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> insert_text;
};
// The key completions at the cursor (see the file comment), in key order; none when no key
// context holds the cursor (an empty list when one does but knows no keys).
std::optional<std::vector<KeyCompletion>> dict_key_completions(Transaction &t, const Handle &handle,
                                                               uint32_t offset);
// The declared type of the TypedDict key whose string value in a dict literal holds the
// cursor (or ends at it), over the members of the literal's expected type that agree with its
// other entries; none elsewhere.
std::optional<Type> dict_literal_value_type(Transaction &t, const Handle &handle, uint32_t offset);
// After `pl.col.`: the frame columns that are identifiers, when a frame call holds the cursor.
std::vector<std::string> column_namespace_completions(Transaction &t, const Handle &handle,
                                                      const Type &object, uint32_t offset);

} // namespace torvane::ide
