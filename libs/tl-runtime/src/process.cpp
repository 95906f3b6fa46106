#include "tl-runtime/process.hpp"

// Boost.Process 1.81 with std::filesystem still names boost::optional and Boost's
// type traits without including them.
#define BOOST_PROCESS_USE_STD_FS 1
#define BOOST_PROCESS_V2_SEPARATE_COMPILATION 1
#include <type_traits>

#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>

#include <csignal>

#include <boost/asio/read_until.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
#include <boost/process/v2/environment.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <boost/process/v2/stdio.hpp>
// The library's out-of-line parts, compiled here once.
#include <boost/process/v2/src.hpp>

#include "tl-runtime/sync.hpp"

namespace tl::runtime {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {
constexpr std::size_t max_line = std::size_t{16} << 20;

struct LineReader {
    explicit LineReader(asio::any_io_executor executor) : pipe(executor), buffer(max_line + 1) {}
    asio::readable_pipe pipe;
    asio::streambuf buffer;
    bool ended = false;

    asio::awaitable<std::optional<std::string>> next() {
        detail::check_no_lock_held();
        if (!pipe.is_open()) co_return std::nullopt;
        boost::system::error_code ec;
        std::size_t n = 0;
        if (!ended) {
            n = co_await asio::async_read_until(pipe, buffer, '\n',
                                                asio::redirect_error(asio::use_awaitable, ec));
            // The end of the stream (or a line longer than the buffer) keeps what was read.
            if (ec) ended = ec != asio::error::not_found;
        }
        if (n == 0) {
            n = buffer.size();
            if (n == 0) co_return std::nullopt;
        }
        std::string line(asio::buffers_begin(buffer.data()),
                         asio::buffers_begin(buffer.data()) + n);
        buffer.consume(n);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_return line;
    }

