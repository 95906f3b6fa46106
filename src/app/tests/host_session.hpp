// One program driven through --ipc-stdio a command at a time, its events kept apart.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base64.hpp"
#include "child_process.hpp"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"

namespace quillmere::app::testing {

// Sends one command at a time; answers its line (events before it are kept apart).
class Session {
  public:
    explicit Session(Child& child) : child_(child) {}

    tl::json::Value ask(std::string_view cmd, const std::string& args) {
        ++next_;
        child_.send(R"({"id":)" + std::to_string(next_) + R"(,"cmd":")" + std::string(cmd) +
                    R"(","args":)" + args + "}");
        while (true) {
            auto line = child_.read_line();
            auto value = tl::json::parse(line);
            EXPECT_TRUE(value.has_value()) << cmd << ": " << line;
            if (!value) return {};
            if (value->find("event")) {
                events.push_back(*value);
                continue;
            }
            EXPECT_EQ(value->find("id")->as_uint(), next_) << line;
            return *value;
        }
    }
    // The "ok" value; fails the test with the line otherwise.
    tl::json::Value ok(std::string_view cmd, const std::string& args) {
        auto answer = ask(cmd, args);
        const auto* ok = answer.find("ok");
        EXPECT_NE(ok, nullptr) << cmd << ": " << tl::json::write(answer);
        return ok ? *ok : tl::json::Value();
    }
    // The decoded model document of a bytes answer.
    tl::model::ModelDoc model(std::string_view cmd, const std::string& args) {
        auto answer = ask(cmd, args);
        const auto* text = answer.find("bytes");
        EXPECT_NE(text, nullptr) << cmd << ": " << tl::json::write(answer);
        if (!text) return {};
        auto bytes = base64_decode(text->as_string());
        EXPECT_TRUE(bytes.has_value());
        auto model = tl::model::ModelDoc::decode(bytes.value_or(std::vector<std::uint8_t>{}));
        EXPECT_TRUE(model.has_value()) << (model ? "" : model.error());
        return model.value_or(tl::model::ModelDoc{});
    }
    std::string err(std::string_view cmd, const std::string& args) {
        auto answer = ask(cmd, args);
        const auto* err = answer.find("err");
        EXPECT_NE(err, nullptr) << cmd << ": " << tl::json::write(answer);
        return err ? err->as_string() : tl::json::write(answer);
    }

    std::vector<tl::json::Value> events;

  private:
    Child& child_;
    std::uint64_t next_ = 0;
};

inline std::string json_text(std::string_view text) {
    std::string out;
    tl::json::write_string(out, text);
    return out;
}

}  // namespace quillmere::app::testing
