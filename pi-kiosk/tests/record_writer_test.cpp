/*
 * Renders values as JSON from constexpr tables of members and compares the exact text. A member is
 * a key, a writer and, for an optional one, a test of whether it is present; text() walks the
 * table either as declared or by the bytes of the keys. Writers of nested records receive the same
 * KeyOrder and have to pass it on, otherwise inner objects would keep the declared order. The
 * assertions at the end are settled by the compiler: a table with a repeated key or without a
 * writer must not form a record.
 */
#include "json/record_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ambrelis::kiosk {
namespace {

struct Leaf {
    std::optional<double> mag;  // no "mag" member when absent
    int id;
};

// The writer of "mag" dereferences the optional without a check. It relies on the presence test
// beside it, which must have returned true before the writer is called.
constexpr auto kLeafRecord = json_record<Leaf>({
    {"mag", [](JsonWriter& json, const Leaf& l, KeyOrder) { json.number(*l.mag); },
     [](const Leaf& l) { return l.mag.has_value(); }},
    {"id", [](JsonWriter& json, const Leaf& l, KeyOrder) { json.integer(l.id); }},
});

// Uses the leaf record in both ways a record can be nested: as the elements of an array and as a
// single object.
struct Tree {
    std::vector<Leaf> leaves;
    Leaf root;
};

// Keys whose byte order differs from a case-blind or a code-point-blind one: upper case before lower
// case, "_" (0x5f) before "b", a prefix before its extensions, UTF-8 after ASCII.
constexpr auto kTreeRecord = json_record<Tree>({
    {"z", [](JsonWriter& json, const Tree& t, KeyOrder o) { write_records(json, t.leaves, kLeafRecord, o); }},
    {"\xc3\xa9", [](JsonWriter& json, const Tree&, KeyOrder) { json.boolean(true); }},
    {"ab", [](JsonWriter& json, const Tree& t, KeyOrder o) { kLeafRecord.write(json, t.root, o); }},
    {"a_b", [](JsonWriter& json, const Tree&, KeyOrder) { json.null(); }},
    {"a", [](JsonWriter& json, const Tree&, KeyOrder) { json.string("x"); }},
    {"B", [](JsonWriter& json, const Tree&, KeyOrder) { json.integer(-1); }},
});

// One leaf with a magnitude and one without, then a root without: the root is written under "ab"
// as {"id":3}.
const Tree kTree{{{0.5, 1}, {std::nullopt, 2}}, {std::nullopt, 3}};

TEST(JsonRecordTest, DeclaredOrderOrKeyBytesAtEveryDepth) {
    struct Case {
        KeyOrder order;
        const char* text;
    };
    // Sorting must reach into the array too: the first leaf changes from mag, id to id, mag. The
    // elements of the array themselves keep their order.
    const Case cases[] = {
        {KeyOrder::declared,
         "{\"z\":[{\"mag\":0.5,\"id\":1},{\"id\":2}],\"\xc3\xa9\":true,\"ab\":{\"id\":3},\"a_b\":null,\"a\":\"x\",\"B\":-1}"},
        {KeyOrder::sorted,
         "{\"B\":-1,\"a\":\"x\",\"a_b\":null,\"ab\":{\"id\":3},\"z\":[{\"id\":1,\"mag\":0.5},{\"id\":2}],\"\xc3\xa9\":true}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kTreeRecord.text(kTree, c.order), c.text) << c.text;
    }
}

TEST(JsonRecordTest, OptionalMembersLeaveNoStrayComma) {
    // The optional member first, last, alone and among others; each record in both orders.
    struct Pair {
        // Named after the declared position. Sorting by key swaps the two, because "a" then comes
        // first and "m" last.
        std::optional<int> first;
        std::optional<int> last;
    };
    // The keys are declared in exactly the reverse of their byte order, so one missing member is
    // tested at the front in one order and at the back in the other.
    constexpr auto kPairRecord = json_record<Pair>({
        {"m", [](JsonWriter& json, const Pair& p, KeyOrder) { json.integer(*p.first); },
         [](const Pair& p) { return p.first.has_value(); }},
        {"k", [](JsonWriter& json, const Pair&, KeyOrder) { json.string("always"); }},
        {"a", [](JsonWriter& json, const Pair& p, KeyOrder) { json.integer(*p.last); },
         [](const Pair& p) { return p.last.has_value(); }},
    });
    struct Case {
        Pair pair;
        const char* declared;
        const char* sorted;
    };
    const Case cases[] = {
        {{1, 2}, R"({"m":1,"k":"always","a":2})", R"({"a":2,"k":"always","m":1})"},
        {{std::nullopt, 2}, R"({"k":"always","a":2})", R"({"a":2,"k":"always"})"},
        {{1, std::nullopt}, R"({"m":1,"k":"always"})", R"({"k":"always","m":1})"},
        {{std::nullopt, std::nullopt}, R"({"k":"always"})", R"({"k":"always"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kPairRecord.text(c.pair, KeyOrder::declared), c.declared);
        EXPECT_EQ(kPairRecord.text(c.pair, KeyOrder::sorted), c.sorted);
    }
    // When sorted, the absent "mag" would come after "id", so nothing may follow the 7 but the
    // closing brace.
    EXPECT_EQ(kLeafRecord.text({std::nullopt, 7}, KeyOrder::sorted), R"({"id":7})");
}

TEST(JsonRecordTest, SplicedMembersKeepTheirPlaceAndSortWithTheOthers) {
    using Member = JsonMember<int>;
    // "set" writes the negated value, so the text shows whether each key kept its own writer: 4
    // gives rise 4 and set -4.
    constexpr auto kShared = std::to_array<Member>({
        {"rise", [](JsonWriter& json, const int& v, KeyOrder) { json.integer(v); }},
        {"set", [](JsonWriter& json, const int& v, KeyOrder) { json.integer(-v); }},
    });
    // The three arrays are joined into one list before the record is made, so sorting works across
    // their borders: "magnitude" moves from the last place to the first.
    constexpr auto kRecord = json_record(json_members(
        std::to_array<Member>({{"name", [](JsonWriter& json, const int&, KeyOrder) { json.string("Mars"); }}}), kShared,
        std::to_array<Member>({{"magnitude", [](JsonWriter& json, const int&, KeyOrder) { json.number(1.5); }}})));
    EXPECT_EQ(kRecord.text(4, KeyOrder::declared), R"({"name":"Mars","rise":4,"set":-4,"magnitude":1.5})");
    EXPECT_EQ(kRecord.text(4, KeyOrder::sorted), R"({"magnitude":1.5,"name":"Mars","rise":4,"set":-4})");
}

// A list of members is a record only when its keys are unique and every member has a writer; the
// faults are found while compiling.
template <class List>
concept describes_a_record =
    requires { typename std::integral_constant<std::size_t, json_record(List::members()).sorted.size()>; };

// Only gives the tables below something to point to. They are examined while compiling, and this
// function is not called by any test.
void write_one(JsonWriter& json, const int&, KeyOrder) { json.integer(1); }

// Each list is a type with a constexpr function, so the concept can build the record inside a
// requires expression, where a failure makes the concept false instead of stopping the build.
struct UniqueKeys {
    static constexpr std::array<JsonMember<int>, 2> members() { return {{{"a", write_one}, {"b", write_one}}}; }
};
// The two "b" entries are not neighbours as declared, so a check that compared only adjacent
// declared members would miss them.
struct RepeatedKey {
    static constexpr std::array<JsonMember<int>, 3> members() {
        return {{{"b", write_one}, {"a", write_one}, {"b", write_one}}};
    }
};
struct MemberWithoutWriter {
    static constexpr std::array<JsonMember<int>, 2> members() { return {{{"a", write_one}, {}}}; }
};
// The accepted case gives the two refusals their meaning: if the concept were false for every
// list, they would hold for the wrong reason.
static_assert(describes_a_record<UniqueKeys>);
static_assert(!describes_a_record<RepeatedKey>);
static_assert(!describes_a_record<MemberWithoutWriter>);

}  // namespace
}  // namespace ambrelis::kiosk
