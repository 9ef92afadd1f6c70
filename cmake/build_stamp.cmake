# Writes the build date ("Dec 02 2026") and time ("14:05:09") into OUTPUT,
# touching the file only when the text changes. string(TIMESTAMP) honours
# SOURCE_DATE_EPOCH, so a reproducible build gets a reproducible stamp.
string(TIMESTAMP stamp_date "%b %d %Y" UTC)
string(TIMESTAMP stamp_time "%H:%M:%S" UTC)
set(text "// Generated at build time; do not edit.\n#define HALVORNE_BUILD_DATE \"${stamp_date}\"\n#define HALVORNE_BUILD_TIME \"${stamp_time}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
