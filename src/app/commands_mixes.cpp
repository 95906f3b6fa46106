// The mix options of wanted colours: the closest kit mix and the best mix of the user's spools.

#include "app/arguments.hpp"
#include "handlers.hpp"
#include "jobs.hpp"
#include "bambu/mix_options.hpp"

namespace quillmere::app::handlers {

boost::asio::awaitable<Answer> mix_options(AppHandle app, arguments::mix_options args) {
    auto spools = bambu::read_spool_requests(args.spools);
    if (!spools) co_return failure(invalid_args("mix_options", "spools", spools.error()));
    // The limit comes before anything is read from disk.
    if (args.colors.size() > bambu::max_mix_requests ||
        (!args.spools.is_null() && spools->size() > bambu::max_mix_requests))
        co_return failure(bambu::too_many_mix_requests_sentence());
    auto program = app->desktop->bambu_studio();
    if (!program) co_return failure(bambu::not_installed_sentence());
    auto job = app->runtime->spawn_blocking([cache = app->desktop->bambu, program = *program,
                                             colors = std::move(args.colors),
                                             spools = std::move(*spools)] {
        return bambu::mix_options_for_colors(*cache, program, colors, spools);
    });
    auto done = co_await job.result();
    auto list = job_value(std::move(done));
    if (!list) co_return failure(list.error());
    co_return json_answer(bambu::to_json_mix_options(*list));
}

}  // namespace quillmere::app::handlers
