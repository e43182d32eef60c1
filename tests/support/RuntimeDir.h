// A runtime directory of the test program's own.
#pragma once

#include <string>

namespace fixtures {

// Where the environment names no XDG_RUNTIME_DIR, as in a CI job or a
// shell without a login session, Qt makes runtime-USER in the temporary
// directory and leaves it there. This names a fresh folder (mode 0700) for
// the process and its children instead, and removes it when it goes; with
// one named already it does nothing.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

  private:
    std::string made_;
};

}  // namespace fixtures
