// The API keys of the user's own AI connections, and the provider in effect as the settings
// record holds it. A key lives only in the credential store, one entry per connection under
// "Vintrel/BYOK/{name}"; it never enters the settings, a reply to the page or a log line.
//
// Everything here runs on the caller's thread; the key functions block on the credential
// store (a short local call), the settings functions only touch the record.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.hpp"
#include "records/settings.hpp"

namespace quillmere::ai {

// ---- keys ---------------------------------------------------------------------------------

// "Vintrel/BYOK/" followed by the name trimmed of white space.
std::string byok_credential_target(std::string_view name);
// Keeps {"apiKey": key trimmed} under the connection's target, with the trimmed name as the
// entry's user name, replacing any earlier key. The store's sentence on failure.
[[nodiscard]] std::expected<void, std::string> store_byok_key(tl::platform::CredentialStore& store,
                                                              std::string_view name,
                                                              std::string_view key);
// The trimmed stored key in a buffer that zeroes itself. None when nothing is stored or the
// entry holds no usable key (an object without a text `apiKey`, `api_key` or `key`, a JSON
// value of another kind, a key of blanks); the store's sentence when the read failed (a
// locked keyring is a failed read, never a prompt).
std::expected<std::optional<tl::platform::SecretBytes>, std::string> read_byok_key(
    tl::platform::CredentialStore& store, std::string_view name);

// ---- the provider in the settings -----------------------------------------------------------

// Stores a checked choice: a Copilot choice sets `model` and `effort`, a connection replaces
// the saved one of the same name (exact comparison) or is appended, a local choice sets
// `local`, a Vintrel AI choice sets `tier`; then `ai` becomes the choice.
void apply_provider(records::Settings& settings, records::AiProvider provider);
// The provider in effect: Copilot with the settings' own `model` and `effort`, a saved
// connection in place of the stored one of the same name, the others as stored.
records::AiProvider active_provider(const records::Settings& settings);
// One row per saved connection, in order; `hasKey` only when the key could be read and is
// there. The key itself never enters a row.
std::vector<records::ByokRow> byok_connection_views(
    const std::vector<records::ByokConnection>& connections, tl::platform::CredentialStore& store);

}  // namespace quillmere::ai
