# Run at every build (cmake -P, OUT=<header>): writes the build date in the
# compiler's date form ("Nov  5 2014") as QX_BUILD_DATE into OUT, and touches
# OUT only when the text changes, so the one source that reads it is compiled
# again on the first build of each day and not on the others. Honours
# SOURCE_DATE_EPOCH as the compiler does.
string(TIMESTAMP stamp "%Y;%m;%d")
list(GET stamp 0 year)
list(GET stamp 1 month)
list(GET stamp 2 day)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month} - 1")
list(GET months ${index} month_name)
# The day is blank-padded, not zero-padded.
string(REGEX REPLACE "^0" " " day "${day}")

set(text "// Generated at build time; do not edit.\n#define QX_BUILD_DATE \"${month_name} ${day} ${year}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
else()
  set(previous "")
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
