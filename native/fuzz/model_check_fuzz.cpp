// Fuzzes the speech-model check with mutated headers of the generated test
// model: whatever the check accepts, the speech library must load (or refuse)
// without aborting. The input is laid over the model's opening bytes (magic,
// sizes, file type, filter sizes); input beyond those is laid over the first
// tensor's header (dimensions, name length, type, shape).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <whisper.h>

#include "audio/model_check.hpp"

namespace {

constexpr std::size_t kOpening = 56;  // magic, 11 sizes, mel count and FFT size

struct Base {
  std::vector<std::uint8_t> bytes;
  std::size_t first_tensor = 0;
};

Base& base() {
  static Base b;
  return b;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("OSTREL_FUZZ_MODEL");
  if (!path) path = OSTREL_FUZZ_MODEL;
  std::ifstream in(path, std::ios::binary);
  Base& b = base();
  b.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (b.bytes.size() < kOpening || !ostrel::audio::check_model_bytes(b.bytes)) std::abort();
  // Past the filters and the vocabulary lies the first tensor.
  const std::uint32_t mels = u32_at(b.bytes, 48), fft = u32_at(b.bytes, 52);
  std::size_t at = kOpening + std::size_t(mels) * fft * 4;
  const std::uint32_t words = u32_at(b.bytes, at);
  at += 4;
  for (std::uint32_t i = 0; i < words; ++i) at += 4 + u32_at(b.bytes, at);
  b.first_tensor = at;
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Base& b = base();
  std::vector<std::uint8_t> model = b.bytes;
  const std::size_t opening = size < kOpening ? size : kOpening;
  std::memcpy(model.data(), data, opening);
  const std::size_t rest = size - opening;
  if (rest > 0) {
    const std::size_t room = model.size() - b.first_tensor;
    std::memcpy(model.data() + b.first_tensor, data + opening, rest < room ? rest : room);
  }
  if (!ostrel::audio::check_model_bytes(model)) return 0;

  // Accepted: the library gets it the way the app loads a model.
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = true;
  params.flash_attn = false;
  whisper_context* ctx = nullptr;
  try {
    ctx = whisper_init_from_buffer_with_params_no_state(model.data(), model.size(), params);
  } catch (...) {
    return 0;  // the app catches these too
  }
  if (!ctx) return 0;
  // And recognises a second of silence with it, as a transcription would.
  try {
    if (whisper_state* state = whisper_init_state(ctx)) {
      static const std::vector<float> silence(16000, 0.0f);
      whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
      p.n_threads = 1;
      p.language = "en";
      p.print_progress = false;
      p.print_realtime = false;
      p.print_timestamps = false;
      p.print_special = false;
      whisper_full_with_state(ctx, state, p, silence.data(), static_cast<int>(silence.size()));
      whisper_free_state(state);
    }
  } catch (...) {
  }
  whisper_free(ctx);
  return 0;
}
