#pragma once
// WebKit reads a message's answer only in a script context of its own: the
// kind the page's messages arrive in, which WebKit lets go of on its own
// terms (often with the message, at the latest after 10 s without one). Values built in any other context break its
// script engine (it crashed when that context was later torn down), and a
// context held across the main loop becomes its own last owner once WebKit
// lets go (that crashed too, after a long pick in the file chooser). So the
// shell only knows it, weakly: main thread only.
#include <jsc/jsc.h>

#include "platform/gobject.hpp"

namespace ostrel::shell {

class SharedScriptContext {
 public:
  SharedScriptContext() { g_weak_ref_init(&context_, nullptr); }
  ~SharedScriptContext() { g_weak_ref_clear(&context_); }
  SharedScriptContext(const SharedScriptContext&) = delete;
  SharedScriptContext& operator=(const SharedScriptContext&) = delete;

  // The context a message (or a value from the view) arrived in.
  void saw(JSCContext* context) { g_weak_ref_set(&context_, context); }

  // The context while WebKit still has it; null once dropped. Hold the
  // result only for the call at hand.
  platform::GObjectPtr<JSCContext> get() { return platform::GObjectPtr<JSCContext>(static_cast<JSCContext*>(g_weak_ref_get(&context_))); }

 private:
  GWeakRef context_;
};

}  // namespace ostrel::shell
