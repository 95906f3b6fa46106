/*
 * Keeps JSON values as secrets in a vault and wipes the buffers they pass through. CredentialStore
 * turns a value into text for the vault and parses it on the way back, wrapping the vault's
 * failures in messages that name the target. SecretBytes carries the secret between the two and
 * overwrites its bytes before letting go of them in clear() and on assignment. MemoryVault keeps
 * entries in a map under one mutex and can be told to fail.
 */
#include <fmt/format.h>

#include <cstring>
#include <utility>

#include "platform/credentials.hpp"

namespace tl::platform {

// explicit_bzero, unlike memset, is not dropped by the optimizer when the buffer is not read
// again. The size check keeps the null data() of an empty container out of the call.
void zero_memory(void* bytes, std::size_t size) {
    if (size) ::explicit_bzero(bytes, size);
}

// Copies the bytes; the source buffer remains the caller's to wipe.
SecretBytes::SecretBytes(std::span<const std::byte> bytes) : bytes_(bytes.begin(), bytes.end()) {}

// The vector's move hands over the buffer itself, so no second copy of the secret is left in
// `other`.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old secret is wiped first, because the vector assignment would free its buffer with
        // the bytes still in it. The self check above keeps a self-assignment from wiping the
        // secret.
        clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBytes::clear() {
    // Must come before bytes_.clear(), after which size() is 0 and nothing would be overwritten.
    zero_memory(bytes_.data(), bytes_.size());
    bytes_.clear();
}

namespace {

// An upper bound of the compact text of `value`, so that the text is written into one buffer
// that never moves (a buffer given up while growing would keep its copy of the secret).
std::size_t text_bound(const json::Value& root) {
    // Walks the tree with its own stack, so deep nesting doesn't use up the call stack. For
    // {"a":[true,null]} the sum is 12 for the object and its key, 4 for the array and 5 for each
    // element: 26, where the text has 17 characters.
    std::size_t total = 0;
    std::vector<const json::Value*> pending{&root};
    while (!pending.empty()) {
        const json::Value* v = pending.back();
        pending.pop_back();
        switch (v->kind()) {
            case json::Kind::Null:
            case json::Kind::Bool:
                // "false" is the longest of the three literals.
                total += 5;
                break;
            case json::Kind::UInt:
            case json::Kind::Int:
            case json::Kind::Float:
                total += 32;
                break;
            case json::Kind::String:
                total += 2 + 6 * v->as_string().size();
                break;
            case json::Kind::Array:
                total += 2 + v->as_array().size();
                for (const auto& e : v->as_array()) pending.push_back(&e);
                break;
            case json::Kind::Object:
                total += 2 + v->as_object().size();
                for (const auto& m : v->as_object()) {
                    // Two quotes and the colon, then the key at its worst-case escaped length; the
                    // commas are counted with the braces above.
                    total += 3 + 6 * m.key.size();
                    pending.push_back(&m.value);
                }
                break;
        }
    }
    return total;
}

std::span<const std::byte> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

}  // namespace

// The outer failure means that the vault could not answer; an empty optional inside means that it
// answered and has no such entry. get() and user_name() keep the two apart in the same way.
std::expected<std::optional<CredentialEntry>, std::string> CredentialStore::read_credential(
    std::string_view target) {
    auto entry = vault_->read(target);
    if (!entry)
        return std::unexpected(fmt::format(
            "Quillmere couldn't read \"{}\" from the keyring: {}", target, entry.error()));
    return std::move(*entry);
}

std::expected<std::optional<json::Value>, std::string> CredentialStore::get(
    std::string_view target) {
    auto entry = read_credential(target);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::optional<json::Value>();
    auto secret = std::move((*entry)->secret);
    auto parsed = json::parse(secret.text());
    // Wiped before the parse result is looked at, so the success and the failure path both leave
    // the buffer cleared.
    secret.clear();
    if (!parsed)
        return std::unexpected(
            fmt::format("The \"{}\" credential in the keyring can't be read.", target));
    return std::optional<json::Value>(std::move(*parsed));
}

std::expected<void, std::string> CredentialStore::put(std::string_view target,
                                                      std::string_view user_name,
                                                      const json::Value& value) {
    // The reserve must precede the write: growing the string would free earlier buffers with parts
    // of the secret in them.
    std::string text;
    text.reserve(text_bound(value));
    json::write(text, value);
    // The outcome is collected here instead of returned at once, so that each branch reaches the
    // wipe at the end, also when the text is too large and the vault isn't called.
    std::expected<void, std::string> result;
    if (text.size() > max_credential_bytes) {
        result = std::unexpected(
            fmt::format("\"{}\" is too large for the keyring ({} bytes at most).", target,
                        max_credential_bytes));
    } else if (auto written = vault_->write(target, user_name, as_bytes(text)); !written) {
        result = std::unexpected(fmt::format(
            "Quillmere couldn't keep \"{}\" in the keyring: {}", target, written.error()));
    }
    zero_memory(text.data(), text.size());
    return result;
}

std::expected<void, std::string> CredentialStore::remove(std::string_view target) {
    if (auto removed = vault_->remove(target); !removed)
        return std::unexpected(fmt::format(
            "Quillmere couldn't remove \"{}\" from the keyring: {}", target, removed.error()));
    return {};
}

// Reads the whole entry, as the vault has no call for the name alone, and wipes the secret before
// handing out the name.
std::expected<std::optional<std::string>, std::string> CredentialStore::user_name(
    std::string_view target) {
    auto entry = read_credential(target);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::optional<std::string>();
    (*entry)->secret.clear();
    return std::optional<std::string>(std::move((*entry)->user_name));
}

// ---- MemoryVault -----------------------------------------------------------------------------

std::expected<std::optional<CredentialEntry>, std::string> MemoryVault::read(
    std::string_view target) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    // Affects reads only: with read_failure_ set, write and remove still work, while failure_
    // stops all three.
    if (read_failure_) return std::unexpected(*read_failure_);
    auto it = entries_.find(target);
    if (it == entries_.end()) return std::optional<CredentialEntry>();
    return std::optional<CredentialEntry>(
        CredentialEntry{it->second.user_name, SecretBytes(it->second.secret)});
}

std::expected<void, std::string> MemoryVault::write(std::string_view target,
                                                    std::string_view user_name,
                                                    std::span<const std::byte> secret) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    // Creates the entry when the target is new; otherwise the old secret is wiped before assign,
    // which may free its buffer to get a larger one.
    auto& stored = entries_[std::string(target)];
    zero_memory(stored.secret.data(), stored.secret.size());
    stored.user_name = std::string(user_name);
    stored.secret.assign(secret.begin(), secret.end());
    return {};
}

// Removing a target that isn't there counts as success.
std::expected<void, std::string> MemoryVault::remove(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    if (auto it = entries_.find(target); it != entries_.end()) {
        zero_memory(it->second.secret.data(), it->second.secret.size());
        entries_.erase(it);
    }
    return {};
}

// Each later read, write and remove answers this message until none is passed; the stored entries
// stay as they are.
void MemoryVault::fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

void MemoryVault::fail_reads_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    read_failure_ = std::move(message);
}

std::size_t MemoryVault::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tl::platform
