# The manual's SYNOPSIS, made from the command table of cert-util's main.cpp,
# the strings that its --help prints: each row starts with
#   {"NAME", "SYNOPSIS", ...
# where NAME is a command or a group's word and a command ("crl install").
# Options and "|" in bold, upper-case words in italics.
function(cert_util_man_synopsis main_source out_var)
  file(STRINGS ${main_source} rows REGEX "^    {\"[a-z -]+\", \"[^\"]*\",")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${main_source})
  set(text "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^    {\"([a-z -]+)\", \"([^\"]*)\",.*" "\\1" name "${row}")
    string(REGEX REPLACE "^    {\"([a-z -]+)\", \"([^\"]*)\",.*" "\\2" synopsis "${row}")
    string(REPLACE "-" "\\-" synopsis "${synopsis}")
    string(REGEX REPLACE "([A-Z][A-Z]*)" "\\\\fI\\1\\\\fR" synopsis "${synopsis}")
    string(REGEX REPLACE "(\\\\-\\\\-[a-z]+(\\\\-[a-z]+)*)" "\\\\fB\\1\\\\fR" synopsis "${synopsis}")
    string(APPEND text ".B cert\\-util ${name}\n")
    if(NOT synopsis STREQUAL "")
      string(APPEND text "${synopsis}\n")
    endif()
    string(APPEND text ".br\n")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
