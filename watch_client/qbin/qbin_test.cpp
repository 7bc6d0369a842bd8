// Decoding PDUs built byte by byte: the header and its failures, every value kind through the
// generic reader, templates, the standard readers' refusals, limits on nesting and sizes.

#include "watch_client/qbin/testing/encoder.h"
#include "watch_client/qbin/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torvane::qbin {
namespace {

using testing::Encoder;

template <typename R> Outcome<typename R::Output> decode(const std::vector<uint8_t> &pdu) {
  R reader;
  Done done = decode_pdu(pdu, reader);
  if (!done.ok()) return std::move(done).error();
  return reader.take();
}

// The PDU is a temporary that is gone on return, so a reader whose output lends text, such as
// ContentReader, needs decode() with a named vector instead.
template <typename R> Outcome<typename R::Output> decode_value(const Encoder &body) {
  return decode<R>(Encoder::pdu(body));
}

std::string message_of(const Error &e) { return e.to_error().alternate(); }

// EXPECT_FALSE lets the test go on, so a decode that unexpectedly worked needs a text of its own;
// error() on it would throw std::bad_variant_access.
template <typename T> std::string failure(const Outcome<T> &o) {
  EXPECT_FALSE(o.ok());
  return o.ok() ? std::string("<ok>") : message_of(o.error());
}

TEST(QbinHeader, LayoutAndFailures) {
  // 00 02, capabilities, declared length 1, then null.
  const std::vector<uint8_t> good = {0x00, 0x02, 0, 0, 0, 0, 0x03, 0x01, 0x0a};
  auto ok = decode<ValueReader>(good);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value().is_null());

  std::vector<uint8_t> long_declared = good;
  // Byte 7 holds the declared length, after two magic bytes, four of capabilities and the Int8
  // tag.
  long_declared[7] = 2;
  auto eof = decode<ValueReader>(long_declared);
  ASSERT_FALSE(eof.ok());
  // The 8 header bytes plus 2 declared make 10, but the input ends after 9. The value itself
  // decodes; the length is compared afterwards.
  EXPECT_EQ(eof.error().debug(), "DeEof { expected: 10, read: 9 }");
  EXPECT_EQ(eof.error().message(), "Expected 10 bytes read, but only read 9 bytes");

  struct Case {
    std::vector<uint8_t> bytes;
    std::string debug_or_message;
  };
  // A failed payload read is wrapped in a second reader error, which is why the cut-off i16
  // repeats the prefix. The last entry declares five bytes and has none, and the missing tag is
  // reported before the length is compared.
  const Case cases[] = {
      {{0x00, 0x01, 0, 0, 0, 0, 0x03, 0x01, 0x0a}, "Invalid magic header: [0, 1]"},
      {{0x00}, "reader error while deserializing: eof while parsing bytes/string"},
      {{0x00, 0x02, 0, 0},
       "reader error while deserializing: error while parsing u32: eof while parsing "
       "bytes/string"},
      {{0x00, 0x02, 0, 0, 0, 0, 0x0d},
       "while deserializing QBIN: invalid start byte for integer: QBIN_UTF8STRING"},
      {{0x00, 0x02, 0, 0, 0, 0, 0x03, 0x01, 0x0e},
       "while deserializing QBIN: invalid start byte for next item: unknown byte '14'"},
      {{0x00, 0x02, 0, 0, 0, 0, 0x03, 0x01, 0x0c},
       "while deserializing QBIN: invalid start byte for next item: QBIN_SKIP"},
      {{0x00, 0x02, 0, 0, 0, 0, 0x03, 0x02, 0x04, 0x01},
       "reader error while deserializing: error while reading i16: reader error while "
       "deserializing: eof while parsing bytes/string"},
      {{0x00, 0x02, 0, 0, 0, 0, 0x03, 0x05},
       "reader error while deserializing: eof while "
       "peeking next byte"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(failure(decode<ValueReader>(c.bytes)), c.debug_or_message);
  }
  // Index 3 is the entry with a string tag as length, so new entries belong after it. The debug
  // form keeps the raw byte where the message has the tag's name.
  EXPECT_EQ(decode<ValueReader>(cases[3].bytes).error().debug(),
            "DeInvalidStartByte { kind: \"integer\", byte: 13 }");

  // Any width may carry the declared length.
  Encoder wide;
  wide.byte(0x00).byte(0x02).byte(0).byte(0).byte(0).byte(0).fixed(0x06, 1, 8).null();
  EXPECT_TRUE(decode<ValueReader>(wide.value()).ok());

  // A declared length shorter than the value: the value is read, then the end check fails.
  Encoder body;
  body.str("abc");
  std::vector<uint8_t> short_pdu = Encoder::pdu(body);
  short_pdu[7] = 1;
  auto past = decode<ValueReader>(short_pdu);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().kind(), ErrorKind::DeEof);
  // DeEof covers both directions of a mismatch: here more was read than declared, above less.
  EXPECT_GT(past.error().read(), past.error().expected());
}

