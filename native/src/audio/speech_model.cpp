/*
 * Wraps the speech library's model context and recognition states in owning handles, turning every
 * failure into an error value, whether the library throws or returns null. The context is held by
 * a shared_ptr that is freed with whisper_free, and each state keeps its own copy of that pointer.
 * The context therefore outlives every state made from it and is freed only when the last handle
 * goes.
 */
#include "audio/speech_model.hpp"

#include <exception>
#include <string>

#include <whisper.h>

#include "audio/model_check.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {

void RecognitionState::Free::operator()(whisper_state* s) const { whisper_free_state(s); }

Result<SpeechModel> SpeechModel::load(const std::filesystem::path& path) {
  namespace targets = logging::targets;
  // A file refused by the check is logged as a warning and never reaches the library.
  if (auto checked = check_model_file(path); !checked) {
    logging::warn(targets::kWhisperAdapter, "speech model file refused",
                  {{"path", path.string()}, {"reason", checked.error()}});
    return make_error(checked.error());
  }
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = true;
  params.flash_attn = false;  // the library's default is on; recognition runs with it off
  params.gpu_device = 0;
  whisper_context* raw = nullptr;
  try {
    raw = whisper_init_from_file_with_params_no_state(path.c_str(), params);  // states are made per run
  } catch (const std::exception& e) {
    logging::error(targets::kWhisperAdapter, "speech model load threw", {{"path", path.string()}, {"error", e.what()}});
    return make_error(e.what());
  } catch (...) {
    logging::error(targets::kWhisperAdapter, "speech model load threw", {{"path", path.string()}});
    return make_error("unknown exception");
  }
  // A null context without an exception is reported with the path but not logged.
  if (raw == nullptr) return make_error("the speech library could not load " + path.string());
  return SpeechModel(std::shared_ptr<whisper_context>(raw, whisper_free));
}

Result<RecognitionState> SpeechModel::create_state() const {
  whisper_state* raw = nullptr;
  try {
    // Every state made here shares this one context; unlike load, failures are returned without
    // logging.
    raw = whisper_init_state(ctx_.get());
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("unknown exception");
  }
  if (raw == nullptr) return make_error("the speech library could not create a recognition state");
  return RecognitionState(ctx_, raw);
}

}  // namespace ostrel::audio
