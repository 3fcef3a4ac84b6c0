// The telnet layer's key filter over any bytes a client sends: the keys and
// the answers come out the same however the bytes are split between reads;
// every answer is a whole negotiation (IAC WILL/WONT/DO/DONT option) or the
// request for the terminal type; and bytes with no IAC among them come out
// as keys, CR NUL and CR LF as one CR.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "nodehost/caller/telnet.h"

namespace {

struct Heard {
  std::string keys;
  std::string answers;
};

Heard hear(std::string_view bytes, size_t split) {
  std::ostringstream raw;
  nodehost::TelnetSession session(raw, true);
  raw.str("");
  Heard heard;
  heard.keys = session.keys_of(bytes.substr(0, split));
  heard.keys += session.keys_of(bytes.substr(split));
  heard.answers = raw.str();
  return heard;
}

bool whole_answers(std::string_view answers) {
  constexpr std::string_view kTerminalTypeSend = "\xff\xfa\x18\x01\xff\xf0";
  while (!answers.empty()) {
    if (answers.starts_with(kTerminalTypeSend)) {
      answers.remove_prefix(kTerminalTypeSend.size());
      continue;
    }
    const auto command = static_cast<unsigned char>(answers.size() >= 3 ? answers[1] : 0);
    if (answers[0] != '\xff' || command < 251) return false;
    answers.remove_prefix(3);
  }
  return true;
}

std::string without_line_end_halves(std::string_view bytes) {
  std::string keys;
  char last = 0;
  for (const char byte : bytes) {
    if (!(last == '\r' && (byte == '\0' || byte == '\n'))) keys += byte;
    last = byte;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Heard whole = hear(bytes, bytes.size());
  const Heard split = hear(bytes, size == 0 ? 0 : data[0] % size);
  if (split.keys != whole.keys || split.answers != whole.answers) std::abort();
  if (!whole_answers(whole.answers)) std::abort();
  if (bytes.find('\xff') == std::string_view::npos &&
      whole.keys != without_line_end_halves(bytes)) {
    std::abort();
  }
  return 0;
}
