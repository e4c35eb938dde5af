// Test entry of the GoogleTest executables that need no Qt application.
#include "tests/support/RunAllTests.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return runAllTests();
}
