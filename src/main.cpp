#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("Quillmere " QM_VERSION);
            return 0;
        }
    }
    std::fputs("Quillmere: the application window is not built yet; try --version\n", stderr);
    return 0;
}
