#include <gtest/gtest.h>

#include <cstdlib>

// The unit tests never touch a display, however they are started.
int main(int argc, char **argv)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
