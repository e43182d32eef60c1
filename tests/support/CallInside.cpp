#include "CallInside.h"

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace fixtures {

#if defined(__x86_64__)
namespace {

bool isSystemCall(pid_t pid, unsigned long long at) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
    return errno == 0 && (word & 0xffff) == 0x050f;
}

// Where a system call instruction is that the stopped process can make
// one with: the one it is blocked in (just behind where it stopped), or,
// when a call it was in is being restarted, the one it is about to make
// again. Code it is running elsewhere is stepped through until it gets
// to one; nullopt when it does not soon.
std::optional<unsigned long long> systemCallOf(pid_t pid, user_regs_struct& regs) {
    for (int step = 0; step < 100000; ++step) {
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return std::nullopt;
        if (isSystemCall(pid, regs.rip - 2)) return regs.rip - 2;
        if (isSystemCall(pid, regs.rip)) return regs.rip;
        int status = 0;
        if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 ||
            waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<long> callInside(pid_t pid, long call, std::vector<unsigned long long> args,
                               const std::string& text) {
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return std::nullopt;
    user_regs_struct saved{};
    std::optional<long> answer;
    if (const std::optional<unsigned long long> instruction = systemCallOf(pid, saved)) {
        // Below the red zone, on a stack its start-up has long grown past.
        const unsigned long long at = (saved.rsp - 1024) & ~15ULL;
        std::string bytes = text;
        bytes.resize((text.size() / 8 + 1) * 8, '\0');
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            long word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            ptrace(PTRACE_POKEDATA, pid, at + i, word);
        }
        user_regs_struct regs = saved;
        unsigned long long* registers[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                           &regs.r10, &regs.r8,  &regs.r9};
        for (std::size_t i = 0; i < args.size() && i < 6; ++i) {
            *registers[i] = args[i] == TextArgument ? at : args[i];
        }
        regs.rax = static_cast<unsigned long long>(call);
        // Not a system call to restart when it goes on: a new one.
        regs.orig_rax = ~0ULL;
        regs.rip = *instruction;
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr);
        if (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            answer = static_cast<long>(regs.rax);
        }
        ptrace(PTRACE_SETREGS, pid, nullptr, &saved);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return answer;
}
#else
std::optional<long> callInside(pid_t, long, std::vector<unsigned long long>, const std::string&) {
    return std::nullopt;
}
#endif

}  // namespace fixtures
