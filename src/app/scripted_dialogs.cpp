/*
 * Stands in for the file dialogs with answers read from a JSON file. load turns the file into a
 * queue; the open and save dialogs made from it describe what they were asked as one line of JSON
 * and pass that to answer, which logs it and gives the next entry. Both kinds of dialog draw on
 * the same queue, so the entries must stand in the order in which the program asks.
 */
#include "app/scripted_dialogs.hpp"

#include <fstream>

#include "tl-base/json.hpp"

namespace quillmere::app {

namespace {

// What a dialog was asked, in one shape for open and save. The fields one kind does not use keep
// their defaults, so each logged line has the same keys.
struct Asked {
    std::string title;
    bool save = false;
    bool multiple = false;
    std::string suggested_name;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // extensions
};

std::string request_json(const Asked& asked) {
    using tl::json::Value;
    auto out = Value::object();
    out.add("title", asked.title);
    out.add("save", asked.save);
    out.add("multiple", asked.multiple);
    out.add("suggestedName", asked.suggested_name);
    auto& list = out.add("filters", Value::array());
    for (const auto& [name, extensions] : asked.filters) {
        // Each row is filled through its reference before the next push, so nothing relies on a
        // row staying in place while the list grows.
        auto& row = list.push(Value::object());
        row.add("name", name);
        auto& p = row.add("extensions", Value::array());
        for (const auto& extension : extensions) p.push(extension);
    }
    return tl::json::write(out);
}

Asked open_request(const tl::platform::OpenDialogRequest& request, bool multiple) {
    Asked asked;
    asked.title = request.title;
    asked.multiple = multiple;
    for (const auto& [name, patterns] : request.filters) {
        // "*.stl" is logged as "stl"; a pattern without the leading "*." is logged unchanged.
        std::vector<std::string> extensions;
        for (const auto& pattern : patterns)
            extensions.push_back(pattern.starts_with("*.") ? pattern.substr(2) : pattern);
        asked.filters.emplace_back(name, std::move(extensions));
    }
    return asked;
}

class ScriptedOpen final : public tl::platform::OpenDialog {
  public:
    explicit ScriptedOpen(std::shared_ptr<ScriptedDialogs> s) : script_(std::move(s)) {}
    boost::asio::awaitable<std::optional<std::string>> choose(tl::platform::OpenDialogRequest request) override {
        // Asks for a single file whatever request.multiple says. Of an entry with several paths
        // the first is used, and the rest are gone with it.
        auto paths = script_->answer(request_json(open_request(request, false)));
        if (!paths || paths->empty()) co_return std::nullopt;
        co_return std::move(paths->front());
    }
    boost::asio::awaitable<std::vector<std::string>> choose_files(
        tl::platform::OpenDialogRequest request) override {
        auto paths = script_->answer(request_json(open_request(request, request.multiple)));
        // A null entry and an empty array both come out as no files.
        if (!paths) co_return std::vector<std::string>{};
        if (!request.multiple && paths->size() > 1) paths->resize(1);
        co_return std::move(*paths);
    }

  private:
    std::shared_ptr<ScriptedDialogs> script_;
};

class ScriptedSave final : public tl::platform::SaveDialog {
  public:
    explicit ScriptedSave(std::shared_ptr<ScriptedDialogs> s) : script_(std::move(s)) {}
    boost::asio::awaitable<std::optional<std::string>> choose(
        tl::platform::SaveDialogRequest request) override {
        Asked asked;
        asked.title = request.title;
        asked.save = true;
        asked.suggested_name = request.suggested_name;
        // The extensions are taken as they come; the "*." stripping is for open requests.
        for (const auto& type : request.file_types) asked.filters.emplace_back(type.name, type.extensions);
        auto paths = script_->answer(request_json(asked));
        if (!paths || paths->empty()) co_return std::nullopt;
        co_return std::move(paths->front());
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
    // Answers in "dialogs.json" are logged to "dialogs.json.asked" beside it.
    script->asked_ = file.string() + ".asked";
    const std::string bad = "Each dialog answer is an array of paths, a path or null.";
    // Null is a dismissed dialog, "a.stl" one path, ["a.stl", "b.stl"] two. A single entry of
    // another kind fails the whole load, so a script is never half used.
    for (const auto& entry : parsed->as_array()) {
        if (entry.is_null()) {
            script->answers_.emplace_back(std::nullopt);
        } else if (entry.is_string()) {
            script->answers_.emplace_back(std::vector<std::string>{entry.as_string()});
        } else if (entry.is_array()) {
            std::vector<std::string> paths;
            for (const auto& path : entry.as_array()) {
                if (!path.is_string()) return std::unexpected(bad);
                paths.push_back(path.as_string());
            }
            script->answers_.emplace_back(std::move(paths));
        } else {
            return std::unexpected(bad);
        }
    }
    return script;
}

// The lock keeps the log and the queue in step: the n-th line logged by this object belongs to the
// n-th answer.
std::optional<std::vector<std::string>> ScriptedDialogs::answer(const std::string& request) {
    std::lock_guard lock(mutex_);
    // The temporary stream closes at the end of the statement, so the line is written out before
    // the caller gets its answer. It appends, so lines of earlier runs stay.
    std::ofstream(asked_, std::ios::binary | std::ios::app) << request << '\n';
    // Past the last entry every dialog counts as dismissed, though its request is still logged.
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
}

std::shared_ptr<tl::platform::OpenDialog> ScriptedDialogs::open_dialog() {
    // shared_from_this needs the object to be owned by a shared_ptr, as load makes it; the dialog
    // then keeps the script alive.
    return std::make_shared<ScriptedOpen>(shared_from_this());
}

std::shared_ptr<tl::platform::SaveDialog> ScriptedDialogs::save_dialog() {
    return std::make_shared<ScriptedSave>(shared_from_this());
}

}  // namespace quillmere::app
