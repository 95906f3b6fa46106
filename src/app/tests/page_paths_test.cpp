#include <gtest/gtest.h>

#include "page_paths.hpp"

namespace quillmere::app {
namespace {

struct Row {
    std::string text;   // what the page sends
    std::string bytes;  // the path it names
};

TEST(PagePaths, ATextOrAFileUriNamesTheFile) {
    const std::vector<Row> rows = {
        {"/home/me/box.stl", "/home/me/box.stl"},
        {"/home/me/100%25.stl", "/home/me/100%25.stl"},  // a plain path is never decoded
        {"file:///tmp/caf%E9.stl", "/tmp/caf\xe9.stl"},  // what the window's drop sends
        {"file:///tmp/a%20b.stl", "/tmp/a b.stl"},
        {"file://localhost/tmp/x%2fy", "/tmp/x/y"},
        {"file:///tmp/bad%zz%4", "/tmp/bad%zz%4"},  // not an escape: kept as written
        {"file://elsewhere/tmp/x.stl", "file://elsewhere/tmp/x.stl"},  // no local file
        {"file:relative.stl", "file:relative.stl"},
    };
    for (const auto& row : rows) EXPECT_EQ(path_from_page(row.text).native(), row.bytes) << row.text;
}

TEST(PagePaths, ANameThatIsNotUtf8GoesToThePageAsItsUriAndComesBack) {
    const std::vector<std::string> names = {"/tmp/plain.stl", "/tmp/caf\xe9 #1?.stl",
                                            "/tmp/\xff\xfe/%41.obj", "/tmp/ünïcode.3mf"};
    for (const auto& name : names) {
        const std::string text = path_for_page(name);
        EXPECT_EQ(path_from_page(text).native(), name) << text;
    }
    EXPECT_EQ(path_for_page("/tmp/ünïcode.3mf"), "/tmp/ünïcode.3mf");
    EXPECT_EQ(path_for_page("/tmp/caf\xe9 #1?.stl"), "file:///tmp/caf%E9%20%231%3F.stl");
}

}  // namespace
}  // namespace quillmere::app
