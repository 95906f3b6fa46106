/*
 * Checks the streaming XmlReader against a table of small documents and against expat. Each parse
 * is flattened to a list of text lines, so comparing two parses is comparing two vectors. The
 * table feeds the parameterised tests, which read each document whole, cut in two at each position
 * and a byte at a time, and its well-formed rows also go to the comparison with expat. The
 * remaining tests cover attribute and reference helpers, the limit on token size, and a document
 * far larger than the buffer.
 */
#include <expat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-formats/xml_reader.hpp"

namespace tl::formats {
namespace {

// The events of a document as one line each; the error as the last line.
std::vector<std::string> events(XmlReader reader) {
    std::vector<std::string> out;
    // Runs until an error or the end of the document. Names, values and texts are copied into the
    // line before the next call to next() moves the reader on.
    for (;;) {
        auto e = reader.next();
        if (!e) {
            out.push_back("error: " + e.error());
            return out;
        }
        switch (*e) {
            case XmlEvent::start:
            case XmlEvent::empty: {
                std::string line = std::string(*e == XmlEvent::start ? "start " : "empty ") + std::string(reader.name());
                // Values go in as the reader gives them, with their references still unresolved.
                for (const auto& a : reader.attributes()) line += " " + std::string(a.name) + "=" + std::string(a.value);
                out.push_back(line);
                break;
            }
            case XmlEvent::end: out.push_back("end " + std::string(reader.name())); break;
            case XmlEvent::text: out.push_back("text " + std::string(reader.text())); break;
            case XmlEvent::cdata: out.push_back("cdata " + std::string(reader.text())); break;
            case XmlEvent::entity: out.push_back("entity " + std::string(reader.name())); break;
            // The end adds no line, so a row whose last line is not an error was read right to its
            // end.
            case XmlEvent::end_document: return out;
        }
    }
}

struct Doc {
    // Also the test's name, so it may hold nothing but letters, digits and underscores.
    std::string name;
    std::string text;
    std::vector<std::string> events;
    // False also for documents that our reader takes without an error but expat refuses, such as a
    // repeated attribute or an unknown entity.
    bool well_formed = true;  // held against expat too
};
void PrintTo(const Doc& d, std::ostream* os) { *os << d.name; }

// Byte positions count from the start of the document and point at the start of the offending
// markup: in "<a><b></a>" the end tag begins at byte 6. A fault in an attribute is placed at its
// tag. References are events of their own and split the text around them, which is why " 2 " shows
// as "text  2 " with two spaces.
std::vector<Doc> docs() {
    return {
        {"empty_root", "<a/>", {"empty a"}},
        {"declaration_and_comment", "<?xml version=\"1.0\"?>\n<!-- c -->\n<a>x</a>\n", {"start a", "text x", "end a"}},
        {"attributes_both_quotes", "<m:a x='1' m:y = \"a>b\"/>", {"empty m:a x=1 m:y=a>b"}},
        {"nested", "<a><b>t</b><c/></a>", {"start a", "start b", "text t", "end b", "empty c", "end a"}},
        {"references", "<a>1 &lt; 2 &#x41;&amp;</a>", {"start a", "text 1 ", "entity lt", "text  2 ", "entity #x41", "entity amp", "end a"}},
        {"cdata", "<a><![CDATA[<x>&]]>]]></a>", {"start a", "cdata <x>&", "text ]]>", "end a"}, false},
        {"cdata_plain", "<a>x<![CDATA[<y> & ]]>z</a>", {"start a", "text x", "cdata <y> & ", "text z", "end a"}},
        {"comment_inside", "<a>x<!-- <b> -->y</a>", {"start a", "text x", "text y", "end a"}},
        {"pi_inside", "<a><?p data?></a>", {"start a", "end a"}},
        {"doctype_with_subset",
         "<?xml version=\"1.0\"?><!DOCTYPE a [ <!ENTITY e \"<b>]\"> <!-- ] > --> ]>\n<a>&e;</a>",
         {"start a", "entity e", "end a"}, false},
        {"doctype_simple", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", {"empty a"}},
        {"repeated_attribute", "<a x=\"1\" x=\"2\"/>", {"empty a x=1 x=2"}, false},
        {"unknown_entity", "<a>&foo;</a>", {"start a", "entity foo", "end a"}, false},
        {"mismatched", "<a><b></a>", {"start a", "start b", "error: end tag </a> where </b> was expected at byte 6"}, false},
        {"unclosed", "<a><b>", {"start a", "start b", "error: element <b> is not closed at byte 6"}, false},
        {"end_without_start", "</a>", {"error: end tag </a> without a start tag at byte 0"}, false},
        {"no_root", "  <!-- -->  ", {"error: the document has no root element at byte 12"}, false},
        {"text_outside", "<a/>x", {"empty a", "error: text outside the root element at byte 4"}, false},
        {"second_root", "<a/><b/>", {"empty a", "error: a second root element at byte 4"}, false},
        {"unquoted_value", "<a x=1/>", {"error: the value of attribute x is not quoted at byte 0"}, false},
        {"no_value", "<a x/>", {"error: attribute x has no value at byte 0"}, false},
        {"lt_in_value", "<a x=\"<\"/>", {"error: the value of attribute x holds '<' at byte 0"}, false},
        {"ends_in_tag", "<a><b x=\"1", {"start a", "error: the document ends inside markup at byte 3"}, false},
        {"ends_in_comment", "<a><!-- x", {"start a", "error: the document ends inside markup at byte 3"}, false},
        {"unterminated_reference", "<a>&amp</a>", {"start a", "error: a reference without its ';' at byte 3"}, false},
        // The longest name a reference may have, and one byte more: refused however the bytes
        // arrive, where a 65-byte name used to pass when its ';' was already read.
        {"reference_64_bytes", "<a>&" + std::string(64, 'e') + ";</a>", {"start a", "entity " + std::string(64, 'e'), "end a"}, false},
        {"reference_65_bytes", "<a>&" + std::string(65, 'e') + ";</a>", {"start a", "error: a reference without its ';' at byte 3"}, false},
        {"whitespace_and_utf8", "\n<a>\n  <b>é€😀</b>\n</a>\n", {"start a", "text \n  ", "start b", "text é€😀", "end b", "text \n", "end a"}},
    };
}

class XmlEvents : public ::testing::TestWithParam<Doc> {};

TEST_P(XmlEvents, MatchTheTable) {
    EXPECT_EQ(events(XmlReader::over(GetParam().text)), GetParam().events);
}

// Tokens may be cut anywhere by the source, and neither the events nor the byte positions in the
// errors may change for it.
TEST_P(XmlEvents, DoNotDependOnHowTheSourceSplits) {
    const std::string& text = GetParam().text;
    const auto expected = GetParam().events;
    // Runs from 0 to the full size inclusive, so the first or the second part is empty at the two
    // ends.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        // Held by shared pointers because the source's captures are copied, and the reader itself
        // is moved into events(); the reading position has to stay one and the same.
        auto parts = std::make_shared<std::vector<std::string>>(std::vector<std::string>{text.substr(0, split), text.substr(split)});
        auto at = std::make_shared<std::size_t>(0);
        // A source fills the span and returns the number of bytes written, 0 meaning the end. The
        // 16-byte buffer is smaller than many of the tokens, so the reader has to refill and grow
        // it in mid-token.
        XmlReader reader(
            [parts, at](std::span<char> out) -> std::size_t {
                while (*at < parts->size() && (*parts)[*at].empty()) ++*at;
                // Reached after the loop above has passed over empty parts; returning 0 for one of
                // those would end the document early.
                if (*at == parts->size()) return 0;
                std::string& part = (*parts)[*at];
                const std::size_t n = std::min(out.size(), part.size());
                std::memcpy(out.data(), part.data(), n);
                // Drops what was handed out, so a part longer than the span is continued on the
                // next call.
                part.erase(0, n);
                return n;
            },
            16);
        EXPECT_EQ(events(std::move(reader)), expected) << "split at " << split;
    }
    // A byte at a time.
    auto rest = std::make_shared<std::string>(text);
    // The hardest case for the reader: each refill brings one byte, so each token of two bytes or
    // more is incomplete at first.
    XmlReader trickle(
        [rest](std::span<char> out) -> std::size_t {
            if (rest->empty() || out.empty()) return 0;
            out[0] = rest->front();
            rest->erase(0, 1);
            return 1;
        },
        16);
    EXPECT_EQ(events(std::move(trickle)), expected);
}

// Our events in expat's terms: empty elements as start and end, character data merged with
// the references resolved, attribute values unescaped.
std::vector<std::string> as_expat_would(std::string_view text) {
    std::vector<std::string> out;
    std::string chars;
    // Called before each start and end tag, so text, CDATA and references between two tags become
    // one line, even across a comment.
    auto flush = [&] {
        if (!chars.empty()) out.push_back("chars " + chars);
        chars.clear();
    };
    XmlReader reader = XmlReader::over(text);
    for (;;) {
        auto e = reader.next();
        if (!e) {
            out.push_back("error");
            return out;
        }
        if (*e == XmlEvent::end_document) break;
        if (*e == XmlEvent::text || *e == XmlEvent::cdata) {
            chars += reader.text();
        } else if (*e == XmlEvent::entity) {
            // A reference that can't be resolved becomes "?", which then shows up as a difference
            // from expat.
            chars += XmlReader::resolve_reference(reader.name()).value_or("?");
        } else if (*e == XmlEvent::end) {
            flush();
            out.push_back("end " + std::string(reader.name()));
        } else {
            flush();
            std::string line = "start " + std::string(reader.name());
            // expat delivers attribute values with references resolved and raw tabs and line
            // breaks turned into spaces; unescape() does the same to ours.
            for (const auto& a : reader.attributes()) line += " " + std::string(a.name) + "=" + XmlReader::unescape(a.value).value();
            out.push_back(line);
            if (*e == XmlEvent::empty) out.push_back("end " + std::string(reader.name()));
        }
    }
    flush();
    return out;
}

// What the expat callbacks share, handed to them through the parser's user data pointer.
struct ExpatRun {
    std::vector<std::string> out;
    // expat may deliver one run of text in several calls, so it is collected here until the next
    // tag.
    std::string chars;
    void flush() {
        if (!chars.empty()) out.push_back("chars " + chars);
        chars.clear();
    }
};

std::vector<std::string> expat_events(std::string_view text) {
    ExpatRun run;
    // The plain parser, without namespace processing, keeps names such as "m:a" as written, which
    // is also how our reader's name() gives them.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &run);
    // The handlers are lambdas without captures, as they must convert to C function pointers;
    // their state comes in through data.
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto* r = static_cast<ExpatRun*>(data);
            r->flush();
            std::string line = std::string("start ") + name;
            // attrs alternates names and values and ends with a null pointer.
            for (int i = 0; attrs[i]; i += 2) line += std::string(" ") + attrs[i] + "=" + attrs[i + 1];
            r->out.push_back(line);
        },
        [](void* data, const XML_Char* name) {
            auto* r = static_cast<ExpatRun*>(data);
            r->flush();
            r->out.push_back(std::string("end ") + name);
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        // The text is not null-terminated, so the length has to be used.
        static_cast<ExpatRun*>(data)->chars.append(s, static_cast<std::size_t>(len));
    });
    // The final 1 marks this as the last piece of input, without which expat would not report a
    // document that stops short.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    run.flush();
    if (!ok) run.out.push_back("error");
    return run.out;
}

