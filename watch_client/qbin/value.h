// `qbin::Value`: any qbin value whose shape the program does not fix in advance (the parts of a
// sentrix reply that are carried without interpretation), with `ByteString` for byte strings
// that need not be UTF-8, the generic reader that builds one (`ValueReader`, from the decoder or
// from a buffered value) and the debug forms of both.

#pragma once

#include "watch_client/qbin/readers.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace torvane::qbin {

struct ByteString {
  std::string bytes;
  // The valid UTF-8 runs as they are, each invalid sequence as \xNN escapes, an incomplete
  // character at the very end left out; then escaped and quoted: "a\\xffb".
  std::string debug() const;
  friend bool operator==(const ByteString &, const ByteString &) = default;
};

class Value {
public:
  using Array = std::vector<Value>;
  // Keys are unique; a later entry with the same key replaces the earlier one.
  using Object = std::map<std::string, Value>;
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  // In the order of the variants: Array, Object, ByteString, Integer, Real, Bool, Null,
  // Utf8String.
  using Storage = std::variant<Array, Object, ByteString, int64_t, double, bool, Null, std::string>;

  Value() : storage_(Null{}) {}
  explicit Value(Storage storage) : storage_(std::move(storage)) {}

  const Storage &storage() const { return storage_; }
  template <typename T> const T *get() const { return std::get_if<T>(&storage_); }
  bool is_null() const { return std::holds_alternative<Null>(storage_); }

  // Array([Integer(1), Null]), Object({"a": Bool(true)}), Real(1.0), Utf8String("x").
  std::string debug() const;

  friend bool operator==(const Value &, const Value &) = default;

private:
  Storage storage_;
};

// The generic reader ("any valid QBIN value"): every kind the decoder produces.
struct ValueReader final : Visitor {
  using Output = Value;
  std::optional<Value> out;
  std::string expecting() const override { return "any valid QBIN value"; }
  Done visit_bool(bool v) override { return set(Value::Storage(v)); }
  Done visit_i64(int64_t v) override { return set(Value::Storage(v)); }
  Done visit_f64(double v) override { return set(Value::Storage(v)); }
  Done visit_str(std::string_view v) override { return set(Value::Storage(std::string(v))); }
  Done visit_bytes(std::string_view v) override {
    return set(Value::Storage(ByteString{std::string(v)}));
  }
  Done visit_unit() override { return set(Value::Storage(Value::Null{})); }
  Done visit_none() override { return set(Value::Storage(Value::Null{})); }
  Done visit_seq(SeqAccess &seq) override;
  Done visit_map(MapAccess &map) override;
  Value take() { return std::move(*out); }

private:
  Done set(Value::Storage storage) {
    out.emplace(std::move(storage));
    return Unit{};
  }
};

} // namespace torvane::qbin
