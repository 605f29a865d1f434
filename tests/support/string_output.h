// An output that collects everything in memory, for tests.
#pragma once

#include <string>
#include <string_view>

#include "text_output.h"

namespace traffic {

class StringOutput final : public TextOutput {
 public:
  StringOutput() : TextOutput(storage_, sizeof storage_, "StringOutput") {}

  // The text written so far, flushed or not.
  [[nodiscard]] std::string Text() const { return sent_ + std::string(Buffered()); }

 protected:
  int Send(std::string_view bytes) override {
    sent_.append(bytes);
    return 0;
  }

 private:
  std::string sent_;
  char storage_[kOutputBufferBytes];
};

}  // namespace traffic
