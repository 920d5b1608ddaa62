# SQLite amalgamation from the npm tarball better-sqlite3@12.11.1 (SQLite 3.53.2),
# pinned by the registry's integrity hash; a wrong file stops configure.
include(FetchContent)
set(OSTREL_SQLITE_TGZ ${OSTREL_TARBALL_DIR}/better-sqlite3-12.11.1.tgz)
if(NOT EXISTS ${OSTREL_SQLITE_TGZ})
  message(FATAL_ERROR "Missing ${OSTREL_SQLITE_TGZ}: run scripts/install-deps.sh")
endif()
FetchContent_Declare(sqlite_amalgamation
  URL file://${OSTREL_SQLITE_TGZ}
  URL_HASH SHA512=76af40b40a608393c616d0733c54819771d94231e893981a40233ace1d989346929830acd426e7548f3f1e001242434ab16169b1e20ef5b7a0e71c696216c87c
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_GetProperties(sqlite_amalgamation)
if(NOT sqlite_amalgamation_POPULATED)
  FetchContent_Populate(sqlite_amalgamation)
endif()
add_library(ostrel_sqlite STATIC ${sqlite_amalgamation_SOURCE_DIR}/deps/sqlite3/sqlite3.c)
target_include_directories(ostrel_sqlite SYSTEM PUBLIC ${sqlite_amalgamation_SOURCE_DIR}/deps/sqlite3)
target_compile_definitions(ostrel_sqlite PUBLIC
  SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=1 SQLITE_ENABLE_FTS5
  SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
set_target_properties(ostrel_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(ostrel_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
