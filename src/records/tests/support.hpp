// Helpers for the records' case tables: rows that name themselves in failures, and readers of
// test JSON text.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "tl-base/json.hpp"

namespace quillmere::records::testing {

// A file reader's row: the bytes and the sentence they fail with.
struct Refusal {
    std::string_view name;
    std::string json;
    std::string_view message;
};
inline void PrintTo(const Refusal& row, std::ostream* os) {
    *os << row.name;
}

// A writer's row: what a record is written as.
struct Written {
    std::string_view name;
    std::string_view in;   // the text read
    std::string_view out;  // what writing the record read from it gives
};
inline void PrintTo(const Written& row, std::ostream* os) {
    *os << row.name;
}

inline tl::json::Value parse(std::string_view text) {
    auto value = tl::json::parse(text);
    if (!value) {
        ADD_FAILURE() << "test JSON does not parse: " << value.error().with_position() << "\n"
                      << text;
        return {};
    }
    return std::move(*value);
}

inline std::string fixture(std::string_view name) {
    std::ifstream in(std::string(QM_RECORDS_TEST_DATA) + "/" + std::string(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The failure of a reader that was expected to fail, or a note that it read.
template <class T>
std::string failure(const std::expected<T, std::string>& result) {
    return result ? std::string("(read)") : result.error();
}

// Expects every row to fail with its message.
template <class Read>
void expect_refusals(std::span<const Refusal> rows, Read read) {
    for (const auto& row : rows) EXPECT_EQ(failure(read(row.json)), row.message) << row.name;
}

// Expects every row to read, and the record read to be written as the row's `out`.
template <class Read, class Write>
void expect_written(std::span<const Written> rows, Read read, Write write) {
    for (const auto& row : rows) {
        const auto record = read(row.in);
        if (!record) {
            ADD_FAILURE() << row.name << ": " << record.error();
            continue;
        }
        EXPECT_EQ(write(*record), row.out) << row.name;
    }
}

}  // namespace quillmere::records::testing