TEST(QbinValue, EveryKindRoundTrips) {
  Encoder body;
  // The count of 11 takes the object as one element and leaves out its entries. The byte string
  // literal is split because the hex escape would otherwise take in the b.
  body.array(11)
      .int_(-2)
      .fixed(0x04, -2, 2)
      .fixed(0x05, 70000, 4)
      .fixed(0x06, INT64_MIN, 8)
      .real(1.5)
      .boolean(true)
      .boolean(false)
      .null()
      .str("h\xc3\xa9")
      .bytes(std::string("a\xff"
                         "b",
                         3))
      .object(2)
      .str("k")
      .int_(1)
      .bytes("k")
      .int_(2);
  auto v = decode_value<ValueReader>(body);
  ASSERT_TRUE(v.ok()) << message_of(v.error());
  // The four integer widths end up as the same Integer. The second k, given as a byte string,
  // replaces the first, so the object has one entry. debug() runs when the PDU is already gone and
  // so relies on the value owning its texts.
  EXPECT_EQ(v.value().debug(),
            "Array([Integer(-2), Integer(-2), Integer(70000), Integer(-9223372036854775808), "
            "Real(1.5), Bool(true), Bool(false), Null, Utf8String(\"hé\"), "
            "ByteString(\"a\\\\xffb\"), Object({\"k\": Integer(2)})])");
}

TEST(QbinValue, DebugForms) {
  // A character cut off at the end is dropped from the debug form, whereas the stray ff in the
  // test above is shown as an escape.
  EXPECT_EQ(ByteString{std::string("a\xe2\x82", 3)}.debug(), "\"a\"");
  EXPECT_EQ(ByteString{"\"\t'"}.debug(), "\"\\\"\\t\\'\"");
  EXPECT_EQ(Value(Value::Storage(1.0)).debug(), "Real(1.0)");
  EXPECT_EQ(Value(Value::Storage(1e16)).debug(), "Real(1e16)");
  EXPECT_EQ(Value(Value::Storage(1.5e-5)).debug(), "Real(1.5e-5)");
  EXPECT_EQ(display_float(1e16), "10000000000000000.0");
  EXPECT_EQ(display_float(-0.25), "-0.25");
  EXPECT_EQ(display_float(NAN), "NaN");
}

// The template of two keys a and b and two rows: {a: 1, b skipped}, {a: null, b: true}.
const std::vector<uint8_t> kTemplateBody = {0x0b, 0x00, 0x03, 0x02, 0x0d, 0x03, 0x01,
                                            0x61, 0x0d, 0x03, 0x01, 0x62, 0x03, 0x02,
                                            0x03, 0x01, 0x0c, 0x0a, 0x08};

TEST(QbinTemplate, RowsBecomeObjects) {
  Encoder body;
  // The bytes are the template tag, the key list as an array (00, count 2, two strings), the row
  // count 2, and then the cells row by row: 03 01, 0c, 0a, 08.
  for (uint8_t b : kTemplateBody) body.byte(b);
  auto v = decode_value<ValueReader>(body);
  ASSERT_TRUE(v.ok()) << message_of(v.error());
  // The generic reader turns a skipped cell into Null, so it can't be told from the null cell in
  // the second row.
  EXPECT_EQ(v.value().debug(),
            "Array([Object({\"a\": Integer(1), \"b\": Null}), Object({\"a\": Null, \"b\": "
            "Bool(true)})])");

  Encoder empty;
  empty.template_({"a"}, 0);
  auto none = decode_value<ValueReader>(empty);
  ASSERT_TRUE(none.ok()) << message_of(none.error());
  EXPECT_EQ(none.value().debug(), "Array([])");
  // An empty key list makes every row an empty object.
  Encoder keyless;
  keyless.template_({}, 2);
  auto rows = decode_value<ValueReader>(keyless);
  ASSERT_TRUE(rows.ok()) << message_of(rows.error());
  EXPECT_EQ(rows.value().debug(), "Array([Object({}), Object({})])");
}

