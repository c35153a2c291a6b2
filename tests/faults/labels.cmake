# Runs after the discovered tests are added: gtest_discover_tests in CMake 3.25 splits a
# list of labels into separate properties, so the two labels are set here.
if(fault_tests_TESTS)
  set_tests_properties(${fault_tests_TESTS} PROPERTIES LABELS "integration;faults")
endif()
