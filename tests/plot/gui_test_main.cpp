#include <gtest/gtest.h>

#include <QApplication>

// Widgets need an application object; listing the tests (discovery at build time, with no
// display) must not make one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
