// Tests of the binding vocabulary and tables: record sizes, the name table, dense indices,
// slots filled once, the anywhere merge, the printed forms, and the lookups of a finished
// `Bindings`.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"
#include "python_parser/visitor.h"

#include <gtest/gtest.h>

namespace torvane::binding {
namespace {

// These sizes are fixed at compile time, so a field that widens one of the records stops the build
// rather than quietly raising the memory of every table that holds them.
static_assert(sizeof(Key) == 16);
static_assert(sizeof(Binding) == 16);
static_assert(sizeof(BindingExpect) == 16);
static_assert(sizeof(AnyIdx) == 8);
static_assert(sizeof(FlowInfo) == 32);
static_assert(sizeof(FlowStyle) == 16);
static_assert(sizeof(NameId) == 4);

// The module lives in memory under a fixed name and path. Its text matters even to tests that
// never parse it, because ranges are printed by reading the source they cover.
Module test_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

TEST(NameTable, InternsOnceInOrderOfFirstUse) {
  NameTable names;
  // The empty name is id 0 from the start and equals a default NameId, which is why the first real
  // name below gets 1.
  EXPECT_EQ(names.intern(""), NameId{});
  NameId a = names.intern("alpha");
  NameId b = names.intern("beta");
  EXPECT_EQ(a.value, 1u);
  EXPECT_EQ(b.value, 2u);
  EXPECT_EQ(names.intern("alpha"), a);
  EXPECT_EQ(names.text(b), "beta");
  EXPECT_EQ(names.find("beta"), b);
  EXPECT_EQ(names.find("gamma"), std::nullopt);
  std::string long_name(40, 'x');
  NameId l = names.intern(long_name);
  EXPECT_EQ(names.text(l), long_name);
  EXPECT_GT(names.memory_bytes(), 0u);
}

// A finished table keeps its names and nothing of the walk's memo of recent ones, whose room
// alone is kilobytes: a run keeps the tables of every stub it reads to its end.
TEST(NameTable, AFinishedTableHoldsOnlyItsNames) {
  NameTable names;
  const NameId a = names.intern("alpha");
  const NameId b = names.intern("beta");
  names.shrink_to_fit();
  // Three names: the empty one and the two interned above.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_LE(names.memory_bytes(), names.size() * 64);
  // Shrinking must not break later use: known names keep their ids, and a new name continues the
  // numbering at 3.
  EXPECT_EQ(names.intern("alpha"), a);
  EXPECT_EQ(names.find("beta"), b);
  EXPECT_EQ(names.intern("gamma").value, 3u);
}

TEST(BindingTable, IndicesAreDenseAndKeysDeduplicated) {
  BindingTable t(test_module("x = 1\n"));
  NameId x = t.names().intern("x");
  Idx<Key> a = t.insert(Key::definition(TextRange{0, 1}), Binding::none());
  // Inserting into the index alone issues a key without a binding. Its slot reads as null until
  // insert_idx fills it, which is the state keys_lacking_bindings looks for in a finished module.
  Idx<Key> b = t.family<Key>().index.insert(Key::implicit_global(x));
  EXPECT_EQ(a.idx(), 1u);
  EXPECT_EQ(b.idx(), 2u);
  // Inserting an equal key again returns the index already issued instead of a third one.
  EXPECT_EQ(t.family<Key>().index.insert(Key::definition(TextRange{0, 1})), a);
  EXPECT_EQ(t.family<Key>().slots.get(b.position()), nullptr);
  t.insert_idx(b, Binding::any(AnyStyle::Implicit));
  EXPECT_EQ(t.family<Key>().slots.get(b.position())->kind(), BindingKind::Any);
}

TEST(BindingTableDeathTest, SecondBindingForOneKeyIsFatal) {
  BindingTable t(test_module("x = 1\n"));
  t.insert(Key::definition(TextRange{0, 1}), Binding::none());
  // The message must show both the stored and the rejected value. The pattern is a regular
  // expression, hence the escaped parentheses.
  EXPECT_DEATH(t.insert(Key::definition(TextRange{0, 1}), Binding::any(AnyStyle::Explicit)),
               "already exists with value None, cannot insert new value Any\\(Explicit\\)");
}

TEST(BindingTable, InsertBeyondTheEndLeavesEmptySlots) {
  BindingTable t(test_module("abcdef\n"));
  auto &keys = t.family<Key>().index;
  Idx<Key> a = keys.insert(Key::definition(TextRange{0, 1}));
  Idx<Key> b = keys.insert(Key::definition(TextRange{1, 2}));
  Idx<Key> c = keys.insert(Key::definition(TextRange{2, 3}));
  // Storing at the third key, position 2, stretches the slots to length 3 and leaves positions 0
  // and 1 empty rather than filled with a default binding.
  t.insert_idx(c, Binding::none());
  EXPECT_EQ(t.family<Key>().slots.len(), 3u);
  EXPECT_EQ(t.family<Key>().slots.get(a.position()), nullptr);
  EXPECT_EQ(t.family<Key>().slots.get(b.position()), nullptr);
  // A key bound after a later one fills its slot in place.
  t.insert_idx(a, Binding::any(AnyStyle::Implicit));
  EXPECT_EQ(t.family<Key>().slots.len(), 3u);
  EXPECT_EQ(t.family<Key>().slots.get(a.position())->kind(), BindingKind::Any);
  EXPECT_EQ(t.family<Key>().slots.get(b.position()), nullptr);
  EXPECT_EQ(t.family<Key>().slots.get(c.position())->kind(), BindingKind::None);
}

// A record that counts its live objects: a slot built twice, a record never destroyed, or an
// empty slot destroyed shows in the count.
struct CountedRecord {
  // Both constructors add one and the destructor takes one away, so a moved-from record still
  // counts until it is destroyed. Assignment leaves the count alone because it creates no object.
  static inline int live = 0;
  std::string text;
  explicit CountedRecord(std::string t) : text(std::move(t)) { ++live; }
  CountedRecord(CountedRecord &&other) noexcept : text(std::move(other.text)) { ++live; }
  CountedRecord &operator=(CountedRecord &&) = default;
  ~CountedRecord() { --live; }
};

// Which slots a test fills: `first`, then every `step`-th one below `len`.
struct SlotLayout {
  const char *name;
  size_t first, step, len;
  // Testing `p >= first` before subtracting keeps the unsigned difference from wrapping. With
  // first 1 and step 3, positions 1, 4, 7 and so on up to 199 are filled.
  bool filled(size_t p) const { return p >= first && p < len && (p - first) % step == 0; }
};

// A word of marks covers 64 slots. The third layout fills 63, 65 and so on to 129, so it uses the
// last bit of the first word and continues into the second and third; the last layout has a long
// empty run before its one record.
const std::vector<SlotLayout> kSlotLayouts = {
    {"every slot", 0, 1, 200},
    {"every third slot", 1, 3, 200},
    {"slots on both sides of a word of marks", 63, 2, 130},
    {"one slot", 0, 1, 1},
    {"the last slot only", 99, 1, 100},
};

TEST(MarkedSlots, FilledSlotsKeepTheirRecordsThroughGrowthShrinkingAndMoves) {
  for (const SlotLayout &c : kSlotLayouts) {
    SCOPED_TRACE(c.name);
    {
      // The inner block destroys both containers before the live count is compared with zero
      // below.
      MarkedSlots<CountedRecord> s;
      int stored = 0;
      for (size_t p = c.first; p < c.len; p += c.step) {
        // Growing one record at a time makes the block move repeatedly while it already holds
        // records, which is where a lost or doubly built record would appear.
        s.grow_to(p + 1);
        // The result tells whether a record was replaced: false here for an empty slot, true
        // further down when the same slot is stored to again.
        EXPECT_FALSE(s.store(p, CountedRecord(std::to_string(p))));
        ++stored;
      }
      s.grow_to(c.len + 5); // empty slots past the last record
      auto expect_records = [&](const MarkedSlots<CountedRecord> &t) {
        // An ASSERT returns from the enclosing function, here the lambda, so it stops this check
        // but not the test. It also requires the lambda to return void.
        ASSERT_EQ(t.len(), c.len + 5);
        for (size_t p = 0; p < t.len(); ++p) {
          bool filled = c.filled(p);
          const CountedRecord *r = t.get(p);
          ASSERT_EQ(r != nullptr, filled) << p;
          if (filled) {
            EXPECT_EQ(r->text, std::to_string(p));
          }
        }
        EXPECT_EQ(t.get(t.len()), nullptr);
        EXPECT_EQ(CountedRecord::live, stored);
      };
      expect_records(s);
      size_t before = s.memory_bytes();
      s.shrink_to_fit();
      EXPECT_LE(s.memory_bytes(), before);
      expect_records(s);
      MarkedSlots<CountedRecord> moved(std::move(s));
      // A moved-from container must read as empty, with length 0 and null slots, since its records
      // now belong to the target.
      EXPECT_EQ(s.len(), 0u);
      EXPECT_EQ(s.get(0), nullptr);
      expect_records(moved);
      EXPECT_TRUE(moved.store(c.first, CountedRecord("again")));
      EXPECT_EQ(moved.get(c.first)->text, "again");
      // Replacing a record leaves the count unchanged: the old text is gone, but the slot still
      // holds exactly one object.
      EXPECT_EQ(CountedRecord::live, stored);
      // The assignment goes into a container emptied by the earlier move, so a container can be
      // reused after giving up its records.
      s = std::move(moved);
      EXPECT_EQ(s.get(c.first)->text, "again");
      EXPECT_EQ(moved.get(c.first), nullptr);
    }
    EXPECT_EQ(CountedRecord::live, 0);
  }
}

TEST(MarkedSlots, RecordsThatCopyAsBytesKeepTheirSlotsThroughGrowthAndShrinking) {
  // The assert guarantees that this test covers records that may be relocated as raw bytes;
  // CountedRecord, with its own destructor, cannot be.
  static_assert(std::is_trivially_copyable_v<BindingVariance>);
  for (const SlotLayout &c : kSlotLayouts) {
    SCOPED_TRACE(c.name);
    MarkedSlots<BindingVariance> s;
    for (size_t p = c.first; p < c.len; p += c.step) {
      s.grow_to(p + 1); // doubling: the records move with the block
      s.store(p, BindingVariance{Idx<KeyClass>::from_position(p)});
    }
    s.grow_to(c.len + 5);
    // These records have no live count to compare, so the check rests on which slots are filled
    // and on the class key derived from each position.
    auto expect_records = [&] {
      ASSERT_EQ(s.len(), c.len + 5);
      for (size_t p = 0; p < s.len(); ++p) {
        bool filled = c.filled(p);
        const BindingVariance *r = s.get(p);
        ASSERT_EQ(r != nullptr, filled) << p;
        if (filled) {
          EXPECT_EQ(r->class_key, Idx<KeyClass>::from_position(p));
        }
      }
    };
    expect_records();
    s.shrink_to_fit(); // to exactly the length
    expect_records();
  }
}

TEST(MarkedSlots, StoresInPlaceOnlyIntoEmptySlotsThatExist) {
  {
    MarkedSlots<CountedRecord> s;
    // Reserving gives room for four records but leaves the length at 0, so position 1 below is
    // refused although memory for it exists.
    s.reserve(4);
    CountedRecord r("x");
    EXPECT_FALSE(s.try_put(1, r)); // past the end
    EXPECT_EQ(s.len(), 0u);
    s.grow_to(2);
    // Positions 1 and 0 are existing empty slots, filled out of order. Positions 2 and 3 each
    // equal the current length when reached, so they append within the reserved room.
    for (size_t p : {1, 0, 2, 3}) {
      CountedRecord record(std::to_string(p));
      EXPECT_TRUE(s.try_put(p, record)) << p;
    }
    CountedRecord filled("filled");
    EXPECT_FALSE(s.try_put(1, filled)); // the slot holds one
    CountedRecord full("4");
    EXPECT_FALSE(s.try_put(4, full)); // no room: the caller grows
    // A refused record must be left untouched, because the caller still has to hand it to the
    // growing `put`.
    EXPECT_EQ(full.text, "4");
    EXPECT_TRUE(s.put(4, std::move(full)));
    ASSERT_EQ(s.len(), 5u);
    for (size_t p = 0; p < 5; ++p) {
      ASSERT_NE(s.get(p), nullptr) << p;
      EXPECT_EQ(s.get(p)->text, std::to_string(p));
    }
    EXPECT_EQ(CountedRecord::live, 8); // five stored; `r`, `filled` and the moved-from `full`
  }
  EXPECT_EQ(CountedRecord::live, 0);
}

TEST(BindingTable, RecordsAreStoredWithoutAnOptionalWrapper) {
  // The per-family records that a stub module keeps for the whole run.
  EXPECT_LE(sizeof(BindingAnnotation), 32u);
  EXPECT_LE(sizeof(BindingLegacyTypeParam), 16u);
  EXPECT_LE(sizeof(BindingExport), 12u);
  EXPECT_EQ(sizeof(ExprOrBinding), 24u);
  EXPECT_EQ(sizeof(AnnotationTarget), 8u);
  // 100 class records of 4 bytes take 400 bytes and two words of marks.
  BindingTable t(test_module("class C: pass\n"));
  auto &fam = t.family<KeyVariance>();
  for (uint32_t i = 0; i < 100; ++i) {
    // The indices are one-based and the positions zero-based: the record made with i = 41 sits at
    // position 41 and holds class index 42, as the last check confirms.
    Idx<KeyVariance> idx = fam.index.insert(KeyVariance{ClassDefIndex{i}});
    t.insert_idx(idx, BindingVariance{Idx<KeyClass>::new_(i + 1)});
  }
  t.freeze();
  // The equality is exact, 400 + 16 = 416 bytes, so a frozen table may keep no spare room from its
  // growth.
  EXPECT_EQ(fam.slots.memory_bytes(), 100 * sizeof(BindingVariance) + 2 * sizeof(uint64_t));
  EXPECT_EQ(fam.slots.get(41)->class_key, Idx<KeyClass>::new_(42));
}

TEST(BindingTable, AnywhereMergeListsEveryRecordingInOrder) {
  BindingTable t(test_module("x = 1\nx = 2\nx = 3\n"));
  NameId x = t.names().intern("x");
  std::vector<Idx<Key>> defs;
  for (uint32_t i = 0; i < 3; ++i) {
    // Each line of the text is six bytes long, so the three definitions of `x` start at offsets 0,
    // 6 and 12. They are recorded under one anywhere key, whose range is that of the first.
    defs.push_back(t.insert(Key::definition(TextRange{6 * i, 6 * i + 1}), Binding::none()));
    t.record_bind_in_anywhere(x, TextRange{0, 1}, defs.back());
  }
  // Recording the first definition again must add a fourth branch: the merge keeps repeats and the
  // order of recording.
  t.record_bind_in_anywhere(x, TextRange{0, 1}, defs[0]);
  t.freeze();
  Idx<Key> a = *t.family<Key>().index.key_to_idx(Key::anywhere(x, TextRange{0, 1}));
  const Binding *phi = t.family<Key>().slots.get(a.position());
  ASSERT_NE(phi, nullptr);
  ASSERT_EQ(phi->kind(), BindingKind::Phi);
  ASSERT_EQ(phi->phi_branches().size(), 4u);
  EXPECT_EQ(phi->phi_branches()[0].value_key, defs[0]);
  EXPECT_EQ(phi->phi_branches()[2].value_key, defs[2]);
  EXPECT_EQ(phi->phi_branches()[3].value_key, defs[0]);
  EXPECT_EQ(display_binding(*phi, t),
            "Phi(SimpleMerge, Key::Definition(x 1:1-2); Key::Definition(x 2:1-2); "
            "Key::Definition(x 3:1-2); Key::Definition(x 1:1-2))");
}

TEST(BindingTable, NarrowKeysShareTheirRecords) {
  BindingTable t(test_module("if x: pass\n"));
  NameId x = t.names().intern("x");
  // The three calls leave two records. Equal name, range and use location give back the same
  // record, hence equal keys, while a use at the start of the same range is a different one.
  Key a = t.narrow_key(x, TextRange{3, 4}, NarrowUseLocation::span(TextRange{0, 10}));
  Key b = t.narrow_key(x, TextRange{3, 4}, NarrowUseLocation::span(TextRange{0, 10}));
  Key c = t.narrow_key(x, TextRange{3, 4}, NarrowUseLocation::start(TextRange{0, 10}));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(t.narrow_records().len(), 2u);
}

TEST(Display, PrintedFormsOfSimpleBindings) {
  BindingTable t(test_module("x + 1\nNone\n"));
  EXPECT_EQ(display_binding(Binding::none(), t), "None");
  EXPECT_EQ(display_binding(Binding::any(AnyStyle::Error), t), "Any(Error)");
  // Offsets 0 to 1 print as `x 1:1-2`: the name is read from the source, and lines and columns
  // count from 1.
  Idx<Key> k = t.insert(Key::definition(TextRange{0, 1}), Binding::none());
  EXPECT_EQ(display_binding(Binding::forward(k), t), "Forward(Key::Definition(x 1:1-2))");
  EXPECT_EQ(display_binding(Binding::lambda_parameter(LambdaParamId{3}, k), t),
            "LambdaParameter(id=LambdaParamId(3), owner=Idx { idx: 1, phantom: "
            "PhantomData<torvane::binding::binding::Key> })");
}

// The range of the `nth` occurrence of `needle` in `text`.
TextRange range_of(std::string_view text, std::string_view needle, size_t nth = 0) {
  size_t at = text.find(needle);
  // The count starts at zero and each search resumes one byte past the previous match, so the
  // second `x` of `x, x`, with nth = 1, gives the range 3 to 4. The needle must occur at least nth
  // + 1 times.
  for (size_t i = 0; i < nth; ++i) at = text.find(needle, at + 1);
  return TextRange{static_cast<TextSize>(at), static_cast<TextSize>(at + needle.size())};
}

// GoogleTest builds a new fixture object for each test, so the lookup is not shared between tests,
// and it outlives the bindings a test body holds.
class BoundModuleTest : public ::testing::Test {
protected:
  std::shared_ptr<const Bindings> bind(std::string text) {
    return testing::bind_text(std::move(text), lookup_);
  }
  testing::TestLookup lookup_;
};

TEST_F(BoundModuleTest, ExprPrintsSourceTextAndNone) {
  auto b = bind("x = None\ny = x + 1\n");
  std::string dump = dump_bindings(*b);
  // The last field is the value as written in the source, so for `x = None` it is the text `None`;
  // the middle `None` is printed for both assignments.
  EXPECT_NE(dump.find("NameAssign(x, None, None)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("NameAssign(y, None, x + 1)"), std::string::npos) << dump;
}

TEST_F(BoundModuleTest, LookupsOfTheFinishedBindings) {
  std::string text = "def f() -> int:\n    return 1\ndef g():\n    return 1\nh = lambda a: a\n";
  auto b = bind(text);
  // Searching for a bare `f` would stop at the end of `def`, so the parenthesis is part of the
  // needle and is cut off again to leave the range of the name.
  TextRange f = range_of(text, "f(");
  f.end = f.start + 1;
  TextRange g = range_of(text, "g(");
  g.end = g.start + 1;
  EXPECT_TRUE(b->function_has_return_annotation_at_short_identifier(ShortIdentifier{f}));
  EXPECT_FALSE(b->function_has_return_annotation_at_short_identifier(ShortIdentifier{g}));
  auto key = Hashed<const Key &>(Key::definition(TextRange{999, 1000}));
  // This lookup reports an absent key as nullopt, whereas key_to_idx treats one as a fatal error.
  EXPECT_EQ(b->key_to_idx_hashed_opt(key), std::nullopt);
  Idx<Key> h = b->key_to_idx(Key::definition(range_of(text, "h")));
  // A lambda's parameters belong to the definition it is assigned to, so `h` owns one and the
  // function `f` owns none.
  ASSERT_EQ(b->owned_lambda_params(h).size(), 1u);
  EXPECT_EQ(b->owned_lambda_params(h)[0], LambdaParamId{0});
  EXPECT_TRUE(b->owned_lambda_params(b->key_to_idx(Key::definition(f))).empty());
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
}

// Every name read carries the position of its own key, which the solver reads instead of
// hashing the range; a node whose noted position is missing, out of range or another key's (a
// copy from elsewhere) is found by its range. Reads of module-level names from inside
// functions are the promoted ones.
TEST_F(BoundModuleTest, NameReadsNoteTheirKeyOnTheNode) {
  std::string text = "x = 1\ndef f(a):\n    return x + a\ny = [x for _ in ()]\nprint(y)\n";
  auto b = bind(text);
  std::vector<const py::ExprName *> reads;
  // A lambda cannot name itself, so it receives itself as `self` to recurse. Names being assigned
  // are left out because they are definitions, not reads.
  auto collect = [&](auto &self, const py::Expr &e) -> void {
    if (const auto *n = e.dyn<py::ExprName>(); n != nullptr && n->ctx == py::ExprContext::Load)
      reads.push_back(n);
    py::recurse(e, [&](const py::Expr &child) { self(self, child); });
  };
  for (const py::Stmt &s : b->ast().body)
    py::recurse_exprs(s, [&](const py::Expr &e) { collect(collect, e); });
  ASSERT_EQ(reads.size(), 5u); // x, a, x, print, y
  for (const py::ExprName *n : reads) {
    const Idx<Key> key = b->key_to_idx(Key::bound_name(n->range));
    ASSERT_FALSE(n->node_index.is_none()) << n->id.view();
    EXPECT_EQ(n->node_index.value, key.position()) << n->id.view();
    EXPECT_EQ(b->name_read_key(n->node_index, n->range), key);
    // Positions that do not name this read's key fall back to the range.
    const uint32_t other = key.position() == 0 ? 1 : 0;
    // Three wrong positions are tried: none at all, a valid one of another key, and the first one
    // past the end of the table.
    for (py::NodeIndex wrong : {py::NodeIndex{}, py::NodeIndex{other},
                                py::NodeIndex{static_cast<uint32_t>(b->keys<Key>().len())}}) {
      EXPECT_EQ(b->name_read_key(wrong, n->range), key) << n->id.view();
    }
  }
  // With neither a usable position nor a key at the range, the answer is nullopt rather than a
  // fatal error.
  EXPECT_EQ(b->name_read_key(py::NodeIndex{}, TextRange{900, 901}), std::nullopt);
  const TextRange x_in_f = range_of(text, "x + a");
  for (const py::ExprName *n : reads) {
    // The `x` inside `f` is the one promoted read. The parameter `a` is local, and the `x` in the
    // comprehension is not promoted although it reads the same module name.
    const bool promoted = n->range == TextRange{x_in_f.start, x_in_f.start + 1};
    EXPECT_EQ(b->is_promoted_read(b->key_to_idx(Key::bound_name(n->range))), promoted)
        << n->id.view() << " at " << n->range.start;
  }
}

TEST_F(BoundModuleTest, LambdaParameterOriginFollowsForwards) {
  std::string text = "f = lambda a: a\n";
  auto b = bind(text);
  // The read of `a` in the body forwards to the lambda parameter.
  TextRange read_range = range_of(text, ": a");
  // The match begins at the colon, offset 12, so two bytes are skipped to leave the read of `a` at
  // 14 to 15. The parameter itself is at 11 to 12.
  read_range.start += 2;
  Idx<Key> read = b->key_to_idx(Key::bound_name(read_range));
  auto origin = b->lambda_parameter_origin(read);
  ASSERT_TRUE(origin.has_value());
  TextRange param_range = range_of(text, " a:");
  param_range = TextRange{param_range.start + 1, param_range.start + 2};
  Idx<Key> param = b->key_to_idx(Key::definition(param_range));
  EXPECT_EQ(b->lambda_parameter_origin(param), origin);
}

// A read narrowed by a test reaches the parameter through a forward, a narrowing and, where
// the branches join, a merge of the narrowings: every step maps to that parameter's id, while
// the other parameter and the assignment that holds the lambda keep their own answers.
TEST_F(BoundModuleTest, LambdaParameterOriginFollowsNarrowingsAndTheirMerge) {
  std::string text = "f = lambda a, b: a if isinstance(a, int) else b\n";
  auto b = bind(text);
  auto name_at = [&](std::string_view needle, size_t offset) {
    TextRange r = range_of(text, needle);
    return TextRange{r.start + static_cast<TextSize>(offset),
                     r.start + static_cast<TextSize>(offset) + 1};
  };
  Idx<Key> a_param = b->key_to_idx(Key::definition(name_at(" a,", 1)));
  Idx<Key> b_param = b->key_to_idx(Key::definition(name_at(" b:", 1)));
  Idx<Key> a_read = b->key_to_idx(Key::bound_name(name_at(": a", 2)));
  Idx<Key> b_read = b->key_to_idx(Key::bound_name(name_at("else b", 5)));
  // The chain is walked one binding at a time, and each kind is asserted before its target index
  // is read: the read forwards to a narrowing, which leads on towards the parameter.
  ASSERT_EQ(b->get(a_read).kind(), BindingKind::Forward);
  Idx<Key> narrow = b->get(a_read).key_idx();
  ASSERT_EQ(b->get(narrow).kind(), BindingKind::Narrow);
  std::optional<Idx<Key>> merge;
  for (size_t i = 0; i < b->keys<Key>().len(); ++i) {
    // The merge is found by its join style in a scan over all keys, which spares the test from
    // spelling out its key.
    Idx<Key> idx = Idx<Key>::from_position(i);
    if (b->get(idx).kind() == BindingKind::Phi &&
        b->get(idx).phi_join() == JoinStyleKind::NarrowOf) {
      merge = idx;
    }
  }
  ASSERT_TRUE(merge.has_value());
  std::optional<LambdaParamId> a_id = b->lambda_parameter_origin(a_param);
  std::optional<LambdaParamId> b_id = b->lambda_parameter_origin(b_param);
  ASSERT_TRUE(a_id.has_value());
  ASSERT_TRUE(b_id.has_value());
  EXPECT_NE(*a_id, *b_id);
  for (Idx<Key> step : {a_read, narrow, *merge}) EXPECT_EQ(b->lambda_parameter_origin(step), a_id);
  EXPECT_EQ(b->lambda_parameter_origin(b_read), b_id);
  Idx<Key> f = b->key_to_idx(Key::definition(range_of(text, "f")));
  EXPECT_EQ(b->lambda_parameter_origin(f), std::nullopt);
}

// Every key of a module answers what following its forwards and narrowings by hand gives:
// the keys before, between and after the lambdas too, in whatever order the first question
// comes (the answers are filled on the first one).
TEST_F(BoundModuleTest, LambdaParameterOriginOfEveryKey) {
  const char *const texts[] = {
      "f = lambda a: a\n",
      "x = 1\nf = lambda a: a\ny = x\ng = lambda b, c: c if b else b\nz = y\n",
      "def h(p):\n    return p\nk = [lambda q: q + 1 for _ in range(3)]\nh(1)\n",
      "x = 1\ny = x\n",
  };
  for (const char *text : texts) {
    for (bool from_the_end : {false, true}) {
      // Each direction binds the text afresh, because the first question fills the answers and
      // would hide any dependence on the order of asking.
      auto b = bind(text);
      size_t n = b->keys<Key>().len();
      auto by_hand = [&](size_t start) -> std::optional<LambdaParamId> {
        Idx<Key> at = Idx<Key>::from_position(start);
        // A chain without repeats visits at most n keys, so the step limit ends the walk with
        // nullopt even if the bindings formed a cycle.
        for (size_t steps = 0; steps <= n; ++steps) {
          const Binding &bd = b->get(at);
          if (bd.kind() == BindingKind::Forward || bd.kind() == BindingKind::Narrow) {
            at = bd.key_idx();
          } else if (bd.kind() == BindingKind::Phi && bd.phi_join() == JoinStyleKind::NarrowOf &&
                     bd.phi_join_base()) {
            at = bd.phi_join_base().value();
          } else if (bd.kind() == BindingKind::LambdaParameter) {
            // Reaching a parameter is the one successful end. Any other binding, including a merge
            // of another style or one without a base, ends the walk with no origin.
            return bd.lambda_id();
          } else {
            return std::nullopt;
          }
        }
        return std::nullopt;
      };
      size_t found = 0;
      for (size_t k = 0; k < n; ++k) {
        size_t i = from_the_end ? n - 1 - k : k;
        std::optional<LambdaParamId> want = by_hand(i);
        found += want.has_value();
        EXPECT_EQ(b->lambda_parameter_origin(Idx<Key>::from_position(i)), want)
            << text << " key " << i << ": " << b->display(Idx<Key>::from_position(i));
      }
      // Comparing answers alone would also pass if both sides found nothing, so a text with a
      // lambda must yield at least one origin and the text without one must yield none.
      EXPECT_EQ(found > 0, std::string_view(text).find("lambda") != std::string_view::npos) << text;
    }
  }
}

TEST_F(BoundModuleTest, LookupOfAnAbsentKeyIsFatal) {
  auto b = bind("x = 1\n");
  // GoogleTest runs the statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH((void)b->key_to_idx(Key::definition(TextRange{999, 1000})),
               "Internal error: key not found");
}

TEST_F(BoundModuleTest, MemoryIsCounted) {
  auto b = bind("import os\nx = os.path\n");
  // The total must exceed the size of the object itself, which shows that the storage it owns is
  // counted as well.
  EXPECT_GT(b->memory_bytes(), sizeof(Bindings));
}

} // namespace
} // namespace torvane::binding
