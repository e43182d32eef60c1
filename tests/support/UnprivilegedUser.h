// A test's steps run as a user without privileges: the superuser writes
// read-only files and enters private directories regardless, as the system
// lets it, so what a file's permissions stop shows only for somebody else.
#pragma once

#include <sys/types.h>

#include <string>

namespace fixtures {

// The user and the group such steps run as: "nobody".
inline constexpr uid_t Nobody = 65534;

// Hands `tree` and all below it to Nobody, and lets Nobody through the
// directories above it. False when it cannot (as anyone but the superuser).
bool handToNobody(const std::string& tree);

class AsUnprivilegedUser {
  public:
    // As the superuser: hands `tree` to Nobody and takes on Nobody's ids
    // (the effective ones, so the destructor can take the superuser's
    // back). As anyone else: nothing.
    explicit AsUnprivilegedUser(const std::string& tree);
    // The superuser's ids again; the tree stays Nobody's.
    ~AsUnprivilegedUser();
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

    // Whether what follows runs without privileges.
    bool ok() const;

  private:
    bool switched_ = false;
};

}  // namespace fixtures
