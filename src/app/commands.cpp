/*
 * Turns each row of commands.def into an argument reader, an entry that runs its handler and a
 * Command record, by including the table under three sets of macros. dispatch finds the record by
 * name: an inline_ command runs and replies before dispatch returns, while a task is spawned on
 * the app's runtime and replies when it ends. On both ways arguments that do not fit and standard
 * exceptions become failure answers, and the answer passes through held_to_row before the reply.
 */
#include <cstdio>
#include <exception>
#include <map>

#include <fmt/format.h>

#include "answer_checks.hpp"
#include "app/dispatcher.hpp"
#include "handlers.hpp"

namespace quillmere::app {

namespace {

// Reads one argument into its field; a missing optional one is the field's empty value. The
// call is the dispatcher's own, so its JSON values are moved into the record, not copied.
template <ArgKind K, bool Optional>
std::expected<ArgField<K, Optional>, std::string> read_field(const Args& args,
                                                             std::string_view key) {
    // get has checked the kind by the time it succeeds, so the typed reads below meet only values
    // of kind K.
    auto got = args.get(ExpectedArg{key, K, Optional});
    if (!got) return std::unexpected(std::move(got.error()));
    // get gives a null pointer only for an optional key that is missing or null. The empty field
    // is then none for a scalar kind and a default JSON value for the others.
    if (!*got) return ArgField<K, Optional>{};
    // The cast is allowed because the readers take a Call that is not const. A key can be read
    // only once this way, since a second read would meet a value already moved from.
    auto& value = const_cast<tl::json::Value&>(**got);
    if constexpr (K == ArgKind::text) {
        return std::move(value.as_string());
    } else if constexpr (K == ArgKind::u64) {
        return value.as_uint();
    } else if constexpr (K == ArgKind::i32) {
        // Both branches widen to 64 bits so that the conditional has one signed type. check_kind
        // has already held the number to the i32 range, so the narrowing loses nothing.
        return static_cast<std::int32_t>(value.kind() == tl::json::Kind::UInt
                                             ? static_cast<std::int64_t>(value.as_uint())
                                             : value.as_int());
    } else if constexpr (K == ArgKind::number) {
        return value.as_number();
    } else if constexpr (K == ArgKind::flag) {
        return value.as_bool();
    } else if constexpr (K == ArgKind::texts) {
        std::vector<std::string> out;
        for (auto& element : value.as_array()) out.push_back(std::move(element.as_string()));
        return out;
    } else {
        static_assert(is_json_kind(K));
        return std::move(value);
    }
}

// The raw body of a bytes call; a keyed call has none.
std::optional<RawBody> read_body(Call& call) {
    if (auto* raw = std::get_if<RawBody>(&call.args)) return std::move(*raw);
    return std::nullopt;
}

// ---- the records' readers, one per row

#define QM_ARG(key, kind)                                                \
    if (auto got = read_field<ArgKind::kind, false>(args, #key); !got)   \
        return std::unexpected(std::move(got.error()));                  \
    else                                                                 \
        out.key = std::move(*got);
// As for QM_ARG, `got` ends with its own if statement, so the fields of a row can follow one
// another in one function. They are read in row order, and the first failure ends the reader.
#define QM_OPT(key, kind)                                                \
    if (auto got = read_field<ArgKind::kind, true>(args, #key); !got)    \
        return std::unexpected(std::move(got.error()));                  \
    else                                                                 \
        out.key = std::move(*got);
// A keyed call leaves the body none and is no failure here, so a handler has to test for it.
#define QM_BODY() out.body = read_body(call);
// The fields arrive expanded, commas and all, hence the variadic step.
#define QM_READER(name, ...)                                                \
    std::expected<arguments::name, std::string> read_##name(Call& call) {  \
        [[maybe_unused]] const Args args(#name, call);                      \
        arguments::name out;                                                \
        __VA_ARGS__ return out;                                             \
    }
#define QM_COMMAND(name, runs, answer, fields) QM_READER(name, fields)
#define QM_MISSING(name, runs, answer, sentence, fields) QM_READER(name, fields)
#include "commands.def"
#undef QM_COMMAND
#undef QM_MISSING

// ---- the entries: read the record, then run the handler or answer the missing sentence

#define QM_ENTRY_inline_(name, answer)                                \
    Answer entry_##name([[maybe_unused]] const App& app, Call& call) { \
        auto read = read_##name(call);                                 \
        if (!read) return failure(std::move(read.error()));            \
        return answer;                                                 \
    }
// Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
#define QM_ENTRY_task(name, start)                                                           \
    boost::asio::awaitable<Answer> entry_##name([[maybe_unused]] AppHandle app, Call call) { \
        auto read = read_##name(call);                                                       \
        if (!read) co_return failure(std::move(read.error()));                               \
        auto work = start;                                                                   \
        co_return co_await std::move(work);                                                  \
    }
// The row's `runs` word is pasted into the macro names, so inline_ or task picks both the shape of
// the entry and the way its handler is called.
#define QM_COMMAND(name, runs, answer, fields) QM_ENTRY_##runs(name, QM_HANDLER_##runs(name))
// `app` and `read` are names inside the entry function, where this text ends up once expanded.
#define QM_HANDLER_inline_(name) handlers::name(app, *read)
#define QM_HANDLER_task(name) handlers::name(std::move(app), std::move(*read))
// A missing row still reads its arguments first, so arguments that do not fit are reported in
// place of the row's sentence.
#define QM_MISSING(name, runs, answer, sentence, fields) \
    QM_ENTRY_##runs(name, QM_MISSING_##runs(sentence))
#define QM_MISSING_inline_(sentence) failure(std::string(sentence))
// Written out in the macro, so that a table with no missing task rows leaves nothing unused.
#define QM_MISSING_task(sentence)                                                  \
    [](Answer answer) -> boost::asio::awaitable<Answer> { co_return answer; }(     \
        failure(std::string(sentence)))

#include "commands.def"
#undef QM_ARG
#undef QM_OPT
#undef QM_BODY
#undef QM_COMMAND
#undef QM_MISSING

// ---- the table

#define QM_ARG(key, kind) ExpectedArg{#key, ArgKind::kind, false},
// In this pass a row's fields expand to a comma-ended list that fills the vector of ExpectedArg.
#define QM_OPT(key, kind) ExpectedArg{#key, ArgKind::kind, true},
#define QM_BODY() ExpectedArg{"body", ArgKind::body, false},
// One of the two entry pointers is null: inline_ rows fill the first and task rows the second.
// Callers must go by `runs` to pick the one that is set.
#define QM_ROW_inline_(name) &entry_##name, nullptr
#define QM_ROW_task(name) nullptr, &entry_##name
#define QM_CHECK(name) answer_check_for(#name)
#define QM_COMMAND(name, runs, answer, fields)                                               \
    Command{#name, Runs::runs, std::vector<ExpectedArg>{fields}, {}, QM_ROW_##runs(name), \
            QM_CHECK(name)},
#define QM_MISSING(name, runs, answer, sentence, fields)                                           \
    Command{#name, Runs::runs, std::vector<ExpectedArg>{fields}, sentence, QM_ROW_##runs(name), \
            QM_CHECK(name)},

const std::vector<Command>& table() {
    // Built once and not changed afterwards, so the pointers held by index() and by running tasks
    // stay valid.
    static const std::vector<Command> commands = {
#include "commands.def"
    };
    return commands;
}

#undef QM_ARG
#undef QM_OPT
#undef QM_BODY
#undef QM_COMMAND
#undef QM_MISSING
#undef QM_CHECK

const std::map<std::string_view, const Command*>& index() {
    static const auto by_name = [] {
        std::map<std::string_view, const Command*> m;
        for (const auto& c : table()) m.emplace(c.name, &c);
        return m;
    }();
    return by_name;
}

// In test builds, an answer that departs from its row is a fault of the handler's, found
// where the page would meet it.
Answer held_to_row(const Command& command, Answer answer) {
#if QM_DEBUG_CHECKS
    // The check is not null here, because answer_check_for draws its names from the same rows as
    // the table.
    if (auto departs = command.answer_check(answer)) {
        auto sentence = internal_fault(
            fmt::format("`{}` answered what its row in the command table does not: {}", command.name, *departs));
        std::fprintf(stderr, "Quillmere: %s\n", sentence.c_str());
        return failure(std::move(sentence));
    }
#else
    (void)command;
#endif
    return answer;
}

Answer run_inline(const App& app, const Command& command, Call& call) {
    // A std::exception from the handler becomes an answer, so dispatch still has one to reply
    // with; anything else thrown passes through.
    try {
        return held_to_row(command, command.inline_entry(app, call));
    } catch (const std::exception& fault) {
        return failure(internal_fault(fault.what()));
    }
}

boost::asio::awaitable<void> run_task(AppHandle app, const Command* command, Call call,
                                      Reply reply) {
    // Stands until the command's answer or a caught fault replaces it.
    Answer answer = failure(internal_fault("the command ended without an answer"));
    try {
        auto work = command->task_entry(std::move(app), std::move(call));
        answer = held_to_row(*command, co_await std::move(work));
    } catch (const std::exception& fault) {
        answer = failure(internal_fault(fault.what()));
    }
    // Outside the try, so that a throw from the reply is not taken for a fault of the command and
    // answered a second time.
    reply(std::move(answer));
}

}  // namespace

std::string internal_fault(std::string_view what) {
    return fmt::format("Quillmere hit an internal fault: {}", what);
}

std::span<const Command> command_table() {
    return table();
}

const Command* find_command(std::string_view name) {
    auto it = index().find(name);
    return it == index().end() ? nullptr : it->second;
}

bool dispatch(const AppHandle& app, Call call, Reply reply) {
    const Command* command = find_command(call.name);
    // False means that reply was not called, so answering an unknown name is left to the caller.
    if (!command) return false;
    if (command->runs == Runs::inline_) {
        reply(run_inline(*app, *command, call));
        return true;
    }
    // The task gets its own copy of the app handle, as it may run on after dispatch has returned;
    // the command pointer leads into the static table.
    auto task = run_task(app, command, std::move(call), std::move(reply));
    app->runtime->spawn(std::move(task));
    return true;
}

}  // namespace quillmere::app
