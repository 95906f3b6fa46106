// The `kern` reader on hand-made tables: both forms, the three formats, the subtables it must
// skip, the first subtable that holds a pair, a pair list longer than its 16-bit length field,
// and every truncation of a table (which may lose pairs but never read past the bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support.hpp"
#include "tl-kernel/fonts.hpp"

namespace tl::kernel::tests {
namespace {

class Bytes {
  public:
    Bytes& u8(unsigned v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(int v) {
        const auto u = static_cast<std::uint16_t>(v);
        return u8(u >> 8).u8(u & 0xFF);
    }
    Bytes& u32(std::uint32_t v) { return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xFFFF)); }
    Bytes& append(const Bytes& other) {
        b_.insert(b_.end(), other.b_.begin(), other.b_.end());
        return *this;
    }
    std::size_t size() const { return b_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return b_; }

  private:
    std::vector<std::uint8_t> b_;
};

struct Pair {
    int left, right, value;
};

// A Microsoft-form format 0 subtable with `coverage`'s low byte as its flags.
Bytes ms_pairs(std::vector<Pair> pairs, unsigned flags = 1, int length_field = -1) {
    Bytes body;
    body.u16(static_cast<int>(pairs.size())).u16(0).u16(0).u16(0);
    for (const Pair& p : pairs) body.u16(p.left).u16(p.right).u16(p.value);
    Bytes st;
    const int length = length_field >= 0 ? length_field : static_cast<int>(6 + body.size());
    st.u16(0).u16(length).u16(static_cast<int>(flags));
    return st.append(body);
}

Bytes ms_table(std::vector<Bytes> subtables) {
    Bytes t;
    t.u16(0).u16(static_cast<int>(subtables.size()));
    for (const Bytes& st : subtables) t.append(st);
    return t;
}

// Apple-form subtable: 8-byte header with the format in the coverage's low byte.
Bytes apple_subtable(unsigned format, unsigned high_flags, const Bytes& body) {
    Bytes st;
    st.u32(static_cast<std::uint32_t>(8 + body.size())).u16(static_cast<int>(high_flags | format)).u16(0);
    return st.append(body);
}

Bytes apple_table(std::vector<Bytes> subtables) {
    Bytes t;
    t.u32(0x00010000u).u32(static_cast<std::uint32_t>(subtables.size()));
    for (const Bytes& st : subtables) t.append(st);
    return t;
}

// Format 2: left glyphs 10 and 11 (rows 0 and 1), right glyphs 20, 21, 22 (columns 0 to 2), the
// array {{0, -10, 20}, {5, 6, -7}}. Offsets count from the subtable's start, before its header.
Bytes class_body(int header = 8) {
    Bytes b;
    const int row_width = 6, left_table = header + 8, right_table = left_table + 8,
              array = right_table + 10;
    b.u16(row_width).u16(left_table).u16(right_table).u16(array);
    b.u16(10).u16(2).u16(array).u16(array + row_width);
    b.u16(20).u16(3).u16(0).u16(2).u16(4);
    for (int v : {0, -10, 20, 5, 6, -7}) b.u16(v);
    return b;
}

// Format 3: four glyphs, values {0, -50, 30}, left classes {0, 1, 1, 0}, right classes
// {1, 0, 1, 0}, indices {0, 1, 2, 0} by left class × 2 + right class.
Bytes index_body() {
    Bytes b;
    b.u16(4).u8(3).u8(2).u8(2).u8(0);
    for (int v : {0, -50, 30}) b.u16(v);
    for (unsigned c : {0u, 1u, 1u, 0u}) b.u8(c);
    for (unsigned c : {1u, 0u, 1u, 0u}) b.u8(c);
    for (unsigned i : {0u, 1u, 2u, 0u}) b.u8(i);
    return b;
}

struct KernRow {
    const char* name;
    Bytes table;
    int left, right, value;
};
void PrintTo(const KernRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<KernRow> rows() {
    const Bytes two = ms_table({ms_pairs({{1, 2, -5}, {3, 4, 9}}), ms_pairs({{1, 2, -9}, {5, 6, 7}})});
    const Bytes skipped = ms_table({ms_pairs({{1, 2, 99}}, 0), ms_pairs({{1, 2, 98}}, 1 | 4),
                                    ms_pairs({{1, 2, -3}})});
    std::vector<Pair> long_list;
    for (int i = 0; i < 11000; ++i) long_list.push_back({i / 100, i % 100, 1});
    // 14 + 66,000 bytes: the length field holds that modulo 65,536.
    const Bytes overflowing =
        ms_table({ms_pairs(long_list, 1, (14 + 66000) % 65536), ms_pairs({{500, 501, -42}})});
    Bytes pairs_body;
    pairs_body.u16(1).u16(0).u16(0).u16(0).u16(1).u16(2).u16(-4);
    const Bytes apple_skips = apple_table({apple_subtable(0, 0x8000, pairs_body),
                                           apple_subtable(0, 0x4000, pairs_body),
                                           apple_subtable(0, 0x2000, pairs_body),
                                           apple_subtable(2, 0, class_body())});
    Bytes unknown_version;
    unknown_version.u16(2).u16(1).append(ms_pairs({{1, 2, -5}}));
    return {
        {"format 0 pair", two, 3, 4, 9},
        {"format 0 negative", two, 1, 2, -5},
        {"format 0 absent pair", two, 2, 1, 0},
        {"a later subtable holds the pair", two, 5, 6, 7},
        {"not horizontal and cross-stream skipped", skipped, 1, 2, -3},
        {"pair list longer than its length field", overflowing, 500, 501, -42},
        {"pair list longer than its length field, last pair", overflowing, 109, 99, 1},
        {"apple format 0", apple_table({apple_subtable(0, 0, pairs_body)}), 1, 2, -4},
        {"apple format 2 row 0", apple_table({apple_subtable(2, 0, class_body())}), 10, 21, -10},
        {"apple format 2 row 1", apple_table({apple_subtable(2, 0, class_body())}), 11, 22, -7},
        {"apple format 2 right outside its classes", apple_table({apple_subtable(2, 0, class_body())}),
         11, 30, 5},
        {"format 2 left outside its classes goes on",
         apple_table({apple_subtable(2, 0, class_body()), apple_subtable(0, 0, pairs_body)}), 1, 2, -4},
        {"format 2 pair of value 0 holds",
         apple_table({apple_subtable(2, 0, class_body()), apple_subtable(0, 0, pairs_body)}), 10, 20,
         0},
        {"apple vertical, cross-stream and variation skipped", apple_skips, 10, 22, 20},
        {"apple format 3", apple_table({apple_subtable(3, 0, index_body())}), 0, 0, -50},
        {"apple format 3 other class", apple_table({apple_subtable(3, 0, index_body())}), 1, 1, 30},
        {"apple format 3 index of value 0", apple_table({apple_subtable(3, 0, index_body())}), 1, 0, 0},
        {"apple format 3 glyph past its count", apple_table({apple_subtable(3, 0, index_body())}), 4,
         0, 0},
        {"microsoft form format 2", ms_table({[] {
             Bytes st;
             const Bytes body = class_body(6);
             st.u16(0).u16(static_cast<int>(6 + body.size())).u16(0x0201);
             return st.append(body);
         }()}),
         10, 21, -10},
        {"unknown version", unknown_version, 1, 2, 0},
        {"empty table", Bytes(), 1, 2, 0},
    };
}

class KernTables : public ::testing::TestWithParam<KernRow> {};

TEST_P(KernTables, GiveThePairsValue) {
    const KernRow& row = GetParam();
    const KernTable table(row.table.bytes());
    EXPECT_EQ(table.value(static_cast<std::uint16_t>(row.left), static_cast<std::uint16_t>(row.right)),
              row.value);
}

// Every prefix of the table: pairs may be lost, but nothing is read past the end (the
// sanitizer builds would stop on it) and no pair gets a value it does not have.
TEST_P(KernTables, TruncatedTablesStayInside) {
    const KernRow& row = GetParam();
    const auto& bytes = row.table.bytes();
    for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 64) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        const int value = KernTable(cut).value(static_cast<std::uint16_t>(row.left),
                                               static_cast<std::uint16_t>(row.right));
        EXPECT_TRUE(value == 0 || value == row.value) << n << " bytes gave " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(Kern, KernTables, ::testing::ValuesIn(rows()), RowName{});

TEST(SfntTable, FindsTablesInsideTheData) {
    Bytes font;
    font.u32(0x00010000u).u16(2).u16(0).u16(0).u16(0);
    font.u8('k').u8('e').u8('r').u8('n').u32(0).u32(44).u32(4);
    font.u8('b').u8('a').u8('d').u8(' ').u32(0).u32(44).u32(400);
    font.u32(0xDEADBEEFu);
    const auto kern = sfnt_table(font.bytes(), "kern");
    ASSERT_EQ(kern.size(), 4u);
    EXPECT_EQ(kern[0], 0xDE);
    EXPECT_TRUE(sfnt_table(font.bytes(), "bad ").empty());  // reaches past the data
    EXPECT_TRUE(sfnt_table(font.bytes(), "glyf").empty());
    EXPECT_TRUE(sfnt_table({}, "kern").empty());
}

}  // namespace
}  // namespace tl::kernel::tests
