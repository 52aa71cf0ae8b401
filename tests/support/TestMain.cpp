#include <gtest/gtest.h>

#include <clocale>

// Takes the locale from the environment, as a Qt application does, so that runs under a
// comma locale show any dependence on it.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
