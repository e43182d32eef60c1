// The registry store's file, read afresh by every call so that two programs
// see each other's writes, and changed only inside the store's lock.
//
// A write takes an advisory lock (flock on user.reg.lock beside the file),
// reads the file, changes it and replaces it atomically (temporary file in
// the same directory, fsync, rename), all inside the lock: two programs
// writing at once lose nothing. The directory is created with mode 0700 and
// the file is written with mode 0600. Inside the lock, each change first
// removes the temporary files saves killed before their rename left behind
// (user.reg. and six letters or digits, unwritten for ten seconds).
//
// A file that cannot be read, does not parse or is larger than LargestStore
// reads as holding no keys at all and is never overwritten: a change fails
// with ERROR_BADDB (or ERROR_ACCESS_DENIED when the file cannot be read).
// Every failure leaves its text for registryLastError().
#pragma once

#include <functional>

#include "RegistryModel.h"
#include "RegistryText.h"
#include "WinTypes.h"

namespace platform::registry {

struct Loaded {
    LONG status = ERROR_SUCCESS;
    Keys keys;
};

// The store's keys with the values `keep` asks for. A missing file holds
// none; a file that cannot be read or is damaged holds none either, and
// the status says why.
Loaded load(Keep keep);

// What a change did to the keys.
enum class Change { None, Made, TooLarge };

// Runs `change` on the store's keys (all values read) inside the store's
// lock, and writes them back when it made a change. ERROR_CANTWRITE, with
// the file left as it was, when the change or the text it gives would be
// larger than LargestStore.
LONG modify(const std::function<Change(Keys&)>& change);

}  // namespace platform::registry
