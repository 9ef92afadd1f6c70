# Writes the build date ("Dec 02 2026") and time ("14:05:09") into OUTPUT.
# Run only when a source of the program has changed. The stamp is the local
# time of the build; when SOURCE_DATE_EPOCH is set (a reproducible build) it
# is that moment in UTC, which string(TIMESTAMP) takes from the variable.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(zone UTC)
else()
  set(zone "")
endif()
string(TIMESTAMP stamp_date "%b %d %Y" ${zone})
string(TIMESTAMP stamp_time "%H:%M:%S" ${zone})
file(WRITE "${OUTPUT}" "// Generated at build time; do not edit.\n#define HALVORNE_BUILD_DATE \"${stamp_date}\"\n#define HALVORNE_BUILD_TIME \"${stamp_time}\"\n")
