# Fails when a shipped program holds a name that belongs to tests only: a hook of the test
# programs (every class, struct and function the headers in tests/support/hooks declare: the
# files linked in place of the player's and the friends that reach inside its classes), a
# hook named ...ForTesting, the test-support code, or a KIRUN_ environment switch other than
# the documented CPU pseudo-device settings.
#   cmake -DPLAYER=path -DUPDATER=path -DHOOKS=folder -P no_test_switches.cmake

# The hooks' names, read from their declarations. A line is split at each ';' here, which
# leaves the start of every declaration where it is.
file(GLOB _headers ${HOOKS}/*.h)
set(_hooks "")
foreach(_header ${_headers})
    file(STRINGS ${_header} _lines)
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^[ \t]*//")
            continue()
        endif()
        if(_line MATCHES "^[ \t]*(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND _hooks ${CMAKE_MATCH_2})
        elseif(_line MATCHES
               "^[ \t]*((static|inline)[ \t]+)*[A-Za-z_][A-Za-z0-9_:<>]*[ \t*&]+([A-Za-z_][A-Za-z0-9_]*)\\(")
            list(APPEND _hooks ${CMAKE_MATCH_3})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES _hooks)
if(NOT _hooks)
    message(FATAL_ERROR "no hook names found in ${HOOKS}")
endif()
list(JOIN _hooks "|" _hookNames)
# A name whole: in a symbol it follows its length and is followed by the rest of the symbol.
set(_hookPattern "(^|[^A-Za-z_])(${_hookNames})($|[^a-z0-9_])")
set(_switchPattern "ForTesting|test_support|KIRUN_[A-Z_]+")

foreach(_program ${PLAYER} ${UPDATER})
    if(NOT EXISTS ${_program})
        message(FATAL_ERROR "${_program} is missing")
    endif()
    file(STRINGS ${_program} _found REGEX "${_switchPattern}|${_hookPattern}")
    set(_kept "")
    foreach(_line IN LISTS _found)
        string(REGEX REPLACE "KIRUN_CPU_PSEUDO_DEVICE[A-Z_]*" "" _rest "${_line}")
        if(_rest MATCHES "${_switchPattern}" OR _line MATCHES "${_hookPattern}")
            list(APPEND _kept "${_line}")
        endif()
    endforeach()
    if(_kept)
        list(JOIN _kept "\n  " _shown)
        message(FATAL_ERROR "${_program} holds test-only names:\n  ${_shown}")
    endif()
endforeach()
