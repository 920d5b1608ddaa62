// sondrel: the recorder the application runs beside itself.
//   sondrel devices          one JSON line listing the microphones
//   sondrel RECORDING NAME   records system audio and microphone NAME into
//                            RECORDING.qma/{sys,mic}.m4a and RECORDING.temp/{sys,mic}.wav
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "recorder/recording.hpp"

namespace {

// A closed standard descriptor would be taken by the next file opened; park
// /dev/null there instead (a closed input reads as its end).
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors();
  // The reader of standard output may go away; writes then fail instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);

  if (argc == 2 && std::string(argv[1]) == "devices") return ostrel::recorder::list_devices(stdout, stderr);
  if (argc == 3 && argv[1][0] != '\0' && argv[2][0] != '\0')
    return ostrel::recorder::record(argv[1], argv[2], stdout, stderr);
  std::fputs("usage: sondrel devices | sondrel RECORDING DEVICE-NAME\n", stderr);
  return 2;
}
