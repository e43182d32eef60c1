/*
 * Lets a test started as the superuser meet the limits of an ordinary user, in two ways.
 * AsUnprivilegedUser gives a tree to Nobody and switches this process's effective ids until it is
 * destroyed. TestUser makes a real account with the system's tools, each started through run(),
 * and removes it in its destructor. Account names carry the pid of their process, which is how a
 * later TestUser finds those whose process has gone.
 */
#include "UnprivilegedUser.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace fixtures {
namespace {

// The names of the users tests make: the prefix, the pid of the test
// process, "x" and a count.
constexpr char UserPrefix[] = "kovat";

// posix_spawn does not search PATH, so the tool's full path is found here; a name found nowhere is
// returned bare.
std::string tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

// Runs `command` with `input` on its standard input; its exit status (-1
// when it cannot be run), and what it said on its standard output and error
// in `said`, up to a few kilobytes.
int run(std::vector<std::string> command, const std::string& input, std::string& said) {
    command[0] = tool(command[0]);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps the pipes' own descriptors out of the child, which gets just the copies
    // made by dup2. Otherwise it would hold the write end of its own input and never see that
    // input end.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While this copy stayed open, the read loop below would never reach end of file.
    close(out[1]);
    // All input is written before any output is read, so it has to be short, like the single line
    // for chpasswd.
    if (failed == 0 && !input.empty()) {
        // A tool that ends unread must not end the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        (void)!write(in[1], input.data(), input.size());
    }
    close(in[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Past the limit the output is still read but dropped, so that a talkative tool does not
        // block on a full pipe.
        if (said.size() < 8192) said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (failed != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void removeUser(const std::string& name) {
    std::string said;
    run({"userdel", "--force", "--remove", name}, "", said);
    // The user's own group, where userdel leaves it.
    run({"groupdel", name}, "", said);
    // The account's absence decides, not the exit statuses: groupdel fails whenever userdel has
    // already removed the group.
    if (getpwnam(name.c_str()) != nullptr) {
        std::fprintf(stderr, "cannot remove the test user %s: %s\n", name.c_str(), said.c_str());
    }
}

// Users of test processes that have gone, killed before they could remove
// them.
void removeLeftUsers() {
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        const std::string name = line.substr(0, line.find(':'));
        if (name.rfind(UserPrefix, 0) != 0) continue;
        // sizeof counts the NUL, hence the 1. For "kovat1234x2" the rest is "1234x2", x is 4 and
        // the pid 1234.
        const std::string rest = name.substr(sizeof UserPrefix - 1);
        const auto x = rest.find('x');
        if (x == 0 || x == std::string::npos ||
            rest.substr(0, x).find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(rest.substr(0, x)));
        // Signal 0 only asks whether the process exists; users of test processes still running are
        // kept.
        if (kill(pid, 0) != 0 && errno == ESRCH) removeUser(name);
    }
}

std::string freshPassword() {
    constexpr char Letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char bytes[16] = {};
    std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), 16);
    // This start gives every password an upper-case letter, a lower-case letter and a digit.
    std::string password = "Kv7";
    for (unsigned char byte : bytes) password += Letters[byte % (sizeof Letters - 1)];
    return password;
}

}  // namespace

bool handToNobody(const std::string& tree) { return handTo(tree, Nobody, Nobody); }

bool handTo(const std::string& tree, uid_t uid, gid_t gid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree, error)) {
        // lchown changes a symbolic link itself, not the file it points to.
        if (lchown(entry.path().c_str(), uid, gid) != 0) return false;
    }
    if (error || lchown(tree.c_str(), uid, gid) != 0) return false;
    const std::filesystem::path top(tree);
    // For /tmp/a/b this visits /tmp/a and /tmp, adding only the right to pass through, not to
    // list.
    for (auto dir = top.parent_path(); dir != dir.root_path(); dir = dir.parent_path()) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0) return false;
        if ((st.st_mode & S_IXOTH) == 0 && chmod(dir.c_str(), st.st_mode | S_IXOTH) != 0) {
            return false;
        }
    }
    return true;
}

AsUnprivilegedUser::AsUnprivilegedUser(const std::string& tree) {
    if (geteuid() != 0 || !handToNobody(tree)) return;
    // The group goes first, because Nobody may no longer change it.
    switched_ = setegid(Nobody) == 0 && seteuid(Nobody) == 0;
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
    if (!switched_) return;
    // A test that cannot become root again would run the rest unprivileged.
    if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    // Changing the user clears it; the sanitizers want /proc/self back.
    prctl(PR_SET_DUMPABLE, 1);
}

// False only for a superuser whose switch failed.
bool AsUnprivilegedUser::ok() const { return switched_ || geteuid() != 0; }

TestUser::TestUser(const std::string& home) {
    if (geteuid() != 0) {
        why_ = "only the superuser can make users";
        return;
    }
    removeLeftUsers();
    static std::atomic<int> made{0};
    const std::string name = UserPrefix + std::to_string(getpid()) + "x" + std::to_string(++made);
    std::string said;
    if (run({"useradd", "--no-create-home", "--home-dir", home, "--shell", "/usr/sbin/nologin",
             "--user-group", name},
            "", said) != 0) {
        why_ = "useradd: " + said;
        return;
    }
    // Set as soon as the account exists, so the destructor removes it even if a later step fails.
    name_ = name;
    const passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) {
        why_ = "useradd made no " + name;
        return;
    }
    // The entry lies in storage that later lookups may overwrite, so the ids are copied out.
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    password_ = freshPassword();
    // Passed on standard input, the password does not show among the process's arguments.
    if (run({"chpasswd"}, name + ":" + password_ + "\n", said) != 0) {
        why_ = "chpasswd: " + said;
        return;
    }
    // Set last, so ok() holds only once the password is in place.
    uid_ = uid;
    gid_ = gid;
}

TestUser::~TestUser() {
    if (!name_.empty()) removeUser(name_);
}

// The command needs at least one word, the tool's name, which also begins why() on failure.
bool TestUser::change(std::vector<std::string> command) {
    command.push_back(name_);
    std::string said;
    if (run(command, "", said) == 0) return true;
    why_ = command[0] + ": " + said;
    return false;
}

}  // namespace fixtures
