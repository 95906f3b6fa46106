/*
 * Decides whether a package matches a minisign signature made by a given key. Key and signature
 * file are first decoded into fixed-size records; then come the key id, the package signature, the
 * signature over the trusted comment and, when asked for, the version named in that comment. The
 * first failure ends the check with its reason. The hasher computes the digest of the prehashed
 * form piece by piece, so the verifier can be handed it instead of hashing the package itself.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace quillmere::updates {

namespace {

constexpr std::size_t key_id_bytes = 8;
constexpr std::size_t public_key_bytes = crypto_sign_PUBLICKEYBYTES;  // 32
constexpr std::size_t signature_bytes = crypto_sign_BYTES;            // 64
constexpr std::string_view trusted_prefix = "trusted comment: ";
// No file of either kind comes close; a longer text is not one of them.
constexpr std::size_t max_file_text = 4096;

std::unexpected<SignatureFailure> refuse(std::string text) {
    return std::unexpected(SignatureFailure{std::move(text)});
}

// The standard alphabet with padding, as the files are written; surrounding white space is
// tolerated.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Checked before anything is allocated. At most 16384 encoded characters pass, which decode to
    // no more than 12288 bytes.
    if (text.size() > 4 * max_file_text) return std::nullopt;
    // Four characters hold three bytes, with three bytes to spare: a 56-character key line gets 45
    // bytes of room and uses 42.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing the pointer with the end of the text is what refuses trailing rubbish.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The file's lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the text, which must outlive them. Empty lines in the middle are
    // kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The id merely tells keys apart; the signatures are checked against `key`.
struct PublicKey {
    std::array<unsigned char, key_id_bytes> id{};
    std::array<unsigned char, public_key_bytes> key{};
};

// `signature` covers the package or its hash, while `global` covers `signature` followed by the
// trusted comment. The comment is an owned copy because the decoded file text is gone once
// read_signature returns.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, key_id_bytes> key_id{};
    std::array<unsigned char, signature_bytes> signature{};
    std::string trusted_comment;
    std::array<unsigned char, signature_bytes> global{};
};

// Base64 is undone twice: once for the whole file, once for the key line inside it. That line must
// give 42 bytes: two algorithm letters, 8 of id and 32 of key. The first line that isn't skipped
// decides; a bad one is refused without trying later lines.
std::expected<PublicKey, SignatureFailure> read_public_key(std::string_view base64) {
    auto file = decode_base64(base64);
    if (!file) return refuse("the public key isn't valid base64");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    // The key is the first line that is not a comment; a bare key line is accepted too.
    for (std::string_view line : lines_of(text)) {
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        auto bytes = decode_base64(line);
        if (!bytes) return refuse("the public key isn't valid base64");
        // The length is tested first, so the letters are read only from a record of full size.
        if (bytes->size() != 2 + key_id_bytes + public_key_bytes || (*bytes)[0] != 'E' ||
            (*bytes)[1] != 'd')
            return refuse("the public key cannot be decoded: it is not an Ed25519 minisign key");
        PublicKey key;
        std::memcpy(key.id.data(), bytes->data() + 2, key_id_bytes);
        std::memcpy(key.key.data(), bytes->data() + 2 + key_id_bytes, public_key_bytes);
        return key;
    }
    return refuse("the public key cannot be decoded: it has no key line");
}

// The lines are taken by position, so their order matters; anything after the fourth is ignored.
// The second line must decode to 74 bytes: two letters, 8 of key id and 64 of signature.
std::expected<Signature, SignatureFailure> read_signature(std::string_view base64) {
    auto file = decode_base64(base64);
    if (!file) return refuse("the signature isn't valid base64");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::vector<std::string_view> lines = lines_of(text);
    // untrusted comment, signature, trusted comment, global signature.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
        return refuse("the signature cannot be decoded: it is not a minisign signature file");
    auto signature = decode_base64(lines[1]);
    if (!signature) return refuse("the signature isn't valid base64");
    if (signature->size() != 2 + key_id_bytes + signature_bytes || (*signature)[0] != 'E')
        return refuse("the signature cannot be decoded: it is not an Ed25519 minisign signature");
    Signature out;
    // "ED" means the signature covers the package's hash, "Ed" the package itself. The choice
    // steers verify_package.
    if ((*signature)[1] == 'D')
        out.prehashed = true;
    else if ((*signature)[1] != 'd')
        return refuse("the signature cannot be decoded: its algorithm is unknown");
    std::memcpy(out.key_id.data(), signature->data() + 2, key_id_bytes);
    std::memcpy(out.signature.data(), signature->data() + 2 + key_id_bytes, signature_bytes);
    if (!lines[2].starts_with(trusted_prefix))
        return refuse("the signature cannot be decoded: it has no trusted comment");
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global) return refuse("the signature isn't valid base64");
    if (global->size() != signature_bytes)
        return refuse("the signature cannot be decoded: its global signature has the wrong length");
    std::memcpy(out.global.data(), global->data(), signature_bytes);
    return out;
}

// The value of the trusted comment's "version:" field, when it has one.
std::optional<std::string_view> signed_version_of(std::string_view comment) {
    // Fields are separated by spaces or tabs, and the first that begins with "version:" wins:
    // "timestamp:5 version:1.2.0" gives "1.2.0". An empty value comes back as an empty view, not
    // as nullopt. The result points into the comment, which must stay alive.
    while (!comment.empty()) {
        std::size_t start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        std::size_t end = comment.find_first_of(" \t");
        std::string_view field = comment.substr(0, end);
        if (field.starts_with("version:")) return field.substr(8);
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end);
    }
    return std::nullopt;
}

}  // namespace

// Defined here, so the header needs no libsodium type.
struct PackageHasher::State {
    crypto_generichash_state hash;
};

PackageHasher::PackageHasher() : state_(std::make_unique<State>()) {
    if (sodium_init() < 0) std::abort();  // libsodium cannot work on this processor
    // No key is used, and the output length is fixed now: finish must ask for the same 64 bytes,
    // and verify_package's own hash must use the same settings.
    crypto_generichash_init(&state_->hash, nullptr, 0, std::tuple_size_v<PackageDigest>);
}

// The destructor has to stand here, where State is complete, for unique_ptr to delete it.
PackageHasher::~PackageHasher() = default;

// Pieces must come in package order, but where they are cut makes no difference: "ab" then "c"
// hashes like "abc".
void PackageHasher::add(std::string_view bytes) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

// Ends the hash: call it once, with no add afterwards.
PackageDigest PackageHasher::finish() {
    PackageDigest digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

// A given digest must belong to these same package bytes, as it is not compared with them. The
// older "Ed" form ignores it and reads the package.
std::expected<void, SignatureFailure> verify_package(const SignatureCheck& check,
                                                     std::string_view package,
                                                     const PackageDigest* digest) {
    if (sodium_init() < 0) return refuse("the signature checker could not start");
    auto key = read_public_key(check.pubkey);
    if (!key) return std::unexpected(key.error());
    auto signature = read_signature(check.signature);
    if (!signature) return std::unexpected(signature.error());
    // Comparing ids first gives a clearer reason than a failed signature would. A matching id
    // proves nothing by itself; the checks below do.
    if (signature->key_id != key->id) return refuse("the signature was made by another key");

    const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
    int verified;
    if (signature->prehashed) {
        // Both ways of getting the hash must yield the same 64 bytes in length.
        static_assert(std::tuple_size_v<PackageDigest> == crypto_generichash_BYTES_MAX);
        PackageDigest hash{};
        if (digest)
            hash = *digest;
        else
            crypto_generichash(hash.data(), hash.size(), bytes, package.size(), nullptr, 0);
        // What was signed here is the 64-byte hash, not the package.
        verified = crypto_sign_verify_detached(signature->signature.data(), hash.data(),
                                               hash.size(), key->key.data());
    } else {
        verified = crypto_sign_verify_detached(signature->signature.data(), bytes, package.size(),
                                               key->key.data());
    }
    if (verified != 0) return refuse("the signature doesn't match the package");

    // Rebuilds the bytes the global signature covers: the 64 signature bytes, then the comment
    // without its "trusted comment: " prefix. A 20-byte comment makes 84 bytes.
    std::vector<unsigned char> signed_comment(signature->signature.begin(),
                                              signature->signature.end());
    signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(),
                          signature->trusted_comment.end());
    if (crypto_sign_verify_detached(signature->global.data(), signed_comment.data(),
                                    signed_comment.size(), key->key.data()) != 0)
        return refuse("the trusted comment doesn't match its signature");

    // The version is read only now, after the global signature has vouched for the comment. The
    // comparison is by exact text, so "1.2" does not match "1.2.0".
    if (check.signed_version) {
        auto version = signed_version_of(signature->trusted_comment);
        if (!version) return refuse("the signature names no version");
        if (*version != *check.signed_version)
            return refuse(fmt::format("the signature is for version {}, not {}", *version,
                                      *check.signed_version));
    }
    return {};
}

}  // namespace quillmere::updates
