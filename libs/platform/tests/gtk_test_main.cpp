// The main function of the window tests: GTK needs initialising on the test thread first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("no display for the window tests\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
