// quillmere-bambu-fixture OUT [--spec FILE]: writes a fixture Bambu Studio installation into
// OUT, with the knobs of the JSON object in FILE (see fixture.hpp), and prints the program path.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tl-formats/bambu-fixture/fixture.hpp"

int main(int argc, char** argv) {
    namespace fixture = tl::formats::bambu::fixture;
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--spec") == 0)) {
        std::fputs("usage: quillmere-bambu-fixture OUT [--spec FILE]\n", stderr);
        return 2;
    }
    fixture::Spec spec;
    if (argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "Can't read %s.\n", argv[3]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        auto read = fixture::spec_from_json(text.str());
        if (!read) {
            std::fprintf(stderr, "%s\n", read.error().c_str());
            return 1;
        }
        spec = *read;
    }
    auto written = fixture::write_installation(argv[1], spec);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    std::printf("%s\n", written->program.c_str());
    return 0;
}
