#include "app/scripted_dialogs.hpp"

#include <fstream>

#include "tl-base/json.hpp"

namespace quillmere::app {

namespace {

std::string request_json(const std::string& title, bool save,
                         const std::vector<std::pair<std::string, std::vector<std::string>>>& filters) {
    using tl::json::Value;
    auto out = Value::object();
    out.add("title", title);
    out.add("save", save);
    auto& list = out.add("filters", Value::array());
    for (const auto& [name, patterns] : filters) {
        auto& row = list.push(Value::object());
        row.add("name", name);
        auto& p = row.add("patterns", Value::array());
        for (const auto& pattern : patterns) p.push(pattern);
    }
    return tl::json::write(out);
}

class ScriptedOpen final : public OpenDialog {
  public:
    explicit ScriptedOpen(std::shared_ptr<ScriptedDialogs> s) : script_(std::move(s)) {}
    boost::asio::awaitable<std::optional<std::string>> choose(OpenDialogRequest request) override {
        co_return script_->answer(request_json(request.title, false, request.filters));
    }

  private:
    std::shared_ptr<ScriptedDialogs> script_;
};

class ScriptedSave final : public photo::SaveDialog {
  public:
    explicit ScriptedSave(std::shared_ptr<ScriptedDialogs> s) : script_(std::move(s)) {}
    boost::asio::awaitable<std::optional<std::string>> choose(
        photo::SaveDialogRequest request) override {
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
        for (const auto& type : request.file_types) {
            std::vector<std::string> patterns;
            for (const auto& extension : type.extensions) patterns.push_back("*." + extension);
            filters.emplace_back(type.name, std::move(patterns));
        }
        co_return script_->answer(request_json(request.title, true, filters));
    }

  private:
    std::shared_ptr<ScriptedDialogs> script_;
};

}  // namespace

std::expected<std::shared_ptr<ScriptedDialogs>, std::string> ScriptedDialogs::load(
    const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("Can't read the dialog answers " + file.string() + ".");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = tl::json::parse(text);
    if (!parsed || !parsed->is_array())
        return std::unexpected("The dialog answers " + file.string() + " are not a JSON array.");
    auto script = std::make_shared<ScriptedDialogs>();
    script->asked_ = file.string() + ".asked";
    for (const auto& entry : parsed->as_array()) {
        if (entry.is_string())
            script->answers_.emplace_back(entry.as_string());
        else if (entry.is_null())
            script->answers_.emplace_back(std::nullopt);
        else
            return std::unexpected("Each dialog answer is a path or null.");
    }
    return script;
}

std::optional<std::string> ScriptedDialogs::answer(const std::string& request) {
    std::lock_guard lock(mutex_);
    std::ofstream(asked_, std::ios::binary | std::ios::app) << request << '\n';
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
}

std::shared_ptr<OpenDialog> ScriptedDialogs::open_dialog() {
    return std::make_shared<ScriptedOpen>(shared_from_this());
}

std::shared_ptr<photo::SaveDialog> ScriptedDialogs::save_dialog() {
    return std::make_shared<ScriptedSave>(shared_from_this());
}

}  // namespace quillmere::app
