#!/usr/bin/env bash
# Speech-recognition figures: transcribe vs whisper-cli (11 s and 10 min, same
# model and parameters), decode of a 10 min MP3 vs the ffmpeg line doing the
# same work (first channel, linear resampling, the same filters), peak memory.
# whisper-cli is built from the same tarball in its own build directory, so
# the normal build never compiles the examples.
#   bench/audio/run.sh [build-dir]      (default: build-audio)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-audio}" && pwd)
cmake --build "$build" --target audio_bench >/dev/null

src="$build/_deps/whisper-src/cpp/whisper.cpp"
cli_build="$build/whisper-cli-bench"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
if [ ! -x "$cli_build/bin/whisper-cli" ]; then
  cmake -S "$src" -B "$cli_build" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
    -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF \
    -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF >/dev/null
  cmake --build "$cli_build" --target whisper-cli >/dev/null
fi
cli="$cli_build/bin/whisper-cli"

work="$build/bench-audio"
res="$work/resources"
mkdir -p "$res/resources/models"
# No real weights can be had here: the synthetic model runs the real loader,
# mel, encoder and decoder (see tools/make_test_whisper_model.py).
python3 "$root/tools/make_test_whisper_model.py" "$res/resources/models/ggml-base.en.bin" \
  --end 10.5 " And" " so" " my" " fellow" " Americans"
jfk="$src/bindings/go/samples/jfk.wav"
cp "$jfk" "$work/jfk.wav"
if [ ! -f "$work/jfk_10min.wav" ]; then
  ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i "$jfk" -t 600 -c:a pcm_s16le "$work/jfk_10min.wav"
fi
if [ ! -f "$work/jfk_10min.mp3" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$work/jfk_10min.wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 128k \
    "$work/jfk_10min.mp3"
fi

bench="$build/bench/audio/audio_bench"
echo "threads: 4 per recognition; $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" transcribe "$res" "$work/jfk.wav" "$cli" 9
"$bench" transcribe "$res" "$work/jfk_10min.wav" "$cli" 5
"$bench" decode "$work/jfk_10min.mp3" 5
