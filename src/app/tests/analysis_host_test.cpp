// Print analysis end to end through --ipc-stdio: designs of known shapes committed through the
// editing commands, then analysed, oriented and their overlays read; a run replaced by a
// newer one, and a design deleted while its analysis runs.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <map>

#include "base64.hpp"
#include "projects/document.hpp"
#include "projects/opening.hpp"
#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::testing {
namespace {

using tl::json::Value;

// Sends commands, several at a time when asked, and collects the answers by id.
class Session {
  public:
    // Only a reference to the child is kept, so the child has to be declared before the session
    // and outlive it.
    explicit Session(Child& child) : child_(child) {}

    // Returns as soon as the line is written, which lets a test have several commands under way.
    // The id is counted up first, so ids run from 1. `args` is pasted in as it stands and must
    // already be a JSON object.
    std::uint64_t send(std::string_view cmd, const std::string& args) {
        ++next_;
        child_.send(R"({"id":)" + std::to_string(next_) + R"(,"cmd":")" + std::string(cmd) +
                    R"(","args":)" + args + "}");
        return next_;
    }
    // Reads the child's lines until the answer with this id has come. Answers to other ids met on
    // the way are kept, so answers may be asked for in another order than the child gives them.
    // Asking for an id that was never sent would go on reading.
    Value answer(std::uint64_t id) {
        while (!answers_.contains(id)) {
            auto value = tl::json::parse(child_.read_line());
            EXPECT_TRUE(value.has_value());
            if (!value) return {};
            // Events may come between the answers and carry no request's id to file them under.
            if (value->find("event")) continue;
            answers_[value->find("id")->as_uint()] = *value;
        }
        return answers_[id];
    }
    // Sends and waits in one step. With an error instead, the test is marked failed with the whole
    // answer in its message, and the caller gets an empty value.
    Value ok(std::string_view cmd, const std::string& args) {
        auto a = answer(send(cmd, args));
        const auto* ok = a.find("ok");
        EXPECT_NE(ok, nullptr) << cmd << ": " << tl::json::write(a);
        return ok ? *ok : Value();
    }
    // The mirror of ok(): if the command succeeded after all, the whole answer is returned as
    // text, so the caller's comparison fails with that text in view.
    std::string err(std::string_view cmd, const std::string& args) {
        auto a = answer(send(cmd, args));
        const auto* err = a.find("err");
        EXPECT_NE(err, nullptr) << cmd << ": " << tl::json::write(a);
        return err ? err->as_string() : tl::json::write(a);
    }

  private:
    Child& child_;
    std::uint64_t next_ = 0;
    // Entries stay after they are read, so asking twice for one id gives the same answer without
    // reading again.
    std::map<std::uint64_t, Value> answers_;
};

struct Design {
    std::string id;
    std::string revision;
    // {"id":…,"revision":…} for the commands' arguments.
    std::string args(std::string_view more = "") const {
        std::string out = "{";
        out += R"("id":")" + id + R"(","revision":")" + revision + "\"";
        if (!more.empty()) out += "," + std::string(more);
        return out + "}";
    }
};

// `more` is placed before "shape" and has to end with its own comma, as in `"at":[0,0,15],`.
std::string box(std::string_view id, std::string_view size, std::string_view more = "") {
    return R"({"id":")" + std::string(id) + R"(","op":"add",)" + std::string(more) +
           R"("shape":{"kind":"box","size":)" + std::string(size) + "}}";
}

// Creates a project and commits one recipe to it. The commit needs the epoch that create_project
// answered, and the revision it answers is what the analysis commands take. Title and label are
// fixed, which is why each print object is later expected to be called "Shape".
Design commit(Session& s, const std::string& features, const std::string& palette = "") {
    auto created = s.ok("create_project", "{}");
    Design d{created.find("id")->as_string(), {}};
    std::string recipe = R"({"version":3,"title":"Shape",)" +
                         (palette.empty() ? "" : R"("palette":)" + palette + ",") +
                         R"("features":[)" + features + "]}";
    auto committed = s.ok("commit_edit", R"({"id":")" + d.id + R"(","epoch":)" +
                                              std::to_string(created.find("epoch")->as_uint()) +
                                              R"(,"recipe":)" + recipe + R"(,"label":"Shape"})");
    d.revision = committed.find("revision")->as_string();
    return d;
}

// The key has to be present: the pointer from find() is used without a check.
double num(const Value& v, std::string_view key) {
    return v.find(key)->as_number();
}

