/*
 * Runs the capture worker loop. The speech model and one recognition state are made once; then
 * each turn takes at most one command from the shared receiver and hands it to a Worker, which
 * owns the transcriber, the stream and the spare-chunk keeper. When no command is waiting and the
 * last command was TranscribeLoop, the turn runs an incremental pass instead; otherwise the next
 * turn blocks up to WORKER_IDLE_SLEEP_MS for a command. The receiver's lock is held for the whole
 * turn, including any pass or command, and a disconnection drops the stream before returning.
 */
#include "audio/transcriber_worker.hpp"

#include <iostream>
#include <optional>
#include <utility>

#include "audio/transcriber.hpp"
#include "logging/targets.hpp"
#include "logging/tracing.hpp"

namespace ostrel::audio {
namespace {

using logging::targets::kRoot;

void log_failure(const char* text, const std::string& cause) { logging::error(kRoot, text, {{"error", cause}}); }

class Worker {
 public:
  Worker(Transcriber transcriber, RecognitionState state, SharedEventSender event_tx, std::shared_ptr<AudioHost> host)
      : transcriber_(std::move(transcriber)),
        state_(std::move(state)),
        event_tx_(std::move(event_tx)),
        host_(std::move(host)),
        config_{"default", transcriber_.model_path()} {}

  // False when the pass failed.
  bool live_transcription(EventType type) {
    auto lines = transcriber_.transcribe(state_);
    if (!lines) {
      logging::error(kRoot, lines.error());
      return false;
    }
    ResponseEvent event;
    event.transcription = std::move(lines.value());
    event.event_type = type;
    std::cout << "Got transcriptions " << debug_text(event) << '\n' << std::flush;
    (void)event_tx_.send(std::move(event));  // a gone receiver drops it
    return true;
  }

  void execute(StreamCommand command) {
    switch (command) {
      case StreamCommand::CreateStream:
        // Create and Play build a stream only when none exists; a failed build leaves stream_
        // empty, so Play then does nothing.
        if (!stream_) create_stream();
        break;
      case StreamCommand::Play:
        if (!stream_) create_stream();
        if (stream_) {
          if (auto r = stream_->play(); !r) log_failure("Failed to play stream", r.error());
        }
        break;
      case StreamCommand::Pause:
        if (stream_) {
          if (auto r = stream_->pause(); !r) log_failure("Failed to pause stream", r.error());
        }
        break;
      // With no stream, Clear does nothing and the buffer is left as it is. With one, the stream
      // is paused and then destroyed before its spare keeper, and only then is the buffer emptied.
      case StreamCommand::Clear:
        if (stream_) {
          if (auto r = stream_->pause(); !r) log_failure("Failed to pause stream", r.error());
          stream_.reset();
          spares_.reset();
          transcriber_.clear_data();
        }
        break;
      case StreamCommand::Transcribe:
        // Since `last` then becomes Transcribe, any incremental looping stops after this final
        // pass.
        live_transcription(EventType::FinalTranscription);
        break;
      case StreamCommand::TranscribeLoop:
        live_transcription(EventType::IncrementalTranscription);
        break;
    }
  }

  void drop_stream() {
    // The stream goes first, so its callback is gone before the keeper it signals is destroyed.
    stream_.reset();
    spares_.reset();
  }

 private:
  void create_stream() {
    auto stream = transcriber_.create_stream(*host_, config_, event_tx_);
    if (!stream) {
      log_failure("Could not create stream", stream.error());
      return;
    }
    // The stream's callback takes fresh chunks ready-made from here.
    if (!spares_) spares_ = std::make_unique<SpareChunkKeeper>(transcriber_.buffer());
    stream_ = std::move(stream.value());
  }

  Transcriber transcriber_;
  RecognitionState state_;
  SharedEventSender event_tx_;
  std::shared_ptr<AudioHost> host_;
  AudioConfig config_;
  // Declared before stream_, so when the worker is destroyed the stream is destroyed first.
  std::unique_ptr<SpareChunkKeeper> spares_;  // outlives the stream: its callback signals it
  std::unique_ptr<InputStream> stream_;
};

}  // namespace

void transcriber_worker(std::string model_path, std::string capture_path, SharedEventSender event_tx,
                        std::shared_ptr<LockedCommandReceiver> commands, std::shared_ptr<AudioHost> host) {
  logging::info(kRoot, "Setting up transcriber...");
  Transcriber transcriber(std::move(model_path), std::move(capture_path));
  auto model = Transcriber::load_whisper(transcriber.model_path());
  if (!model) {
    log_failure("failed to load model", model.error());
    return;
  }
  auto state = model->create_state();
  if (!state) {
    log_failure("failed to create state", state.error());
    return;
  }
  Worker worker(std::move(transcriber), std::move(state.value()), std::move(event_tx), std::move(host));

  // Updated only by received commands, so TranscribeLoop keeps its effect until another command
  // arrives.
  std::optional<StreamCommand> last;
  bool idle = false;
  while (true) {
    std::lock_guard lock(commands->lock);
    // The idle pause ends early when a command arrives, so a command waits
    // for the current pass at most, never for a whole idle sleep.
    auto [status, command] = idle ? commands->rx.recv_for(WORKER_IDLE_SLEEP_MS) : commands->rx.try_recv();
    idle = false;
    if (status == TryRecv::Disconnected) {
      logging::error(kRoot, "Disconnected! breaking");
      // Drops the stream while the worker is still whole; everything else goes when the worker
      // leaves scope.
      worker.drop_stream();
      return;
    }
    if (status == TryRecv::Empty) {
      // Example: after TranscribeLoop, with an empty queue and a successful pass, idle stays false
      // and the next turn polls at once. After Pause, idle becomes true and the next turn waits up
      // to 200 ms.
      const bool looping = last == StreamCommand::TranscribeLoop;
      // A failing pass in loop mode waits like an idle turn instead of spinning.
      idle = !looping || !worker.live_transcription(EventType::IncrementalTranscription);
      continue;
    }
    worker.execute(*command);
    last = *command;
  }
}

}  // namespace ostrel::audio
