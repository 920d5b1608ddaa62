#pragma once
// Owned handles of the speech library: a model context loaded from a file
// and a recognition state made from it. The state keeps its context alive.
#include <filesystem>
#include <memory>

#include "base/result.hpp"

struct whisper_context;
struct whisper_state;

namespace ostrel::audio {

class RecognitionState;

class SpeechModel {
 public:
  // Checks the file, then loads it with the library's default context
  // parameters (GPU use on, flash attention off, device 0). Any failure,
  // including an exception from the library, is an error value.
  static Result<SpeechModel> load(const std::filesystem::path& path);

  // A fresh recognition state; the library's failure or exception is the error.
  Result<RecognitionState> create_state() const;

  whisper_context* get() const { return ctx_.get(); }

 private:
  explicit SpeechModel(std::shared_ptr<whisper_context> ctx) : ctx_(std::move(ctx)) {}
  std::shared_ptr<whisper_context> ctx_;
};

class RecognitionState {
 public:
  whisper_context* context() const { return ctx_.get(); }
  whisper_state* get() const { return state_.get(); }

 private:
  friend class SpeechModel;
  struct Free {
    void operator()(whisper_state* s) const;
  };
  RecognitionState(std::shared_ptr<whisper_context> ctx, whisper_state* state) : ctx_(std::move(ctx)), state_(state) {}
  std::shared_ptr<whisper_context> ctx_;
  std::unique_ptr<whisper_state, Free> state_;
};

}  // namespace ostrel::audio
