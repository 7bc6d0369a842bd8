// File: lib/error/type_display.h
//
// STAND-IN until the type model and its printer land (types/): the least that error messages
// need of them. A `MessageType` is a type as a message prints it: its printed text and, for a
// named class, the short name and defining module that decide qualification.
// `MessageTypeContext` mirrors the printer's context: types registered together print their
// short names qualified with the module only where the same short name stands for types of
// different modules. When the printer lands, `MessageType` becomes the type value and this
// context the printer's `TypeDisplayContext`; the message code keeps its shape.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::error {

struct MessageType {
  // The printed text with short names ("list[Foo]").
  std::string text;
  // For a class type: its short name and its module; empty otherwise.
  std::string short_name;
  std::string module;

  static MessageType plain(std::string text) { return MessageType{std::move(text), "", ""}; }
  static MessageType class_type(std::string name, std::string module) {
    return MessageType{name, name, std::move(module)};
  }
  friend bool operator==(const MessageType &, const MessageType &) = default;
};

class MessageTypeContext {
public:
  void add(const MessageType &t) { types_.push_back(&t); }
  // The text of `t` (which must have been added): "module.Name" when another added type has
  // the same short name in another module, else the plain text.
  std::string display(const MessageType &t) const;

private:
  std::vector<const MessageType *> types_;
};

// A function as messages name it: "{module.}{Class.}name", the module only when it is neither
// the module the message is written for nor `builtins`.
struct FunctionName {
  std::string module;
  std::string class_name; // empty for plain functions
  std::string name;
  std::string format(std::string_view current_module) const;
  friend bool operator==(const FunctionName &, const FunctionName &) = default;
};

} // namespace torvane::error
