// Looking for model servers on this computer: the four well-known servers at their usual
// loopback addresses (Foundry Local's address asked of its `foundry` program first), each
// asked for its model list side by side, so the whole look takes about one probe's time-out
// after the `foundry` query. Only loopback addresses are ever probed, without a proxy.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "records/value_sets.hpp"

namespace quillmere::ai {

// One server to probe: its kind, its label and its base address.
struct LocalCandidate {
    records::LocalServer server;
    std::string label;
    std::string base_url;
};

// Ollama, LM Studio, Foundry Local and llama.cpp server at the addresses of the local presets.
std::vector<LocalCandidate> default_local_candidates();

// A server that answered, with the model ids it listed (possibly none), in its order.
struct DetectedServer {
    records::LocalServer server;
    std::string label;
    std::string base_url;
    std::vector<std::string> models;
    friend bool operator==(const DetectedServer&, const DetectedServer&) = default;
};

// [{"server", "label", "baseUrl", "models"}, ...]
std::string write_detected_servers(const std::vector<DetectedServer>& servers);

struct DetectionLimits {
    std::chrono::milliseconds probe{2'000};
    std::chrono::milliseconds foundry{3'000};  // the larger of the probe time-out and 3 s
};

// What `foundry service status` printed (standard output, a line feed, standard error), or
// none when the program is not on PATH, did not start or did not end in time (it is killed).
boost::asio::awaitable<std::optional<std::string>> foundry_status_output(std::chrono::milliseconds limit);

// The Foundry Local address found in the status text, when it names a loopback host.
std::optional<std::string> loopback_foundry_endpoint(std::string_view output);

// Asks `foundry` where Foundry Local listens (its row takes that address when it is on this
// computer), then probes every candidate on a loopback address at once; the rows that gave a
// model list, in candidate order. Never fails: a server that does not answer is left out.
boost::asio::awaitable<std::vector<DetectedServer>> detect_local_servers(std::vector<LocalCandidate> candidates,
                                                                        DetectionLimits limits = {});

}  // namespace quillmere::ai