std::vector<std::string> texts(const Value& v) {
    std::vector<std::string> out;
    for (const auto& t : v.as_array()) out.push_back(t.as_string());
    return out;
}

// One design and what its analysis must answer. Lengths are in mm, areas in mm² and volumes in
// mm³, while the warnings speak of cm²: an overhang of 200 becomes "2 cm²".
struct Expected {
    std::string name;
    std::string features;
    std::string palette;
    double volume, overhang, bed, height;
    std::uint64_t layers, bodies, floating, changes;
    // The loop reads this without asking whether it is set, so every row has to give a value.
    std::optional<double> thinnest;
    std::vector<std::string> warnings;
};

TEST(AnalysisHost, KnownShapesAnswerTheirFiguresAndSentences) {
    fs::path base = fresh_folder("analysis-host");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    const std::string colours =
        R"([{"id":"a","name":"Red","color":"#FF0000"},{"id":"b","name":"Blue","color":"#0000FF"}])";
    // Boxes are centred on their position. In the T-shape the stem spans z -10 to 10 and the bar
    // 10 to 15: height 25, volume 2000 + 1500, and an overhang of 300 - 100 = 200 around the stem.
    // Layers are the height over 0.2 mm, here 125. The hollow box has a ceiling of 19 x 19 = 361
    // and walls of (20 - 19) / 2 = 0.5; its cavity counts as a second body, one that doesn't touch
    // the bed.
    const std::vector<Expected> shapes{
        {"10 mm cube", box("cube", "[10,10,10]"), "", 1000, 0, 100, 10, 50, 1, 0, 0, 10, {}},
        {"T-shape", box("stem", "[10,10,20]") + "," + box("bar", "[30,10,5]", R"("at":[0,0,12.5],)"), "",
         3500, 200, 100, 25, 125, 1, 0, 0, 5,
         {"2 cm² of overhangs steeper than 45° need supports, mostly under \u201cBar\u201d."}},
        {"box with 0.5 mm walls",
         box("outer", "[20,20,20]") + R"(,{"id":"inner","op":"cut","shape":{"kind":"box","size":[19,19,19]}})",
         "", 8000 - 6859, 361, 400, 20, 100, 2, 1, 0, 0.5,
         {"3.6 cm² of overhangs steeper than 45° need supports, mostly under \u201cInner\u201d.",
          "Walls as thin as 0.5 mm near \u201cOuter\u201d may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
          "1 part doesn't touch the bed."}},
        {"parts named as the parts list names them, not by their ids",
         box("imported", "[20,20,20]") +
             R"(,{"id":"part3","name":"Part 5","op":"cut","shape":{"kind":"box","size":[19,19,19]}})",
         "", 8000 - 6859, 361, 400, 20, 100, 2, 1, 0, 0.5,
         {"3.6 cm² of overhangs steeper than 45° need supports, mostly under \u201cPart 5\u201d.",
          "Walls as thin as 0.5 mm near \u201cBox\u201d may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
          "1 part doesn't touch the bed."}},
        {"cube 5 mm above a cube", box("low", "[10,10,10]") + "," + box("high", "[10,10,10]", R"("at":[0,0,15],)"),
         "", 2000, 100, 100, 25, 125, 2, 1, 0, 10,
         {"1 cm² of overhangs steeper than 45° need supports, mostly under \u201cHigh\u201d.",
          "1 part doesn't touch the bed."}},
        {"two colours stacked",
         box("low", "[10,10,10]", R"("color":"a",)") + "," + box("high", "[10,10,10]", R"("color":"b","at":[0,0,10],)"),
         colours, 2000, 0, 100, 20, 100, 1, 0, 1, 10,
         {"The model changes color on 1 layer: about 1.7 g of purge and 4 min of color changes."}},
    };
    // All designs go through one child, each as a project of its own, so no row finds an analysis
    // left by another.
    for (const auto& e : shapes) {
        SCOPED_TRACE(e.name);
        const Design d = commit(s, e.features, e.palette);
        // Asked before analyze_model on purpose: a committed revision alone has no overlay to
        // read.
        EXPECT_EQ(s.err("read_analysis", d.args()), "Analyze this revision first.");
        const auto reply = s.ok("analyze_model", d.args());
        // Fatal, because the lines below take the reply apart without checking.
        ASSERT_TRUE(reply.is_object());
        std::vector<std::string> keys;
        for (const auto& m : reply.as_object()) keys.push_back(m.key);
        // Compares the order of the keys as well as their names.
        EXPECT_EQ(keys, (std::vector<std::string>{"objects", "total", "warnings"}));
        const auto& t = *reply.find("total");
        EXPECT_NEAR(num(t, "volume"), e.volume, 1e-6);
        EXPECT_NEAR(num(t, "overhangArea"), e.overhang, 1e-6);
        EXPECT_NEAR(num(t, "bedContactArea"), e.bed, 1e-6);
        EXPECT_NEAR(num(t, "height"), e.height, 1e-6);
        EXPECT_NEAR(num(t, "minThickness"), *e.thinnest, 1e-5);
        EXPECT_EQ(t.find("layers")->as_uint(), e.layers);
        EXPECT_EQ(t.find("bodies")->as_uint(), e.bodies);
        EXPECT_EQ(t.find("floatingBodies")->as_uint(), e.floating);
        EXPECT_EQ(t.find("colorChanges")->as_uint(), e.changes);
        EXPECT_EQ(texts(*reply.find("warnings")), e.warnings);
        const auto& row = reply.find("objects")->as_array().at(0);
        EXPECT_EQ(row.as_object().back().key, "name");
        EXPECT_EQ(row.find("name")->as_string(), "Shape");

        // The overlay: its size follows from the counts it starts with.
        auto overlay = s.answer(s.send("read_analysis", d.args()));
        ASSERT_NE(overlay.find("bytes"), nullptr) << tl::json::write(overlay);
        // Text that can't be decoded becomes an empty list, which the size check below then
        // reports.
        const auto bytes = base64_decode(overlay.find("bytes")->as_string()).value_or(std::vector<std::uint8_t>{});
        // The tag and the count take four bytes each and are read without further checks.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TA01");
        std::uint32_t n = 0;
        std::memcpy(&n, bytes.data() + 4, 4);
        // After the 8 bytes of tag and count come n counts of four bytes each. Each count c then
        // adds c bytes, padded to a multiple of four, and c values of four bytes. With n = 1 and c
        // = 5 that is 8 + 4 + 8 + 20 = 40.
        std::size_t size = 8 + 4 * std::size_t{n};
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t c = 0;
            std::memcpy(&c, bytes.data() + 8 + 4 * k, 4);
            size += (c + 3) / 4 * 4 + 4 * std::size_t{c};
        }
        EXPECT_EQ(bytes.size(), size);

        // Orientations: the axes at least, best first.
        const auto orientations = s.ok("orient_model", d.args());
        ASSERT_TRUE(orientations.is_array());
        EXPECT_GE(orientations.as_array().size(), 6u);
        EXPECT_LE(orientations.as_array().size(), 14u);
        // A lower score is better. Equal neighbours are allowed, so ties don't fail the test.
        for (std::size_t i = 1; i < orientations.as_array().size(); ++i)
            EXPECT_LE(num(orientations.as_array()[i - 1], "score"), num(orientations.as_array()[i], "score"));
        // The design has a single print object, so naming object 0 must give the same answer as
        // naming none. Index 1 is the first one past the end.
        const auto same = s.ok("orient_model", d.args(R"("object":0)"));
        EXPECT_EQ(tl::json::write(same), tl::json::write(orientations));
        EXPECT_EQ(s.err("orient_model", d.args(R"("object":1)")), "That print object is no longer in the model.");

        // The facts at the defaults (0.2 mm, the first layer as high) and at 0.1 mm.
        const auto facts = s.ok("model_facts", d.args());
        EXPECT_EQ(facts.find("layers")->as_uint(), e.layers);
        EXPECT_NEAR(facts.find("objects")->as_array().at(0).find("size")->as_array().at(2).as_number(),
                    e.height, 1e-3);
        const auto fine = s.ok("model_facts", d.args(R"("layerHeight":0.1)"));
        // Rounded because a height divided by 0.1 need not come out whole in floating point; 25 mm
        // must give 250 layers.
        EXPECT_EQ(fine.find("layers")->as_uint(), static_cast<std::uint64_t>(std::llround(e.height / 0.1)));
        EXPECT_EQ(s.err("model_facts", d.args(R"("layerHeight":0.01)")), "Layer heights must be 0.02 to 10 mm.");
    }
}

