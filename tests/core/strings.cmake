# Checks every interface text of every language against its English text.
# The shared environment gives the test a private HOME and registry root.
player_test(core_strings_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/strings_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/core_test_environment.cpp
    LIBS player_core player_test_support)
