// The application on a fresh data folder, as the benchmarks of the page's commands use it:
// the commands go through the dispatcher as the window's would, and the folder is removed when
// the session ends.
#pragma once

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "projects/files.hpp"
#include "tl-base/json.hpp"

namespace quillmere::bench {

class AppSession {
  public:
    explicit AppSession(const std::string& what)
        : data_(std::filesystem::temp_directory_path() /
                (what + "-" + projects::new_identifier().substr(0, 8))) {
        auto made = app::setup_app(
            runtime_,
            app::DesktopOptions{
                .env = tl::platform::fixed_environment({{"QUILLMERE_DATA_DIR", data_.string()}}),
                .vault = std::make_shared<tl::platform::MemoryVault>(),
                .opener = std::make_shared<tl::platform::RecordingOpener>(),
                .held_lock = std::nullopt},
            std::make_shared<app::Notice>(), nullptr, "bench");
        if (!made) throw std::runtime_error(made.error());
        app = *made;
    }
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;
    ~AppSession() {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    tl::runtime::Runtime& runtime() { return runtime_; }

    // One command through the dispatcher, waited for; throws on a failure sentence.
    app::Answer ask(std::string name, const std::string& args) const {
        app::Call call{std::move(name), tl::json::parse(args).value()};
        std::promise<app::Answer> answered;
        auto answer = answered.get_future();
        app::dispatch(app, std::move(call),
                      [&answered](app::Answer a) { answered.set_value(std::move(a)); });
        auto got = answer.get();
        if (const auto* failed = std::get_if<app::FailureAnswer>(&got))
            throw std::runtime_error(failed->sentence);
        return got;
    }
    // The same, answering the JSON value of a command that answers JSON.
    tl::json::Value ask_value(std::string name, const std::string& args) const {
        return tl::json::parse(std::get<app::JsonAnswer>(ask(std::move(name), args)).text).value();
    }

    app::AppHandle app;

  private:
    std::filesystem::path data_;
    tl::runtime::Runtime runtime_;
};

}  // namespace quillmere::bench
