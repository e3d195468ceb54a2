# Fails when a shipped program holds a name that belongs to tests only: a hook named
# ...ForTesting, the test-support code, or a KIRUN_ environment switch other than the
# documented CPU pseudo-device settings.
#   cmake -DPLAYER=path -DUPDATER=path -P no_test_switches.cmake
foreach(_program ${PLAYER} ${UPDATER})
    if(NOT EXISTS ${_program})
        message(FATAL_ERROR "${_program} is missing")
    endif()
    file(STRINGS ${_program} _found REGEX "ForTesting|test_support|KIRUN_[A-Z_]+")
    set(_kept "")
    foreach(_line IN LISTS _found)
        string(REGEX REPLACE "KIRUN_CPU_PSEUDO_DEVICE[A-Z_]*" "" _rest "${_line}")
        if(_rest MATCHES "ForTesting|test_support|KIRUN_[A-Z_]+")
            list(APPEND _kept "${_line}")
        endif()
    endforeach()
    if(_kept)
        list(JOIN _kept "\n  " _shown)
        message(FATAL_ERROR "${_program} holds test-only names:\n  ${_shown}")
    endif()
endforeach()
