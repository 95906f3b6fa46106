// Checking a package against a minisign signature: the signature file names the key that made
// it, signs the package (or, in the prehashed "ED" form minisign writes by default, its
// BLAKE2b-512 hash) with Ed25519, and signs itself together with its trusted comment, where a
// release carries "version:{version}". Both files travel as the base64 of their whole text.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::updates {

// Why a package was refused; `text` is a finished clause ("the signature was made by another
// key"), without a final full stop.
struct SignatureFailure {
    std::string text;
};

struct SignatureCheck {
    std::string_view pubkey;     // base64 of the `.pub` file
    std::string_view signature;  // base64 of the `.minisig` file
    // When set, the trusted comment must carry "version:{this}".
    std::optional<std::string_view> signed_version;
};

// The BLAKE2b-512 hash that the "ED" form signs.
using PackageDigest = std::array<unsigned char, 64>;

// That hash taken piece by piece, so that a download is hashed while it arrives.
class PackageHasher {
  public:
    PackageHasher();
    ~PackageHasher();
    PackageHasher(const PackageHasher&) = delete;
    PackageHasher& operator=(const PackageHasher&) = delete;
    void add(std::string_view bytes);
    PackageDigest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Verifies `package` in one pass over its bytes (hashing for the "ED" form). Costs one
// BLAKE2b pass plus two Ed25519 checks; nothing is copied. With `digest`, the hash of these
// same bytes taken already, the "ED" form reads no byte of the package.
[[nodiscard]] std::expected<void, SignatureFailure> verify_package(
    const SignatureCheck& check, std::string_view package, const PackageDigest* digest = nullptr);

}  // namespace quillmere::updates