INSTANTIATE_TEST_SUITE_P(Docs, XmlEvents, ::testing::ValuesIn(docs()), [](const auto& info) { return info.param.name; });

TEST(XmlReader, AgreesWithExpatOnWellFormedDocuments) {
    std::vector<std::string> texts;
    for (const Doc& d : docs())
        if (d.well_formed) texts.push_back(d.text);
    // A small 3MF-like model with what the table lacks: a prefixed xml:lang, a numeric reference
    // among text, and a raw tab and line break inside an attribute.
    texts.push_back(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n <metadata name=\"Title\">A &amp; B "
        "&#x263A;</metadata>\n <resources><object id=\"1\" name=\"tab\there\nand &quot;there&quot;\" type=\"model\"><mesh>"
        "<vertices><vertex x=\"0\" y=\"1.5\" z=\"-2e-3\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\" "
        "paint_color=\"4\"/></triangles></mesh></object></resources>\n <build><item objectid=\"1\"/></build>\n</model>\n");
    for (const std::string& text : texts) {
        // Puts the document into the failure message, since the loop gives no other sign of which
        // one failed.
        SCOPED_TRACE(text);
        EXPECT_EQ(as_expat_would(text), expat_events(text));
    }
}

TEST(XmlReader, AttributesAndNames) {
    // The element is left open on purpose: a single event is read and the missing end tag is not
    // reached.
    XmlReader r = XmlReader::over("<p:mesh xmlns:p=\"u\" v=\"a&amp;b&#10;c\td\" v=\"later\">");
    ASSERT_EQ(r.next().value(), XmlEvent::start);
    EXPECT_EQ(r.local_name(), "mesh");
    EXPECT_EQ(r.prefix(), "p");
    // With a repeated attribute the lookup by name gives the last value, while attributes() lists
    // both.
    EXPECT_EQ(r.attribute("v"), "later");
    // Namespace declarations are listed as ordinary attributes, so "xmlns:p" comes first, with the
    // local name p.
    EXPECT_EQ(r.attributes()[0].local_name(), "p");
    // The line feed written as &#10; survives, whereas the raw tab becomes a space, as XML's
    // attribute normalisation asks.
    EXPECT_EQ(XmlReader::unescape(r.attributes()[1].value).value(), "a&b\nc d");
    EXPECT_EQ(XmlReader::unescape("&nope;").error(), "unknown entity &nope;");
    // Code point 0 and the surrogate 0xD800 are not XML characters, so they have no result; 128512
    // is U+1F600 and gives four UTF-8 bytes.
    EXPECT_EQ(XmlReader::resolve_reference("#0"), std::nullopt);
    EXPECT_EQ(XmlReader::resolve_reference("#xD800"), std::nullopt);
    EXPECT_EQ(XmlReader::resolve_reference("#128512"), "😀");
}

