// What a person types at the locked screen does not outlive the attempt: the
// saver's memory, read as root reads it, holds no copy of a wrong password.
#include <unistd.h>

#include <iostream>
#include <random>
#include <thread>

#include "NeedsRoot.h"
#include "SaverE2E.h"
#include "support/MemoryScan.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// Letters and digits drawn for this run: text that no program, library or
// file holds by chance.
std::string drawn(std::size_t length) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

// The size of one step of a Qt line edit's undo history, which holds one
// typed character each.
constexpr std::size_t UndoRecord = 16;

struct Copies {
    std::size_t utf8 = 0, utf16 = 0, utf32 = 0, spread = 0;
};

std::ostream& operator<<(std::ostream& out, const Copies& c) {
    return out << c.utf8 << " UTF-8, " << c.utf16 << " UTF-16, " << c.utf32 << " UTF-32, "
               << c.spread << " one character a record";
}

class TypedPassword : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        if (geteuid() != 0) KOVA_SKIP_WITHOUT_ROOT() << "only root reads the locked saver's memory";
    }
    Copies copiesOf(const Program& saver, const std::string& text) {
        const auto counts = countInMemory(
            saver.pid(), {utf8(text), utf16(text), utf32(text), spread(text, UndoRecord)});
        return {counts[0], counts[1], counts[2], counts[3]};
    }
    // Types `text` into the open prompt's box and waits until its stars
    // show.
    void typeIntoPrompt(const std::string& text) {
        clickIntoBox();
        input.type(text);
        const QRect box = promptRect().adjusted(16, 24, -16, -60);
        ASSERT_TRUE(waitUntil(
            [&] { return countPixels(screen.grab(box), qRgb(0, 0, 0), {}, 100) > 20; }, 5s))
            << "the typing did not reach the password box";
    }
};

// The figures of each scan go to the test's output.
TEST_F(TypedPassword, NoCopyOfAWrongPasswordStaysInTheSaversMemory) {
    const std::string stored = "kova" + drawn(12);
    const std::string wrong = "kova" + drawn(16);
    Program saver = startLocked(stored);
    std::cerr << "stored password at the start: " << copiesOf(saver, stored) << "\n";

    ASSERT_TRUE(moveUntilPromptShows());
    typeIntoPrompt(wrong);
    std::cerr << "wrong password in the box: " << copiesOf(saver, wrong) << "\n";
    input.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s)) << "the attempt was not made";
    const Copies afterWrong = copiesOf(saver, wrong);
    const Copies storedAfterWrong = copiesOf(saver, stored);
    std::cerr << "wrong password after the attempt: " << afterWrong << "\n"
              << "stored password after it: " << storedAfterWrong << "\n";
    EXPECT_EQ(afterWrong.utf8, 0u);
    EXPECT_EQ(afterWrong.utf16, 0u);
    EXPECT_EQ(afterWrong.utf32, 0u);
    EXPECT_EQ(afterWrong.spread, 0u) << "a line edit's undo history";
    EXPECT_EQ(storedAfterWrong.utf8, 1u)
        << "the stored password lives in one place, and the scan sees the saver's heap";

    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(moveUntilPromptShows());
    typeIntoPrompt(stored);
    std::cerr << "right password in the box: " << copiesOf(saver, stored) << "\n";
    input.key("Return");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
