// A running program with pipes on its three standard streams, for tests that drive the
// application through --ipc-stdio from outside.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillmere::app::testing {

// A running program with pipes on its three standard streams.
class Child {
  public:
    // `wrapper`, when given, is a program that runs the application: its arguments come first,
    // then the application's path and `args`.
    Child(std::vector<std::string> args, std::map<std::string, std::string> env,
          std::vector<std::string> wrapper = {}) {
        // Close-on-exec, so that a program started while this one runs holds none of its pipes
        // (this one would not see the end of its input while another held its write end);
        // the copies on the child's standard streams are opened without the flag.
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string_view entry = *e;
            std::string name(entry.substr(0, entry.find('=')));
            if (name == "QUILLMERE_DATA_DIR" || name == "TINKERLOOM_DATA_DIR" || env.contains(name))
                continue;
            env_text.emplace_back(entry);
        }
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        // Until its exec the child is a copy of this process and holds every descriptor this
        // one holds; the exec closes this pipe's write end unwritten, so its end of file says
        // the child is the program now (a failed exec writes its errno there instead).
        int report[2];
        EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv;
            for (auto& w : wrapper) argv.push_back(w.data());
            argv.push_back(const_cast<char*>(QM_QUILLMERE));
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env_text) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        close(report[1]);
        int error = 0;
        ssize_t reported;
        while ((reported = read(report[0], &error, sizeof error)) == -1 && errno == EINTR) {
        }
        close(report[0]);
        EXPECT_EQ(reported, 0) << "could not start " << (wrapper.empty() ? QM_QUILLMERE : wrapper.front())
                               << ": " << std::strerror(error);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    void send(std::string_view line) {
        std::string text = std::string(line) + "\n";
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads one line of standard output (waiting for it).
    std::string read_line() {
        while (true) {
            if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
                std::string line = out_buffer_.substr(0, nl);
                out_buffer_.erase(0, nl + 1);
                return line;
            }
            char chunk[65536];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            out_buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Closes standard input, then collects everything and the exit status.
    void finish() {
        close(in_);
        in_ = -1;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            poll(fds, 2, -1);
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char chunk[65536];
                ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? out_buffer_ : err_text).append(chunk, static_cast<std::size_t>(n));
                }
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::vector<std::string> remaining_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out_buffer_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int status() const { return status_; }
    pid_t pid() const { return pid_; }
    std::string err_text;

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
    std::string out_buffer_;
};

}  // namespace quillmere::app::testing