TEST(QbinReaders, RefusalsNameWhatWasFoundAndExpected) {
  auto one = [](auto build) {
    Encoder e;
    build(e);
    return e;
  };
  // Int8 reaches visit_i64 by default, so the refusal names an integer without its width.
  EXPECT_EQ(failure(decode_value<BoolReader>(one([](Encoder &e) { e.int_(1); }))),
            "error while deserializing QBIN: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(failure(decode_value<BoolReader>(one([](Encoder &e) { e.null(); }))),
            "error while deserializing QBIN: invalid type: unit value, expected a boolean");
  // Byte strings are accepted as text if they are valid UTF-8, so ff is a bad value and not a bad
  // type; ok below passes.
  EXPECT_EQ(failure(decode_value<StringReader>(one([](Encoder &e) { e.bytes("\xff"); }))),
            "error while deserializing QBIN: invalid value: byte array, expected a string");
  EXPECT_EQ(decode_value<StringReader>(one([](Encoder &e) { e.bytes("ok"); })).value(), "ok");
  EXPECT_EQ(failure(decode_value<PathReader>(one([](Encoder &e) { e.fixed(0x05, 3, 4); }))),
            "error while deserializing QBIN: invalid type: integer `3`, expected path string");
  EXPECT_EQ(failure(decode_value<BoolReader>(one([](Encoder &e) { e.real(2); }))),
            "error while deserializing QBIN: invalid type: floating point `2.0`, expected a "
            "boolean");
  // Text that is not UTF-8 fails in the decoder, before any reader could refuse it.
  EXPECT_EQ(failure(decode_value<BoolReader>(one([](Encoder &e) { e.str("a\xff"); }))),
            "reader error while deserializing: invalid utf-8 sequence of 1 bytes from index 1");

  using Paths = ListReader<PathReader>;
  // The template itself passes as a list. Its row arrives as a map, which the path reader refuses;
  // with no rows, as in the next check, no element is read and the list is empty.
  EXPECT_EQ(failure(decode_value<Paths>(one([](Encoder &e) { e.template_({"a"}, 1).int_(1); }))),
            "error while deserializing QBIN: invalid type: map, expected path string");
  EXPECT_TRUE(decode_value<Paths>(one([](Encoder &e) { e.template_({"a"}, 0); })).value().empty());
  // A wrong key type fails even with no rows. In a template's key list it is refused like a value
  // of the wrong type; in an object, below, as a bad start byte.
  EXPECT_EQ(failure(decode_value<ValueReader>(
                one([](Encoder &e) { e.byte(0x0b).array(1).int_(1).int_(0); }))),
            "error while deserializing QBIN: invalid type: integer `1`, expected a string");
  EXPECT_EQ(failure(decode_value<ValueReader>(one([](Encoder &e) { e.object(1).int_(1).null(); }))),
            "while deserializing QBIN: invalid start byte for map key: QBIN_INT8");
  EXPECT_EQ(
      failure(decode_value<ValueReader>(one([](Encoder &e) { e.object(1).bytes("\xff").null(); }))),
      "reader error while deserializing: invalid utf-8 sequence of 1 bytes from index 0");

  using MaybeText = OptionReader<StringReader>;
  EXPECT_FALSE(decode_value<MaybeText>(one([](Encoder &e) { e.null(); })).value().has_value());
  EXPECT_EQ(*decode_value<MaybeText>(one([](Encoder &e) { e.str("x"); })).value(), "x");
}