    asio::awaitable<std::size_t> some(char* data, std::size_t size) {
        detail::check_no_lock_held();
        if (size == 0) co_return 0;
        if (buffer.size() > 0) {
            std::size_t n = asio::buffer_copy(asio::buffer(data, size), buffer.data());
            buffer.consume(n);
            co_return n;
        }
        if (!pipe.is_open() || ended) co_return 0;
        boost::system::error_code ec;
        std::size_t n = co_await pipe.async_read_some(asio::buffer(data, size),
                                                      asio::redirect_error(asio::use_awaitable, ec));
        if (ec) ended = true;
        co_return n;
    }
};

// Runs in the child between fork and exec: only async-signal-safe calls.
struct ChildSetup {
    bool own_group;
    bool kill_with_parent;
    pid_t parent;
    template <class Launcher>
    bp::error_code on_exec_setup(Launcher&, const std::filesystem::path&, const char* const*&) {
        // The parent ignores SIGPIPE (below), and an ignored signal stays ignored across exec:
        // the child gets the default back, as any program expects.
        ::signal(SIGPIPE, SIG_DFL);
        if (own_group) ::setpgid(0, 0);
        if (kill_with_parent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have ended before the call above took effect.
            if (::getppid() != parent) ::_exit(127);
        }
        return {};
    }
};

// Boost's launcher tells the io_context about the fork, and in the child that re-creates the
// reactor under its mutexes. A child forked while another worker held one of them waits for
// it forever, before exec. Our children only exec, so this launcher forks without telling
// the context: the same steps as Boost's otherwise, its setup hooks included.
struct ExecLauncher : bp::posix::default_launcher {
    template <class Executor, class Args, class... Inits>
    bp::basic_process<Executor> operator()(Executor exec, bp::error_code& ec,
                                           const std::filesystem::path& executable, Args&& args,
                                           Inits&&... inits) {
        const char* const* argv = build_argv_(executable, std::forward<Args>(args));
        // The child writes its exec failure here; a successful exec closes it unwritten.
        pipe_guard report;
        if (::pipe2(report.p, O_CLOEXEC) != 0) {
            ec.assign(errno, bp::system_category());
            return bp::basic_process<Executor>(exec);
        }
        ec = bp::posix::detail::on_setup(*this, executable, argv, inits...);
        if (ec) {
            bp::posix::detail::on_error(*this, executable, argv, ec, inits...);
            return bp::basic_process<Executor>(exec);
        }
        fd_whitelist.push_back(report.p[1]);
        pid = ::fork();
        if (pid == -1) {
            ec.assign(errno, bp::system_category());
            bp::posix::detail::on_fork_error(*this, executable, argv, ec, inits...);
            bp::posix::detail::on_error(*this, executable, argv, ec, inits...);
            return bp::basic_process<Executor>(exec);
        }
        if (pid == 0) {
            ::close(report.p[0]);
            ec = bp::posix::detail::on_exec_setup(*this, executable, argv, inits...);
            if (!ec) close_all_fds(ec);
            if (!ec) ::execve(executable.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
            int error = errno;
            (void)!::write(report.p[1], &error, sizeof error);
            ::_exit(EXIT_FAILURE);
        }
        ::close(report.p[1]);
        report.p[1] = -1;
        int child_error = 0;
        ssize_t count;
        while ((count = ::read(report.p[0], &child_error, sizeof child_error)) == -1 && errno == EINTR) {
        }
        if (count == -1)
            ec.assign(errno, bp::system_category());
        else if (count != 0)
            ec.assign(child_error, bp::system_category());
        if (ec) {
            bp::posix::detail::on_error(*this, executable, argv, ec, inits...);
            // The child has ended with its failure; reap it here, as nothing else holds it.
            ::waitpid(pid, nullptr, 0);
            return bp::basic_process<Executor>(exec);
        }
        bp::basic_process<Executor> child(exec, pid);
        bp::posix::detail::on_success(*this, executable, argv, ec, inits...);
        return child;
    }
};
}  // namespace

struct ChildProcess::State {
    explicit State(asio::any_io_executor executor) : in(executor), out(executor), err(executor) {}
    asio::writable_pipe in;
    LineReader out;
    LineReader err;
    std::optional<bp::process> process;
    bool own_group = false;
    bool outlives_owner = false;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    if (!state_ || !state_->process) return;
    if (state_->outlives_owner) {
        state_->process->detach();
        return;
    }
    boost::system::error_code ec;
    if (state_->own_group) ::kill(-static_cast<pid_t>(state_->process->id()), SIGKILL);
    if (state_->process->running(ec)) {
        state_->process->terminate(ec);
        state_->process->wait(ec);
    }
}

std::expected<ChildProcess, std::string> ChildProcess::start(asio::any_io_executor executor,
                                                             const std::filesystem::path& program,
                                                             ProcessOptions options) {
    // A write to a child that has ended must fail with EPIPE, not end this program: the
    // default action of SIGPIPE would take the whole application down with a runtime that
    // quit mid-turn.
    static const bool pipe_signal_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipe_signal_ignored;
    auto state = std::make_unique<State>(executor);
    // The bindings own descriptors and must not be copied: each is built in place.
    bp::process_stdio stdio{options.pipe_stdin ? bp::detail::process_input_binding(state->in)
                                               : bp::detail::process_input_binding(nullptr),
                            options.pipe_stdout
                                ? bp::detail::process_output_binding(state->out.pipe)
                                : bp::detail::process_output_binding(nullptr),
                            options.pipe_stderr ? bp::detail::process_error_binding(state->err.pipe)
                                                : bp::detail::process_error_binding(nullptr)};

    boost::system::error_code ec;
    ExecLauncher launch;
    std::filesystem::path dir = options.working_dir.value_or(std::filesystem::current_path(ec));
    std::vector<std::string> env;
    if (options.environment) {
        env = *options.environment;
    } else {
        for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    }
    ChildSetup setup{options.own_process_group, options.kill_with_parent, ::getpid()};
    state->own_group = options.own_process_group;
    state->process.emplace(launch(executor, ec, program, options.args, stdio,
                                  bp::process_environment(env), bp::process_start_dir(dir),
                                  setup));
    if (ec) return std::unexpected(ec.message());
    return ChildProcess(std::move(state));
}

std::int64_t ChildProcess::pid() const {
    return state_->process->id();
}

asio::awaitable<std::optional<std::string>> ChildProcess::read_line() {
    return state_->out.next();
}

asio::awaitable<std::optional<std::string>> ChildProcess::read_error_line() {
    return state_->err.next();
}

asio::awaitable<std::size_t> ChildProcess::read_some(char* data, std::size_t size) {
    return state_->out.some(data, size);
}

asio::awaitable<std::size_t> ChildProcess::read_error_some(char* data, std::size_t size) {
    return state_->err.some(data, size);
}

asio::awaitable<std::expected<void, std::string>> ChildProcess::write(std::string_view bytes) {
    detail::check_no_lock_held();
    boost::system::error_code ec;
    co_await asio::async_write(state_->in, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(ec.message());
    co_return std::expected<void, std::string>{};
}

void ChildProcess::close_stdin() {
    boost::system::error_code ec;
    state_->in.close(ec);
}

asio::awaitable<int> ChildProcess::wait() {
    detail::check_no_lock_held();
    boost::system::error_code ec;
    co_await state_->process->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    int status = state_->process->native_exit_code();
    if (WIFEXITED(status)) co_return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) co_return 128 + WTERMSIG(status);
    co_return status;
}

void ChildProcess::terminate() {
    boost::system::error_code ec;
    if (state_->process->running(ec)) ::kill(static_cast<pid_t>(state_->process->id()), SIGTERM);
}

void ChildProcess::kill() {
    boost::system::error_code ec;
    if (state_->own_group) ::kill(-static_cast<pid_t>(state_->process->id()), SIGKILL);
    state_->process->terminate(ec);
}

bool ChildProcess::running() {
    boost::system::error_code ec;
    return state_->process->running(ec);
}

void ChildProcess::outlive_owner() {
    state_->outlives_owner = true;
}

}  // namespace tl::runtime
