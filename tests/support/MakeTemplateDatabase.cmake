# ctest fixture: makes the template database that the test processes copy,
# once per test run.  cmake -DSOURCE_DIR=<src> -DTARGET=<file> -P <this>
get_filename_component(folder ${TARGET} DIRECTORY)
get_filename_component(name ${TARGET} NAME)
string(RANDOM LENGTH 8 tag)
set(work ${folder}/.making-${tag})
file(REMOVE_RECURSE ${work})
execute_process(COMMAND bash ${SOURCE_DIR}/db/make_database.sh ${work} ${name}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "db/make_database.sh failed (${rc}):\n${out}")
endif()
# A rename over the old file: a test run that copies it meanwhile sees a whole file.
file(RENAME ${work}/${name} ${TARGET})
file(REMOVE_RECURSE ${work})
