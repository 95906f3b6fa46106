// The credential store: the application's secrets (the maker account, the API keys of the
// user's own AI connections), one JSON value per target name, kept by the desktop's Secret
// Service and never in the settings file.
//
// Secrets never reach a log, and every copy of secret bytes the store makes is overwritten
// with zeros before it is released. Reads never prompt and never unlock: an entry in a locked
// keyring is a failed read, so a background task can never pop up a password dialog.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-base/json.hpp"

namespace tl::platform {

// Bytes that are zeroed when released. Move-only.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::byte> bytes);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { clear(); }

    std::span<const std::byte> bytes() const { return bytes_; }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    std::size_t size() const { return bytes_.size(); }
    void clear();

  private:
    std::vector<std::byte> bytes_;
};

// Overwrites `bytes` with zeros in a way the compiler keeps.
void zero_memory(void* bytes, std::size_t size);

// One raw entry as the system keeps it.
struct CredentialEntry {
    std::string user_name;  // empty when the entry has none
    SecretBytes secret;
};

// The system's credential service, one entry per target. Failures are the system's own text.
class CredentialVault {
  public:
    virtual ~CredentialVault() = default;
    // None when the target has no entry.
    [[nodiscard]] virtual std::expected<std::optional<CredentialEntry>, std::string> read(
        std::string_view target) = 0;
    // Replaces any entry of the target.
    [[nodiscard]] virtual std::expected<void, std::string> write(std::string_view target,
                                                   std::string_view user_name,
                                                   std::span<const std::byte> secret) = 0;
    // A target without an entry is removed already.
    [[nodiscard]] virtual std::expected<void, std::string> remove(std::string_view target) = 0;
};

// The Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret: one item per
// target in the default collection, with the attributes `target` and `user` under the schema
// "com.quillmere.desktop.Credential". Writing into a locked collection fails instead of asking
// to unlock it. Without a Secret Service (no session bus, or nothing on it that answers for
// one) a read finds no entry, and a write or removal fails with a text that says so and what
// to do. Safe to use from several threads; each call blocks on D-Bus.
class SecretServiceVault final : public CredentialVault {
  public:
    [[nodiscard]] std::expected<std::optional<CredentialEntry>, std::string> read(
        std::string_view target) override;
    [[nodiscard]] std::expected<void, std::string> write(std::string_view target, std::string_view user_name,
                                           std::span<const std::byte> secret) override;
    [[nodiscard]] std::expected<void, std::string> remove(std::string_view target) override;
};

// Entries in memory, for tests. `fail_with` makes every later call fail with that text;
// `fail_reads_with` only the reads (a keyring entry that can't be read but can be replaced).
class MemoryVault final : public CredentialVault {
  public:
    [[nodiscard]] std::expected<std::optional<CredentialEntry>, std::string> read(
        std::string_view target) override;
    [[nodiscard]] std::expected<void, std::string> write(std::string_view target, std::string_view user_name,
                                           std::span<const std::byte> secret) override;
    [[nodiscard]] std::expected<void, std::string> remove(std::string_view target) override;
    void fail_with(std::optional<std::string> message);
    void fail_reads_with(std::optional<std::string> message);
    std::size_t size() const;

  private:
    struct Stored {
        std::string user_name;
        std::vector<std::byte> secret;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Stored, std::less<>> entries_;
    std::optional<std::string> failure_;
    std::optional<std::string> read_failure_;
};

// The largest JSON text `put` keeps for one target.
inline constexpr std::size_t max_credential_bytes = 2560;

// JSON values over a vault, with the store's sentences. Stateless apart from its vault.
class CredentialStore {
  public:
    explicit CredentialStore(std::shared_ptr<CredentialVault> vault) : vault_(std::move(vault)) {}

    // None when the target has no entry; else its secret read as one JSON value (blanks may
    // follow it). Fails with "Quillmere couldn't read \"{target}\" from the keyring:
    // {system text}" or "The \"{target}\" credential in the keyring can't be read.".
    [[nodiscard]] std::expected<std::optional<json::Value>, std::string> get(std::string_view target);
    // Keeps `value` as compact JSON with `user_name`, replacing the target's entry. Fails with
    // "\"{target}\" is too large for the keyring (2560 bytes at most)." or "Quillmere couldn't
    // keep \"{target}\" in the keyring: {system text}".
    [[nodiscard]] std::expected<void, std::string> put(std::string_view target, std::string_view user_name,
                                         const json::Value& value);
    // Removes the entry (none is success). Fails with "Quillmere couldn't remove \"{target}\"
    // from the keyring: {system text}".
    [[nodiscard]] std::expected<void, std::string> remove(std::string_view target);
    // None when the target has no entry, else its user name (empty when it has none).
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> user_name(std::string_view target);
    // The raw entry shared by `get` and `user_name`.
    [[nodiscard]] std::expected<std::optional<CredentialEntry>, std::string> read_credential(
        std::string_view target);

  private:
    std::shared_ptr<CredentialVault> vault_;
};

}  // namespace tl::platform
