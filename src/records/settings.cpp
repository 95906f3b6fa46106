// The settings file: its forgiving key readers, the file reader and writer, the choice of the
// settings at start-up, the settings view and the strict enumeration arguments.
#include <fmt/format.h>

#include "table.hpp"
#include "writing.hpp"
#include "tl-base/text.hpp"

namespace quillmere::records {

namespace read {

// Each of these reads an already parsed value: a repeated key inside it keeps its last value.

Result<void> FormReader<LenientProvider>::read(const Value& v, AiProvider& out, Mode) {
    // Reading into a local first keeps a half-read provider out of the settings. A failed read
    // yields a default provider and still returns success, so this key alone cannot make the file
    // unreadable.
    AiProvider provider;
    if (read_provider(v, provider)) {
        out = std::move(provider);
    } else {
        out = AiProvider{};
    }
    return {};
}

Result<void> FormReader<LenientTier>::read(const Value& v, std::string& out, Mode) {
    // The default is set first, so a non-string or blank value ends as "balanced". Any other text
    // is accepted once trimmed, with no check against known tiers: " fast " becomes "fast".
    out = "balanced";
    if (!v.is_string()) return {};
    const std::string_view tier = tl::text::trim(v.as_string());
    if (!tier.empty()) out = tier;
    return {};
}

Result<void> FormReader<LenientByokList>::read(const Value& v, std::vector<ByokConnection>& out,
                                               Mode) {
    out.clear();
    if (!v.is_array()) return {};
    for (const Value& element : v.as_array()) {
        auto connection = read_struct<ByokConnection>(element, Mode::Tree);
        // A bad element is dropped by itself and the rest of the list is still read.
        if (!connection || !is_valid_connection_name(connection->name)) continue;
        // Names stay unique and the first entry wins: connections named A, B, A leave the first A
        // and B, in that order.
        const bool taken = std::any_of(out.begin(), out.end(), [&](const ByokConnection& kept) {
            return kept.name == connection->name;
        });
        if (!taken) out.push_back(std::move(*connection));
    }
    return {};
}

Result<void> FormReader<LenientLocal>::read(const Value& v, std::optional<LocalConnection>& out,
                                            Mode) {
    // Cleared first, so both null and an unreadable value end as no connection.
    out.reset();
    if (v.is_null()) return {};
    if (auto local = read_struct<LocalConnection>(v, Mode::Tree)) out = std::move(*local);
    return {};
}

Result<void> FormReader<LenientAms>::read(const Value& v, Ams& out, Mode) {
    out = Ams{};
    auto ams = read_struct<Ams>(v, Mode::Tree);
    if (!ams) return {};
    // Being readable is not enough: the value must also pass Ams::check, and what the check
    // returns is stored. Failure at either step leaves the default set above.
    if (auto checked = Ams::check(*ams)) out = std::move(*checked);
    return {};
}

template <class E>
void lenient_word(const Value& v, E& out, E fallback) {
    auto index = tl::json::read_name(v, ValueSet<E>::words, tl::json::NullText::Null);
    // The index is a position in ValueSet<E>::words and is cast straight to the enum, so the words
    // must stand in the order of the enumerator values. A word not found there gives the fallback.
    out = index ? static_cast<E>(*index) : fallback;
}

Result<void> FormReader<LenientGpu>::read(const Value& v, GpuPreference& out, Mode) {
    lenient_word(v, out, GpuPreference::HighPerformance);
    return {};
}

Result<void> FormReader<LenientAppearance>::read(const Value& v, Appearance& out, Mode) {
    lenient_word(v, out, Appearance::Light);
    return {};
}

Result<void> FormReader<LenientFlag>::read(const Value& v, bool& out, Mode) {
    // Any value that is not a boolean counts as true, including the string "false" and the number
    // 0.
    out = v.is_bool() ? v.as_bool() : true;
    return {};
}

}  // namespace read

std::expected<Settings, std::string> Settings::from_json(std::string_view bytes) {
    return read::read_file<Settings>(bytes);
}

namespace {
// A path is the one text that may come from outside JSON, as the system's bytes.
constexpr std::string_view bad_path = "path contains invalid UTF-8 characters";
}  // namespace

std::expected<std::string, std::string> Settings::to_json(const Settings& settings) {
    // Checked before writing, so the caller gets either the error or the complete text. An absent
    // path passes.
    if (settings.bambu && !tl::text::is_utf8(*settings.bambu)) {
        return std::unexpected(std::string(bad_path));
    }
    return write::record(settings);
}

StartupSettings choose_startup_settings(const SettingsFileRead& settings_json,
                                        const std::function<SettingsFileRead()>& read_tools_json) {
    StartupSettings out;
    // The argument has three states: empty when there is no file, an error when reading it failed,
    // or its text. An empty one skips this block and so causes no warning.
    if (settings_json) {
        // A failed read and a failed parse are folded into one result, so both lead to the same
        // warning with their own reason inside.
        auto settings = *settings_json ? Settings::from_json(**settings_json)
                                       : std::expected<Settings, std::string>(
                                             std::unexpect, settings_json->error());
        if (settings) {
            out.settings = std::move(*settings);
            return out;
        }
        // Only the flag and the warning are set here; no file is touched, so keeping the refused
        // file is left to whoever acts on the flag.
        out.set_aside_refused_file = true;
        out.warning = fmt::format(
            "Quillmere: {} couldn't be read ({}); it will be kept as {} at the next settings "
            "change.",
            settings_file_name, settings.error(), refused_settings_file_name);
    }
    // The older file is read only when the first one gave no settings. An empty function counts as
    // no file.
    const SettingsFileRead tools = read_tools_json ? read_tools_json() : std::nullopt;
    // A failure to read or parse the older file adds no message of its own and falls through to
    // the defaults.
    if (tools && *tools) {
        if (auto settings = Settings::from_json(**tools)) {
            out.settings = std::move(*settings);
            // The suffix completes a warning about a refused first file. If that file was merely
            // absent, the older settings are taken silently.
            if (out.warning) *out.warning += fmt::format(" Using {}.", older_settings_file_name);
            return out;
        }
    }
    if (out.warning) *out.warning += " Using the default settings.";
    return out;
}

std::expected<std::string, std::string> SettingsView::to_json(const SettingsView& view) {
    // The view carries its own path, so it needs the same check as Settings::to_json and fails
    // with the same message.
    if (view.bambu && !tl::text::is_utf8(*view.bambu))
        return std::unexpected(std::string(bad_path));
    return write::record(view);
}

namespace {

template <class E>
std::expected<E, std::string> word_argument(std::string_view command, std::string_view key,
                                            const tl::json::Value& arguments) {
    const tl::json::Value* value = arguments.find(key);
    if (!value)
        return std::unexpected(fmt::format("command {} missing required key {}", command, key));
    // Uses the same word table as lenient_word, but here an unknown word becomes an error naming
    // the key and command instead of a fallback.
    auto index = tl::json::read_name(*value, ValueSet<E>::words, tl::json::NullText::Null);
    if (!index) {
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command,
                                           index.error().message));
    }
    return static_cast<E>(*index);
}

}  // namespace

std::expected<Appearance, std::string> appearance_from_arg(std::string_view command,
                                                           std::string_view key,
                                                           const tl::json::Value& arguments) {
    return word_argument<Appearance>(command, key, arguments);
}

std::expected<GpuPreference, std::string> gpu_preference_from_arg(
    std::string_view command, std::string_view key, const tl::json::Value& arguments) {
    return word_argument<GpuPreference>(command, key, arguments);
}

}  // namespace quillmere::records
