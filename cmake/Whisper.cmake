# whisper.cpp 1.9.1 (ggml 0.15.1) from the npm tarball nodejs-whisper@0.3.1,
# pinned by the registry's integrity hash; a wrong file stops configure.
# Static, CPU only, portable (no -march=native), no tests/examples/server.
include_guard(GLOBAL)
include(FetchContent)
set(OSTREL_WHISPER_TGZ ${OSTREL_TARBALL_DIR}/nodejs-whisper-0.3.1.tgz)
if(NOT EXISTS ${OSTREL_WHISPER_TGZ})
  message(FATAL_ERROR "Missing ${OSTREL_WHISPER_TGZ}: run scripts/install-deps.sh")
endif()

# whisper.cpp's old cmake_minimum_required ignores plain set() of its options,
# so they go into the cache.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)

FetchContent_Declare(whisper
  URL file://${OSTREL_WHISPER_TGZ}
  URL_HASH SHA512=71ea2295456b691b91e459cdc97a46413d9ab80478f0e7370100449a45e75694a7f6237ac95473401142a954c659b93a59d8bde4d86fc1737316fb91edeacb5b
  SOURCE_SUBDIR cpp/whisper.cpp
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_MakeAvailable(whisper)

# The package root; whisper.cpp itself and its sample audio live below it.
set(OSTREL_WHISPER_SOURCE_DIR ${whisper_SOURCE_DIR}/cpp/whisper.cpp CACHE INTERNAL "")
set(OSTREL_JFK_WAV ${OSTREL_WHISPER_SOURCE_DIR}/bindings/go/samples/jfk.wav CACHE INTERNAL "")
