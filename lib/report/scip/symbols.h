// SCIP symbol texts: "scip-python python", a package ("name version") and descriptors. Names
// made of identifier characters stand as they are; any other name is written between
// backticks. A module's descriptors are its escaped name, "/" and "__init__:"; the
// definitions inside it extend the module prefix (the escaped name and "/").

#pragma once

#include "python_model/module_name.h"

#include <string>
#include <string_view>

namespace torvane::report::scip {

inline constexpr std::string_view kScheme = "scip-python python";

// The name unchanged when it is not empty and made of ASCII letters, digits, "_", "+", "-"
// and "$"; otherwise between backticks with every backtick inside doubled.
std::string escape_name(std::string_view name);

// "name version", each part "." when empty and with every space doubled.
class Package {
public:
  Package() = default;
  Package(std::string_view name, std::string_view version);
  const std::string &text() const { return text_; }

private:
  std::string text_;
};

// "{escaped}/__init__:".
std::string module_descriptors(std::string_view module_name);
// "{escaped}/".
std::string module_prefix(std::string_view module_name);
// "scip-python python {package} {descriptors}".
std::string global_symbol(const Package &package, std::string_view descriptors);

} // namespace torvane::report::scip
