# The Linux desktop headers each backend needs, looked up one by one so that a machine without
# some of them still builds the addons: a backend whose headers are missing is left out (a start
# on it says what to install), and one message at the end names every missing package in a
# single apt-get line.
set(TESSORIN_PRETEND_MISSING "" CACHE STRING
  "Debian packages to treat as not installed, to check the build without them (a ;-list)")

# The headers of the shared XCB foundation (common/src/linux), with their Debian packages: it
# declares every XCB table, so both the x11 and the xinput2 backend need all of them.
set(TESSORIN_XCB_FOUNDATION_HEADERS
  xcb/xcb.h libxcb1-dev xcb/shm.h libxcb-shm0-dev xcb/randr.h libxcb-randr0-dev
  xcb/xfixes.h libxcb-xfixes0-dev xcb/composite.h libxcb-composite0-dev xcb/damage.h libxcb-damage0-dev
  xcb/xinput.h libxcb-xinput-dev xcb/xkb.h libxcb-xkb-dev)

# tessorin_desktop_headers(<var> <what> <header> <package> [<header> <package> ...])
# Sets <var> to ON when every header is found, else OFF, and <var>_MISSING to the packages of
# the missing ones (space-separated), in the caller's scope; <var>_DIRS holds where they were found.
# An empty <what> only asks: nothing is added to the message (for pieces that backends share).
function(tessorin_desktop_headers var what)
  set(pairs ${ARGN})
  set(missing)
  set(dirs)
  while(pairs)
    list(POP_FRONT pairs header package)
    string(MAKE_C_IDENTIFIER "TESSORIN_HEADER_${header}" header_var)
    find_path(${header_var} "${header}")
    if(NOT ${header_var} OR package IN_LIST TESSORIN_PRETEND_MISSING)
      list(APPEND missing ${package})
    else()
      list(APPEND dirs ${${header_var}})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES missing)
  if(missing)
    set(${var} OFF PARENT_SCOPE)
    if(NOT what STREQUAL "")
      set_property(GLOBAL APPEND PROPERTY TESSORIN_MISSING_PACKAGES ${missing})
      set_property(GLOBAL APPEND PROPERTY TESSORIN_LEFT_OUT "${what}")
    endif()
  else()
    set(${var} ON PARENT_SCOPE)
  endif()
  list(REMOVE_DUPLICATES dirs)
  set(${var}_DIRS "${dirs}" PARENT_SCOPE)
  list(JOIN missing " " missing_line)
  set(${var}_MISSING "${missing_line}" PARENT_SCOPE)
endfunction()

function(tessorin_report_missing_desktop_headers)
  get_property(missing GLOBAL PROPERTY TESSORIN_MISSING_PACKAGES)
  if(NOT missing)
    return()
  endif()
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing " " missing_line)
  get_property(left_out GLOBAL PROPERTY TESSORIN_LEFT_OUT)
  list(JOIN left_out ", " left_out_line)
  message(NOTICE "tessorin-native: building without ${left_out_line}: their headers are missing. "
    "To have them, run\n  sudo apt-get install ${missing_line}\nthen npm rebuild.")
endfunction()
