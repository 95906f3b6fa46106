// Groups nest recursively: however deep the input, reading ends with a sentence, never with
// the stack's end.
#include <pthread.h>

#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// A document whose one feature is a group holding a group ... `levels` deep, around a sphere.
std::string nested_text(int levels) {
    std::string text = R"({"title":"t","features":[)";
    for (int i = 0; i < levels; ++i) {
        text += R"({"id":"g","op":"add","shape":{"kind":"group","features":[)";
    }
    text += R"({"id":"s","op":"add","shape":["sphere",1]})";
    for (int i = 0; i < levels; ++i) text += "]}}";
    return text + "]}";
}

tl::json::Value nested_value(int levels) {
    tl::json::Value feature = tl::json::Value::object();
    feature.add("id", "s");
    feature.add("op", "add");
    for (int i = 0; i < levels; ++i) {
        tl::json::Value group = tl::json::Value::object();
        group.add("id", "g");
        group.add("op", "add");
        tl::json::Value& shape = group.add("shape", tl::json::Value::object());
        shape.add("kind", "group");
        shape.add("features", tl::json::Value::array()).push(std::move(feature));
        feature = std::move(group);
    }
    tl::json::Value recipe = tl::json::Value::object();
    recipe.add("title", "t");
    recipe.add("features", tl::json::Value::array()).push(std::move(feature));
    return recipe;
}

int depth_of(const Feature& f) {
    int depth = 0;
    const Feature* at = &f;
    while (at->shape && at->shape->kind() == ShapeKind::Group) {
        at = &std::get<Shape::Group>(at->shape->value).features.at(0);
        ++depth;
    }
    return depth;
}

TEST(Nesting, GroupsAsDeepAsTheParserTakesRead) {
    // Every group level is three JSON levels deep: 40 levels stay within the parser's limit.
    auto r = read_recipe(nested_text(40));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(depth_of(r->features.at(0)), 40);
}

TEST(Nesting, DeeperTextIsRefusedByTheParserWithASentence) {
    auto parsed = tl::json::parse(nested_text(50));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "recursion limit exceeded");
}

TEST(Nesting, DeeperTreesBuiltInCodeAreRefusedWithASentence) {
    auto r = Recipe::deserialize(nested_value(1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path_text(), "features[0].shape");
    EXPECT_EQ(r.error().message, "recursion limit exceeded");

    auto deepest = Recipe::deserialize(nested_value(static_cast<int>(tl::json::max_depth) - 1));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(depth_of(deepest->features.at(0)), static_cast<int>(tl::json::max_depth) - 1);
}

// The deepest tree the reader accepts, read on a thread with a small stack.
TEST(Nesting, TheDeepestAcceptedTreeFitsASmallStack) {
    struct Job {
        tl::json::Value value;
        bool read = false;
    } job{nested_value(static_cast<int>(tl::json::max_depth) - 1)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A quarter of the usual 8 MiB; the reader takes about 1.6 KiB a group level optimised,
    // some 8 KiB with the sanitizers.
    pthread_attr_setstacksize(&attr, std::size_t{2} << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      j->read = Recipe::deserialize(j->value).has_value();
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(job.read);
}

}  // namespace
}  // namespace quillmere::recipe::testing
