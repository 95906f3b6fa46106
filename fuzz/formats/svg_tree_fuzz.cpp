// The SVG resolver on arbitrary text: a tree whose groups and paths are well formed, or one of
// its three failures with a description where one is due; never a crash, a hang or a runaway.
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tl-formats/svg_tree.hpp"

namespace {

void check(const tl::formats::svg::Node& root) {
    using tl::formats::svg::Node;
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->kind != Node::Kind::group && !n->children.empty()) std::abort();
        if (n->kind == Node::Kind::path && !n->fill && !n->stroke) std::abort();
        if (n->stroke && !(n->stroke->style.width > 0)) std::abort();
        for (const auto& c : n->children) stack.push_back(&c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = tl::formats::svg::resolve(text);
    if (!doc) {
        if (doc.error().kind == tl::formats::svg::ErrorKind::other && doc.error().message.empty()) std::abort();
        return 0;
    }
    if (!(doc->width > 0) || !(doc->height > 0)) std::abort();
    check(doc->root);
    // Path data and transforms alone, on the same bytes.
    (void)tl::formats::svg::parse_path_data(text);
    (void)tl::formats::svg::parse_transform(text);
    return 0;
}
