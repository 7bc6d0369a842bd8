/*
 * Maps the type tag of a toml++ node to the word that read_toml_set puts in its "invalid type"
 * errors, for a value that is no array or an element that is no string.
 */
#include "ordered_containers/toml.h"

namespace torvane::toml_detail {

std::string_view kind_name(const toml::node &node) {
  switch (node.type()) {
  case toml::node_type::none:
    return "nothing";
  case toml::node_type::table:
    return "table";
  case toml::node_type::array:
    return "array";
  case toml::node_type::string:
    return "string";
  case toml::node_type::integer:
    return "integer";
  case toml::node_type::floating_point:
    return "float";
  case toml::node_type::boolean:
    return "boolean";
  case toml::node_type::date:
    return "date";
  case toml::node_type::time:
    return "time";
  case toml::node_type::date_time:
    return "datetime";
  }
  // Reached only by a tag outside the cases above.
  return "value";
}

} // namespace torvane::toml_detail
