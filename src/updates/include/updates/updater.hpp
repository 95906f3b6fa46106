// Our self-updater: reads the release manifest from the feed, decides whether the release is
// newer than the running version, downloads its package, checks the package's minisign
// signature and installs it over the running AppImage.
//
// The manifest: {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url",
// "signature"}}}, `signature` being the base64 of the whole `.minisig` file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tl-http/client.hpp"
#include "updates/minisign.hpp"

namespace quillmere::updates {

// A failure of the self-updater. The kinds are what the user's sentence is chosen by.
struct UpdaterError {
    enum class Kind {
        Signature,        // the package or its signature failed the check
        ReleaseNotFound,  // no endpoint answered a valid release manifest
        Network,          // a connection, status or transfer failure; `text` says which
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;
};

// A release the feed offers, newer than the running version.
struct Release {
    std::string version;          // as the manifest writes it
    std::string current_version;  // the running one
    std::optional<std::string> notes;
    std::optional<std::string> date;  // the manifest's "pub_date" text, when it is a string
    std::string manifest;             // the manifest as the feed answered it
    std::string url;                  // the package address
    std::string signature;            // base64 of the signature file
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the `.pub` file
    bool require_signed_version = true;
    bool insecure_transport = false;  // plain http allowed for the feed
    std::string current_version;
    std::string user_agent = "Quillmere";
    std::chrono::milliseconds connect_timeout{20'000};
    std::chrono::milliseconds stall_timeout{60'000};
    // The file the installation replaces and starts; none: this copy cannot install.
    std::optional<std::filesystem::path> install_target;
};

// A package of this size or larger is refused before more of it is kept.
inline constexpr std::size_t max_package_bytes = std::size_t{2} << 30;

class SelfUpdater {
  public:
    // Fails (Other) when no endpoint is configured or one is not an https address (http only
    // when insecure transport is allowed).
    static std::expected<SelfUpdater, UpdaterError> build(UpdaterConfig config);

    // Tries the endpoints in order. None: the feed answered 204, or its release is not newer.
    // Only the manifest request's answer is buffered (at most 16 MiB).
    boost::asio::awaitable<std::expected<std::optional<Release>, UpdaterError>> check() const;

    // Fetches the package: `on_piece` for each piece received, on the HTTP thread, in order;
    // `on_finish` once after the last. Then checks the signature and only then answers the
    // bytes, held in one buffer reserved at the announced size.
    using OnPiece = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
    boost::asio::awaitable<std::expected<std::string, UpdaterError>> download(
        const Release& release, OnPiece on_piece, std::function<void()> on_finish) const;

    // Checks the bytes again, then writes them beside the install target, makes them
    // executable, syncs them and renames them over the target, syncing the folder. Blocking.
    [[nodiscard]] std::expected<void, UpdaterError> install(const Release& release,
                                                            const std::string& bytes) const;

    // The signature check alone; with `digest`, the BLAKE2b-512 hash of `bytes` taken already.
    [[nodiscard]] std::expected<void, UpdaterError> verify(
        const Release& release, const std::string& bytes,
        const PackageDigest* digest = nullptr) const;

    const UpdaterConfig& config() const { return config_; }

  private:
    SelfUpdater(UpdaterConfig config, tl::http::Client client)
        : config_(std::move(config)), client_(std::move(client)) {}
    UpdaterConfig config_;
    tl::http::Client client_;
};

// Reads a manifest answer into a release when it is newer than `current`; ReleaseNotFound
// when the text is no valid manifest.
std::expected<std::optional<Release>, UpdaterError> read_manifest(std::string_view text,
                                                                  std::string_view current,
                                                                  bool insecure_transport);

// The failure sentence of a self-updater error: "{context}: {detail}.", the detail trimmed,
// stripped of final full stops and with its first letter lower-cased unless it starts an
// acronym; signature failures get their own context, and a missing release its own sentence.
std::string update_failure_text(std::string_view context, const UpdaterError& error);
// The same detail rule for a failure of the shell (a failed task, a failed restart).
std::string update_failure_text(std::string_view context, std::string_view detail);

}  // namespace quillmere::updates
