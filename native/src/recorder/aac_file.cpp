/*
 * Encodes interleaved float samples to AAC with FFmpeg and muxes them into fragmented MP4. create
 * builds the muxer, the encoder and one reusable frame and packet, then opens the file and writes
 * the header. write splits samples into the frame's planes and encodes each full frame.
 * drain_packets hands every ready packet to the muxer and flushes. finish encodes the partial
 * frame, drains the encoder and writes the trailer. When create fails, the partly built object is
 * freed by its owning pointers.
 */
#include "recorder/aac_file.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>

namespace ostrel::recorder {

namespace {

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

void AacFile::FormatCloser::operator()(AVFormatContext* f) const {
  // pb is set only once avio_open succeeds, and finish nulls it, so the file is never closed
  // twice.
  if (f->pb) avio_closep(&f->pb);
  avformat_free_context(f);
}
void AacFile::CodecFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void AacFile::FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void AacFile::PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

AacFile::~AacFile() = default;

Error AacFile::fail(const char* what, int code) const {
  return make_error(std::string(what) + " " + path_ + ": " + av_text(code));
}

Result<std::unique_ptr<AacFile>> AacFile::create(const std::string& path, const AacSettings& settings) {
  // Plain new is used because the constructor is private to the class.
  std::unique_ptr<AacFile> file(new AacFile());
  file->path_ = path;
  file->channels_ = settings.channels;

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!encoder) return make_error("cannot create " + path + ": no AAC encoder");

  AVFormatContext* format = nullptr;
  int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str());
  // Allocation can fail without a negative code; that case is reported as ENOMEM.
  if (rc < 0 || !format) return file->fail("cannot create", rc < 0 ? rc : AVERROR(ENOMEM));
  file->format_.reset(format);

  file->codec_.reset(avcodec_alloc_context3(encoder));
  if (!file->codec_) return file->fail("cannot create", AVERROR(ENOMEM));
  AVCodecContext* codec = file->codec_.get();
  // The encoder takes planar float, which is why write splits the interleaved input into one plane
  // per channel.
  codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec->sample_rate = settings.sample_rate;
  av_channel_layout_default(&codec->ch_layout, settings.channels);
  codec->bit_rate = settings.bit_rate;
  // A time base of one sample makes every pts a sample count.
  codec->time_base = AVRational{1, settings.sample_rate};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The fast coder costs half the CPU of the default one at about the same
  // quality for speech at these rates: on a busy machine the writing thread
  // must keep up with the sound server, or the recording loses audio.
  AVDictionary* coder = nullptr;
  av_dict_set(&coder, "aac_coder", "fast", 0);
  rc = avcodec_open2(codec, encoder, &coder);
  // This frees whatever options the encoder did not consume.
  av_dict_free(&coder);
  if (rc < 0) return file->fail("cannot start the encoder for", rc);
  // A frame_size of 0 gets a fixed 1024 samples per frame instead.
  file->frame_size_ = codec->frame_size > 0 ? codec->frame_size : 1024;

  AVStream* stream = avformat_new_stream(format, nullptr);
  if (!stream) return file->fail("cannot create", AVERROR(ENOMEM));
  // The stream time base is only a request that the muxer may change in write_header, which is why
  // drain_packets rescales each packet.
  stream->time_base = codec->time_base;
  if ((rc = avcodec_parameters_from_context(stream->codecpar, codec)) < 0) return file->fail("cannot create", rc);