// Optional elements: null in an array is absent, a template row handed to the optional reader is
// refused as a map, and a null element of a generic array stays a value.
TEST(QbinReaders, OptionalElements) {
  using MaybeTexts = ListReader<OptionReader<StringReader>>;
  Encoder array;
  array.array(2).null().str("x");
  auto items = decode_value<MaybeTexts>(array);
  ASSERT_TRUE(items.ok()) << message_of(items.error());
  ASSERT_EQ(items.value().size(), 2u);
  EXPECT_FALSE(items.value()[0].has_value());
  EXPECT_EQ(items.value()[1], "x");
  Encoder rows;
  rows.template_({"a"}, 1).str("x");
  EXPECT_EQ(failure(decode_value<MaybeTexts>(rows)),
            "error while deserializing QBIN: invalid type: map, expected option");
  Encoder values;
  values.array(1).null();
  EXPECT_EQ(decode_value<ValueReader>(values).value().debug(), "Array([Null])");
  Encoder twice;
  twice.object(2).str("k").int_(1).str("k").boolean(true);
  EXPECT_EQ(decode_value<ValueReader>(twice).value().debug(), "Object({\"k\": Bool(true)})");
}

TEST(QbinBuffered, KeepsDuplicatesAndReplaysHandlers) {
  Encoder body;
  body.object(2).str("k").int_(1).str("k").fixed(0x04, 2, 2);
  // Buffered texts are lent from the PDU, which must outlive them.
  const std::vector<uint8_t> pdu = Encoder::pdu(body);
  auto content = decode<ContentReader>(pdu);
  ASSERT_TRUE(content.ok());
  // Both entries survive buffering, and the kind records the encoded width; ValueReader merges and
  // widens them when it reads the buffer.
  ASSERT_EQ(content.value().map.size(), 2u);
  EXPECT_EQ(content.value().map[1].value.kind, Content::Kind::I16);
  // Read again as a generic value: the later entry wins.
  auto value = read_content<ValueReader>(content.value());
  EXPECT_EQ(value.value().debug(), "Object({\"k\": Integer(2)})");
}

TEST(QbinLimits, NestingSizesAndNegativeCounts) {
  auto nested = [](int depth) {
    Encoder e;
    for (int i = 0; i < depth; ++i) e.array(1);
    e.null();
    return e;
  };
  // 128 arrays use up the whole nesting budget and the null inside needs none, so this is the
  // deepest nesting that passes.
  EXPECT_TRUE(decode_value<ValueReader>(nested(128)).ok());
  auto deep = decode_value<ValueReader>(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().debug(), "DeRecursionLimitExceeded { kind: \"array\" }");
  // Skipping walks the same way and stops at the same depth.
  EXPECT_FALSE(decode_value<SkipReader>(nested(200)).ok());

  Encoder huge_count;
  // The count is positive and so not refused as such; the decode has to fail on the missing
  // elements without first reserving room for them.
  huge_count.array(INT64_MAX);
  EXPECT_FALSE(decode_value<ValueReader>(huge_count).ok());
  Encoder huge_string;
  huge_string.byte(0x0d).int_(INT64_MAX);
  EXPECT_FALSE(decode_value<ValueReader>(huge_string).ok());
  Encoder negative;
  negative.byte(0x02).int_(-1);
  EXPECT_FALSE(decode_value<ValueReader>(negative).ok());
  // Rows without keys take no bytes: their number is bounded by the input.
  Encoder keyless;
  // Without the bound this would go on for INT64_MAX rows, as a row that takes no bytes can't run
  // out of input.
  keyless.template_({}, INT64_MAX);
  EXPECT_FALSE(decode_value<ValueReader>(keyless).ok());
}

TEST(QbinUtf8, ValidationMessages) {
  EXPECT_EQ(utf8_error("ok\xc3\xa9"), std::nullopt);
  // e2 opens a three-byte character and 82 continues it, but the input ends there.
  EXPECT_EQ(*utf8_error("a\xe2\x82"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_EQ(*utf8_error("a\xe2\x28\xa1"), "invalid utf-8 sequence of 1 bytes from index 1");
  // f0 90 is a proper start and 28 breaks it, so the invalid part is two bytes.
  EXPECT_EQ(*utf8_error("\xf0\x90\x28"), "invalid utf-8 sequence of 2 bytes from index 0");
}

} // namespace
} // namespace torvane::qbin
