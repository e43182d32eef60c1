// A test's steps run as a user without privileges: the superuser writes
// read-only files and enters private directories regardless, as the system
// lets it, so what a file's permissions stop shows only for somebody else.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fixtures {

// The user and the group such steps run as: "nobody".
inline constexpr uid_t Nobody = 65534;

// Hands `tree` and all below it to `uid` and `gid`, and lets others through
// the directories above it. False when it cannot (as anyone but the
// superuser).
bool handTo(const std::string& tree, uid_t uid, gid_t gid);
// The same for Nobody.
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

// A user of the system made for one test, with a password of its own and no
// shell, removed again with the object whatever the test's outcome; one left
// behind by a test that was killed is removed when the next one is made.
// Only the superuser can make one.
class TestUser {
  public:
    // Makes the user, whose home is `home` (the caller's to make and remove),
    // and gives it a fresh password. ok() tells whether it worked, why()
    // what went wrong.
    explicit TestUser(const std::string& home);
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool ok() const { return uid_ != 0; }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Runs a tool of the system on the user's account (chage, usermod...):
    // `command` then the user's name. False, with why() saying so, when it
    // fails.
    bool change(std::vector<std::string> command);

  private:
    std::string name_;
    std::string password_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string why_;
};

}  // namespace fixtures
