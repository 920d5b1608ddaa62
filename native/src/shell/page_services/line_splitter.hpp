#pragma once
// Cuts a byte stream into pieces that each end at LF or CR (the terminator
// stays in the piece); what is left at the end of the stream is the last piece.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::shell {

class LineSplitter {
 public:
  std::vector<std::string> feed(std::string_view bytes) {
    std::vector<std::string> pieces;
    for (char c : bytes) {
      pending_.push_back(c);
      if (c == '\n' || c == '\r') pieces.push_back(std::exchange(pending_, {}));
    }
    return pieces;
  }
  // The unterminated rest, empty when there is none.
  std::string finish() { return std::exchange(pending_, {}); }

 private:
  std::string pending_;
};

}  // namespace ostrel::shell
