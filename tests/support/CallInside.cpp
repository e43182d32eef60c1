/*
 * Borrows a process stopped in a system call: attaches, saves its registers, points it back at its
 * own system call instruction with new arguments, steps once, reads the answer and restores the
 * registers before detaching.
 */
#include "CallInside.h"

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cstring>

namespace fixtures {

#if defined(__x86_64__)
std::optional<long> callInside(pid_t pid, long call, std::vector<unsigned long long> args,
                               const std::string& text) {
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return std::nullopt;
    user_regs_struct saved{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &saved);
    std::optional<long> answer;
    // The instruction it stopped after is its system call's.
    const long before = ptrace(PTRACE_PEEKTEXT, pid, saved.rip - 2, nullptr);
    // The two bytes before rip must be 0f 05, the x86-64 `syscall` instruction; elsewhere there is
    // nothing to reuse and the answer stays empty.
    if ((before & 0xffff) == 0x050f) {
        // Below the red zone, on a stack its start-up has long grown past.
        const unsigned long long at = (saved.rsp - 1024) & ~15ULL;
        std::string bytes = text;
        // Memory is written in words of 8 bytes, so the text is padded to whole words with at
        // least one NUL: 5 characters take 8 bytes, 8 take 16.
        bytes.resize((text.size() / 8 + 1) * 8, '\0');
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            long word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            ptrace(PTRACE_POKEDATA, pid, at + i, word);
        }
        user_regs_struct regs = saved;
        // The kernel's argument order, with r10 where a function call would use rcx.
        unsigned long long* registers[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                           &regs.r10, &regs.r8,  &regs.r9};
        for (std::size_t i = 0; i < args.size() && i < 6; ++i) {
            *registers[i] = args[i] == TextArgument ? at : args[i];
        }
        regs.rax = static_cast<unsigned long long>(call);
        // Not a system call to restart when it goes on: a new one.
        regs.orig_rax = ~0ULL;
        regs.rip = saved.rip - 2;
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        // One step runs just the `syscall`, leaving the kernel's answer in rax.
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
