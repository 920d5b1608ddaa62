#pragma once
// A pre-flight walk over a ggml speech model file. whisper.cpp 1.9.1 throws
// or aborts on some broken files (a truncated one loads as an empty test
// model, an all-f32 one aborts in the CPU encoder, a bad tensor type hits an
// assertion), so files are checked before the library sees them.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.hpp"

namespace ostrel::audio {

// Ok when the header is sane, its file type is one the library maps to a
// weight type the CPU runs (others make it abort), and the file holds exactly
// the tensors the header calls for, each complete and of a known type.
Result<void> check_model_file(const std::filesystem::path& path);
// The same check of a model held in memory.
Result<void> check_model_bytes(std::span<const std::uint8_t> bytes);

}  // namespace ostrel::audio
