// The export commands of the page: the model facts of a revision and the export of a revision
// to a file the user chooses.
#include "app/handlers.hpp"
#include "app/jobs.hpp"
#include "export/model_facts.hpp"
#include "projects/opening.hpp"

namespace quillmere::app::handlers {

// The store is locked only while the revision's model loads; the facts are worked out on the
// blocking pool.
boost::asio::awaitable<Answer> model_facts(AppHandle app, arguments::model_facts args) {
    const double layer = args.layerHeight.value_or(exports::default_layer_height);
    const double first = args.firstLayerHeight.value_or(layer);
    std::expected<tl::model::ModelDoc, std::string> model;
    {
        auto store = app->desktop->projects->lock();
        model = projects::load_revision_model(*store, args.id, args.revision);
    }
    if (!model) co_return failure(model.error());
    auto job = app->runtime->spawn_blocking([model = std::move(*model), layer, first] {
        return exports::compute_model_facts(model, layer, first);
    });
    auto done = co_await job.result();
    auto facts = job_value(std::move(done));
    if (!facts) co_return failure(facts.error());
    co_return json_answer(records::reply_body(*facts));
}

}  // namespace quillmere::app::handlers
