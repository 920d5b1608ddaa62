#pragma once
// The progress report printed about once a second while recording, in the
// form the application parses: size=256kB time=00:00:01.50 bitrate=1398.1kbits/s
#include <cstdint>
#include <string>

namespace ostrel::recorder {

// `bytes` written to the side files so far; `frames` recorded at `sample_rate`.
std::string progress_line(std::uint64_t bytes, std::uint64_t frames, unsigned sample_rate);

}  // namespace ostrel::recorder