TEST(AnalysisHost, SentencesOfBadRequests) {
    fs::path base = fresh_folder("analysis-host-bad");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    const Design d = commit(s, box("cube", "[10,10,10]"));
    // rfind with position 0 matches only at the start, so this checks the opening words and leaves
    // the rest of the sentence open.
    EXPECT_EQ(s.err("analyze_model", d.args(R"("settings":{"layerHeight":"thin"})")).rfind("Invalid analysis settings: ", 0), 0u);
    EXPECT_EQ(s.err("analyze_model", d.args(R"("settings":{"overhangAngle":90})")),
              "The overhang angle must be between 0° and 90°.");
    // The same bad angle gets another sentence here: orient_model reports that no orientation was
    // found and doesn't name the setting.
    EXPECT_EQ(s.err("orient_model", d.args(R"("settings":{"overhangAngle":90})")),
              "No way to put this on the bed was found; check the print settings.");
    // A negative index already fails while the arguments are read, unlike an index past the end,
    // which gets a sentence about the print object.
    EXPECT_EQ(s.err("orient_model", d.args(R"("object":-1)")).rfind("invalid args `object` for command `orient_model`", 0), 0u);
    EXPECT_EQ(s.err("analyze_model", R"({"id":"nope","revision":"nope"})"), "Invalid project or revision ID.");
    // Settings that read the same are answered from the store; other settings run again and
    // replace the revision's entry.
    const auto first = s.ok("analyze_model", d.args());
    EXPECT_EQ(tl::json::write(s.ok("analyze_model", d.args(R"("settings":{})"))), tl::json::write(first));
    const auto coarse = s.ok("analyze_model", d.args(R"("settings":{"layerHeight":0.5})"));
    // Only the layer height was changed, so the first layer stays at 0.2 mm. The other 9.8 mm take
    // 19.6 layers of 0.5 mm, rounded up to 20, which makes 21 in all.
    EXPECT_EQ(coarse.find("total")->find("layers")->as_uint(), 21u);
}