TEST(XmlReader, TokenCapHolds) {
    const std::string doc = "<a>" + std::string(1000, 'x') + "</a>";
    auto rest = std::make_shared<std::string>(doc);
    // The buffer starts at 64 bytes and may grow to 256. The run of 1000 letters is one token and
    // can't fit, and the error gives its start, byte 3, right after "<a>".
    XmlReader r(
        [rest](std::span<char> out) {
            const std::size_t n = std::min(out.size(), rest->size());
            std::memcpy(out.data(), rest->data(), n);
            rest->erase(0, n);
            return n;
        },
        64, 256);
    ASSERT_EQ(r.next().value(), XmlEvent::start);
    EXPECT_EQ(r.next().error(), "a single token is longer than 256 bytes at byte 3");
}

TEST(XmlReader, LargeDocumentStreamsThroughTheBuffer) {
    std::string doc = "<model><mesh><vertices>";
    // Over half a megabyte in all, so the 4096-byte buffer is refilled many times. Each x differs,
    // so stale or lost bytes after a refill would show.
    for (int i = 0; i < 20000; ++i) doc += "<vertex x=\"" + std::to_string(i) + ".5\" y=\"1\" z=\"2\"/>\n";
    doc += "</vertices></mesh></model>";
    XmlReader r = XmlReader::over(doc, 4096);
    std::size_t vertices = 0;
    // The loop also stops on an error, which the count at the end then reveals. The line breaks
    // between the vertices arrive as text events and are passed over.
    for (auto e = r.next(); e && *e != XmlEvent::end_document; e = r.next())
        if (*e == XmlEvent::empty) {
            ASSERT_EQ(r.name(), "vertex");
            ASSERT_EQ(r.attribute("x"), std::to_string(vertices) + ".5");
            ++vertices;
        }
    EXPECT_EQ(vertices, 20000u);
}

}  // namespace
}  // namespace tl::formats
