// A test's steps run as a user without privileges: the superuser writes
// read-only files and enters private directories regardless, as the system
// lets it, so what a file's permissions stop shows only for somebody else.
#pragma once

#include <sys/types.h>

#include <string>

namespace fixtures {

class AsUnprivilegedUser {
  public:
    // As the superuser: hands `tree` and all below it to the user and group
    // "nobody" and takes on their ids (the effective ones, so the destructor
    // can take the superuser's back). As anyone else: nothing.
    explicit AsUnprivilegedUser(const std::string& tree);
    // The superuser's ids again; the tree stays nobody's.
    ~AsUnprivilegedUser();
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

    // Whether what follows runs without privileges.
    bool ok() const;

  private:
    static constexpr uid_t Nobody = 65534;
    bool switched_ = false;
};

}  // namespace fixtures
