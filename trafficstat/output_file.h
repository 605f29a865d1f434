// --output FILE: the figures go to a new file beside FILE, which is renamed
// over FILE once it is whole, as node_exporter's textfile collector and a
// web server want: a reader finds the old file or the new one, never a part
// of one, and a run that fails leaves the old file as it was and no new one.
#pragma once

#include <string>

#include "platform/buffer_sizes.h"
#include "text_output.h"

namespace traffic::stat {

class OutputFile final : public TextOutput {
 public:
  // Makes the new file, mode 0600 until it is put in place, in FILE's
  // directory; FILE, when it exists, must be a regular file (a symbolic
  // link is not followed but refused). Ends the run with exit code 1
  // otherwise. `path` names the file in messages and must outlive this.
  explicit OutputFile(const std::string& path);
  // A file not put in place is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes what is buffered, makes the file 0644 (whatever the umask: the
  // collector and the web server read it as their own users), flushes it to
  // the disk and renames it over FILE. A failure ends the run with exit
  // code 1.
  void PutInPlace();

 protected:
  int Send(std::string_view bytes) override;

 private:
  [[noreturn]] void Fail(std::string_view what, int error);
  void Remove();

  const std::string& path_;
  std::string name_;       // FILE's last component
  std::string temporary_;  // the new file's name, empty once renamed
  int directory_ = -1;
  int fd_ = -1;
  char storage_[kOutputBufferBytes];
};

}  // namespace traffic::stat
