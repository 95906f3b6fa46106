// Child processes with pipes, for the programs the back end runs (the assistant's runtime, its
// sign-in, local model servers' tools).
//
// The program is started directly by its path with its arguments as separate strings: no shell
// ever sees them. The child inherits no descriptor but its three standard streams.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tl::runtime {

struct ProcessOptions {
    std::vector<std::string> args;
    // The child's whole environment as NAME=value entries; none: the parent's environment.
    std::optional<std::vector<std::string>> environment;
    // The child's working folder; none: the parent's.
    std::optional<std::filesystem::path> working_dir;
    // Each stream is a pipe to this process when true, else the null device.
    bool pipe_stdin = false;
    bool pipe_stdout = true;
    bool pipe_stderr = false;
    // The child leads a process group of its own, and the whole group is killed with it, so
    // that helpers it starts end with it too.
    bool own_process_group = false;
    // The system kills the child (SIGKILL) when this process ends, however it ends.
    bool kill_with_parent = false;
};

class ChildProcess {
  public:
    // Starts `program` (a path; it is not looked up in PATH). Fails with the system's text,
    // for instance when the file does not exist or is not executable.
    [[nodiscard]] static std::expected<ChildProcess, std::string> start(boost::asio::any_io_executor executor,
                                                          const std::filesystem::path& program,
                                                          ProcessOptions options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // Kills a child that is still running and reaps it.
    ~ChildProcess();

    std::int64_t pid() const;

    // The next line of the child's standard output without its line feed (and a carriage
    // return before it); none at the end of the output. A last line without a line feed is
    // still a line. Lines longer than 16 MiB are cut there.
    boost::asio::awaitable<std::optional<std::string>> read_line();
    // The same for the standard error stream.
    boost::asio::awaitable<std::optional<std::string>> read_error_line();
    // Reads what the child's standard output has ready (at most `size` bytes, waiting while it
    // has nothing) after any bytes left over from line reads; 0 at the end of the output or
    // when the pipe fails. For framed streams that are not lines.
    boost::asio::awaitable<std::size_t> read_some(char* data, std::size_t size);
    // The same for the standard error stream.
    boost::asio::awaitable<std::size_t> read_error_some(char* data, std::size_t size);
    // Writes all of `bytes` to the child's standard input; the system's text on failure.
    boost::asio::awaitable<std::expected<void, std::string>> write(std::string_view bytes);
    // Closes the child's standard input, so that it sees the end of its input.
    void close_stdin();

    // Waits for the child to end and answers its exit status (128 + the signal's number when a
    // signal ended it).
    boost::asio::awaitable<int> wait();
    // Asks the child to end (SIGTERM); `kill` ends it at once (SIGKILL).
    void terminate();
    void kill();
    // Whether the child has ended (it is reaped then).
    bool running();
    // From now on neither the end of this object nor of this process stops the child: a program
    // the user opened (the slicer with an exported project) keeps running after we close. A
    // `wait` still reaps it while we run.
    void outlive_owner();

  private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tl::runtime