  file->frame_.reset(av_frame_alloc());
  file->packet_.reset(av_packet_alloc());
  if (!file->frame_ || !file->packet_) return file->fail("cannot create", AVERROR(ENOMEM));
  AVFrame* frame = file->frame_.get();
  frame->format = codec->sample_fmt;
  frame->sample_rate = codec->sample_rate;
  frame->nb_samples = file->frame_size_;
  if ((rc = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout)) < 0) return file->fail("cannot create", rc);
  if ((rc = av_frame_get_buffer(frame, 0)) < 0) return file->fail("cannot create", rc);

  if ((rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return file->fail("cannot create", rc);
  // An empty header up front, then self-contained fragments: no index at the
  // end is needed to read the file.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
  // frag_duration is in microseconds, so the default 500 ms becomes 500000.
  av_dict_set_int(&options, "frag_duration", static_cast<std::int64_t>(settings.fragment_ms) * 1000, 0);
  rc = avformat_write_header(format, &options);
  av_dict_free(&options);
  if (rc < 0) return file->fail("cannot write", rc);
  // The flush puts the header on disk before any audio, so the file is readable from the start.
  avio_flush(format->pb);
  if (format->pb->error < 0) return file->fail("cannot write", format->pb->error);
  return file;
}

std::uint64_t AacFile::bytes() const {
  // After finish, pb is null and the count is 0.
  if (!format_ || !format_->pb) return 0;
  const std::int64_t at = avio_tell(format_->pb);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

Result<void> AacFile::write(const float* samples, std::size_t frames) {
  if (finished_) return make_error("cannot write " + path_ + ": the file is finished");
  while (frames > 0) {
    // A fresh frame is made writable because the encoder may still hold a reference to the
    // previous buffer; if it does, a new buffer is allocated.
    if (filled_ == 0) {
      int rc = av_frame_make_writable(frame_.get());
      if (rc < 0) return fail("cannot encode", rc);
    }
    // For example, with frame_size 1024, 1000 frames filled and 100 given, take is 24. That
    // completes the frame, and the remaining 76 start the next one.
    const auto take = static_cast<int>(std::min<std::size_t>(frames, static_cast<std::size_t>(frame_size_ - filled_)));
    for (int c = 0; c < channels_; ++c) {
      auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]) + filled_;
      // Channel c of frame i sits at i*channels+c; in stereo, left samples are at even indices and
      // right at odd.
      for (int i = 0; i < take; ++i) plane[i] = samples[static_cast<std::size_t>(i * channels_ + c)];
    }
    samples += static_cast<std::size_t>(take * channels_);
    frames -= static_cast<std::size_t>(take);
    filled_ += take;
    if (filled_ == frame_size_) {
      if (auto r = encode_frame(false); !r) return r;
    }
  }
  return {};
}

Result<void> AacFile::encode_frame(bool final_frame) {
  AVFrame* frame = frame_.get();
  if (filled_ < frame_size_) {
    // If the encoder accepts a short last frame, the frame is shortened. Otherwise it is padded
    // with silence to a full frame.
    if (final_frame && (codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      frame->nb_samples = filled_;
    } else {
      for (int c = 0; c < channels_; ++c)
        std::fill_n(reinterpret_cast<float*>(frame->extended_data[c]) + filled_, frame_size_ - filled_, 0.0f);
    }
  }
  // Each pts is the count of samples sent before it: with 1024-sample frames, the third frame gets
  // 2048.
  frame->pts = next_pts_;
  next_pts_ += frame->nb_samples;
  filled_ = 0;
  int rc = avcodec_send_frame(codec_.get(), frame);
  if (rc < 0) return fail("cannot encode", rc);
  return drain_packets();
}

Result<void> AacFile::drain_packets() {
  AVStream* stream = format_->streams[0];
  for (;;) {
    int rc = avcodec_receive_packet(codec_.get(), packet_.get());
    // EAGAIN means the encoder needs more input. EOF comes only after finish's flush has emptied
    // it.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return fail("cannot encode", rc);
    av_packet_rescale_ts(packet_.get(), codec_->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    rc = av_write_frame(format_.get(), packet_.get());
    // Unreferencing lets the single packet be reused by the next receive.
    av_packet_unref(packet_.get());
    if (rc < 0) return fail("cannot write", rc);
  }
  // A fragment the muxer completed reaches the file now, not when the buffer fills.
  avio_flush(format_->pb);
  if (format_->pb->error < 0) return fail("cannot write", format_->pb->error);
  return {};
}

Result<void> AacFile::finish() {
  // finished_ is set before any work, so a failed finish is not retried and write refuses from
  // then on.
  if (finished_) return {};
  finished_ = true;
  if (filled_ > 0) {
    if (auto r = encode_frame(true); !r) return r;
  }
  // A null frame switches the encoder to draining, so the packets it held back come out in the
  // drain below.
  int rc = avcodec_send_frame(codec_.get(), nullptr);
  if (rc < 0) return fail("cannot encode", rc);
  if (auto r = drain_packets(); !r) return r;
  // The trailer writes the last fragment.
  if ((rc = av_write_trailer(format_.get())) < 0) return fail("cannot finish", rc);
  // avio_closep nulls pb, so bytes() returns 0 afterwards and FormatCloser skips the close.
  if ((rc = avio_closep(&format_->pb)) < 0) return fail("cannot finish", rc);
  return {};
}

}  // namespace ostrel::recorder
