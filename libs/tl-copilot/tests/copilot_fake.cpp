// A scripted stand-in for the Copilot runtime, for what the real one cannot do offline: it
// speaks the same framing on its standard streams and answers from an exchange table.
//
//   QM_FAKE_COPILOT_SCRIPT  a JSON file {"spawns": [table, ...]}: the n-th start of the
//                           program uses the n-th table (the last one repeats)
//   QM_FAKE_COPILOT_LOG     a file it appends to: "spawn <args>", "env NAME=value" for the
//                           table's "logEnv" names, "call <method> <params>" per request,
//                           "answer <json>" for the client's answers to its own requests
//
// A table: {"connect": reply, "methods": {"name": [reply, ...]}, "logEnv": [names]}; each
// method's replies are used in order and the last one repeats. A reply is one of
//   {"result": value}   {"error": {"code": n, "message": text}}   {"drop": true} (exit at once)
//   {"hang": true} (never answer)   {"garbage": text} (raw bytes, then keep going)
// with optional "delayMs": n before it, "burst": {"count": n, "method": m, "params": p}
// notifications sent before it, and "ask": {"method": m, "params": p}: a request of the
// runtime's own, whose answer becomes the result {"answer": ...}; "after": [{"method": m,
// "params": p, "delayMs": n}, ...] are notifications sent once the answer is out.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "tl-base/json.hpp"

namespace json = tl::json;

namespace {

std::string log_path;

void log_line(const std::string& line) {
    if (log_path.empty()) return;
    std::ofstream out(log_path, std::ios::app);
    out << line << '\n';
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::_Exit(3);
        done += static_cast<std::size_t>(n);
    }
}

void send(const json::Value& msg) {
    std::string body = json::write(msg);
    write_all(fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body);
}

std::string in_buffer;

// The next framed body from standard input; none at its end.
std::optional<std::string> next_body() {
    for (;;) {
        auto end = in_buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string header = in_buffer.substr(0, end);
            auto at = header.find("Content-Length:");
            if (at == std::string::npos) std::_Exit(4);
            std::size_t length = std::stoul(header.substr(at + 15));
            if (in_buffer.size() >= end + 4 + length) {
                std::string body = in_buffer.substr(end + 4, length);
                in_buffer.erase(0, end + 4 + length);
                return body;
            }
        }
        char buf[65536];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        in_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

json::Value response(const json::Value& id) {
    json::Value msg = json::Value::object();
    msg.add("jsonrpc", "2.0");
    msg.add("id", id);
    return msg;
}

// Plays one reply to the request `id`.
void play(const json::Value& id, const json::Value& reply) {
    if (const json::Value* d = reply.find("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(d->as_number())));
    if (const json::Value* b = reply.find("burst")) {
        const json::Value* params = b->find("params");
        json::Value note = json::Value::object();
        note.add("jsonrpc", "2.0");
        note.add("method", b->find("method")->as_string());
        note.add("params", params ? *params : json::Value::object());
        std::string body = json::write(note);
        std::string framed = fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body;
        auto count = static_cast<std::size_t>(b->find("count")->as_number());
        std::string all;
        for (std::size_t i = 0; i < count; ++i) all += framed;
        write_all(all);
    }
    if (reply.find("drop")) std::_Exit(0);
    if (reply.find("hang")) return;
    if (const json::Value* g = reply.find("garbage")) {
        write_all(g->as_string());
        return;
    }
    json::Value msg = response(id);
    if (const json::Value* ask = reply.find("ask")) {
        json::Value req = json::Value::object();
        req.add("jsonrpc", "2.0");
        req.add("id", "fake-1");
        req.add("method", ask->find("method")->as_string());
        const json::Value* params = ask->find("params");
        req.add("params", params ? *params : json::Value::object());
        send(req);
        auto body = next_body();
        if (!body) std::_Exit(0);
        auto answer = json::parse(*body);
        log_line("answer " + *body);
        json::Value result = json::Value::object();
        result.add("answer", answer ? *answer : json::Value());
        msg.add("result", std::move(result));
    } else if (const json::Value* e = reply.find("error")) {
        msg.add("error", *e);
    } else if (const json::Value* r = reply.find("result")) {
        msg.add("result", *r);
    } else {
        msg.add("result", json::Value::object());
    }
    send(msg);
    // Notifications that follow the answer, in order, each after its own pause.
    if (const json::Value* after = reply.find("after")) {
        for (const auto& n : after->as_array()) {
            if (const json::Value* d = n.find("delayMs"))
                std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(d->as_number())));
            json::Value note = json::Value::object();
            note.add("jsonrpc", "2.0");
            note.add("method", n.find("method")->as_string());
            const json::Value* params = n.find("params");
            note.add("params", params ? *params : json::Value::object());
            send(note);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("QM_FAKE_COPILOT_LOG");
    if (log) log_path = log;
    std::size_t spawn = 0;
    if (!log_path.empty()) {
        std::istringstream lines(read_file(log_path));
        for (std::string line; std::getline(lines, line);) spawn += line.rfind("spawn", 0) == 0;
    }
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    log_line("spawn" + args);

    json::Value table = json::Value::object();
    if (const char* script = std::getenv("QM_FAKE_COPILOT_SCRIPT")) {
        auto parsed = json::parse(read_file(script));
        if (!parsed) {
            std::fprintf(stderr, "fake runtime: unreadable script\n");
            return 2;
        }
        const auto& spawns = parsed->find("spawns")->as_array();
        if (!spawns.empty()) table = spawns[std::min(spawn, spawns.size() - 1)];
    }
    if (const json::Value* names = table.find("logEnv"))
        for (const auto& n : names->as_array()) {
            const char* v = std::getenv(n.as_string().c_str());
            log_line("env " + n.as_string() + "=" + (v ? v : "(unset)"));
        }
    if (const json::Value* text = table.find("stderr")) std::fprintf(stderr, "%s\n", text->as_string().c_str());
    if (table.find("exitAtStart")) return 1;

    std::map<std::string, std::size_t> used;
    while (auto body = next_body()) {
        auto msg = json::parse(*body);
        if (!msg || !msg->is_object()) return 5;
        const json::Value* method = msg->find("method");
        const json::Value* id = msg->find("id");
        if (!method) continue;  // an answer nobody asked for
        const json::Value* params = msg->find("params");
        log_line("call " + method->as_string() + " " + (params ? json::write(*params) : "null"));
        if (!id) continue;
        const std::string& name = method->as_string();
        const json::Value* methods = table.find("methods");
        const json::Value* replies = methods ? methods->find(name) : nullptr;
        if (name == "connect" && table.find("connect")) {
            play(*id, *table.find("connect"));
        } else if (replies && !replies->as_array().empty()) {
            const auto& list = replies->as_array();
            std::size_t i = used[name]++;
            play(*id, list[std::min(i, list.size() - 1)]);
        } else if (name == "connect") {
            json::Value reply = json::Value::object();
            json::Value result = json::Value::object();
            result.add("ok", true);
            result.add("protocolVersion", 3);
            result.add("version", "1.0.102");
            reply.add("result", std::move(result));
            play(*id, reply);
        } else if (name == "runtime.shutdown") {
            play(*id, json::Value::object());
            return 0;
        } else {
            json::Value reply = json::Value::object();
            json::Value error = json::Value::object();
            error.add("code", -32601);
            error.add("message", "Method not found: " + name);
            reply.add("error", std::move(error));
            play(*id, reply);
        }
    }
    return 0;
}