TEST(AnalysisHost, ANewerRunAndADeletionStopTheOlderRun) {
    fs::path base = fresh_folder("analysis-host-runs");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    const Design d = commit(s, R"({"id":"ball","op":"add","shape":{"kind":"sphere","radius":20}})");
    // Two requests in one input: the one that registers second (normally the second) runs to its
    // end; the other ends cancelled, unless it finished first.
    const auto first = s.send("analyze_model", d.args(R"("settings":{"layerHeight":0.05})"));
    // The layer height differs from the first request's, so a stored result of the first can't
    // answer this one.
    const auto second = s.send("analyze_model", d.args(R"("settings":{"layerHeight":0.04})"));
    int finished = 0;
    // Both answers are collected in a fixed order, whichever the child gives first; the session
    // keeps the early one.
    for (const auto& answer : {s.answer(first), s.answer(second)}) {
        if (const auto* err = answer.find("err")) {
            EXPECT_EQ(err->as_string(), "Analysis cancelled.");
        } else {
            ASSERT_NE(answer.find("ok"), nullptr) << tl::json::write(answer);
            // The ball is 40 mm high: about 800 layers at 0.05 mm and about 1000 at 0.04 mm, so
            // the bound holds for whichever run finished.
            EXPECT_GT(answer.find("ok")->find("total")->find("layers")->as_uint(), 700u);
            ++finished;
        }
    }
    // Both may finish if the first was quick enough, but they must not cancel each other.
    EXPECT_GE(finished, 1);

    // Deleted while it runs: nothing of the design is left to read.
    const auto running = s.send("analyze_model", d.args(R"("settings":{"layerHeight":0.03})"));
    // Sent without waiting for the run's answer, so that the deletion can land in the middle of
    // it.
    const auto deleted = s.send("delete_project", R"({"id":")" + d.id + R"("})");
    EXPECT_NE(s.answer(deleted).find("ok"), nullptr);
    const auto ended = s.answer(running);
    // No error is fine too: the run may have finished before the deletion.
    if (const auto* err = ended.find("err")) {
        // The deletion may also come before the run has read the model: the design is gone.
        EXPECT_THAT(err->as_string(), ::testing::AnyOf("Analysis cancelled.",
                                                       std::string(projects::design_gone_sentence)));
    }
    // Holds for each of those endings, also when the run answered its figures.
    EXPECT_EQ(s.err("read_analysis", d.args()), "Analyze this revision first.");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

}  // namespace
}  // namespace quillmere::app::testing
