// Another client goes after a locked screen's input devices through
// XInput2: it grabs the keyboard's slave device, listens on the root window
// for the keys of every device, makes a master of its own and attaches the
// keyboard to it, or floats the keyboard. It receives none of the keys
// typed, read back from its own connection; every device stays held, read
// back from the server; and the owner's password typed on the keyboard,
// whatever master it is attached to, still ends the lock.
#include <xcb/xinput.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SaverE2E.h"
#include "support/Devices.h"
#include "support/Grabs.h"
#include "support/Wait.h"

namespace e2e {

void PrintTo(const Devices::Device& device, std::ostream* out) {
    *out << device.id << " \"" << device.name << "\" use " << device.use << " attached to "
         << device.attachment;
}

namespace {

// Runs xinput with `args` on `server`, to its end. Throws
// std::runtime_error when it fails.
void xinput(const XServer& server, std::vector<std::string> args) {
    Program run("xinput", std::move(args), server.environment());
    if (run.waitForExit(20s) != 0)
        throw std::runtime_error(run.describe() + ": " + run.readStderr());
}

bool isCore(const Devices::Device& device) {
    return device.name == "Virtual core pointer" || device.name == "Virtual core keyboard";
}

class InputDevices : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        typist = std::make_unique<Devices>(shown().display());
    }

    // Every device but the core pair, which the core grabs hold, is held
    // by another client than `by`.
    static ::testing::AssertionResult allHeld(Devices& by) {
        for (const Devices::Device& device : by.hierarchy()) {
            if (!isCore(device) && !by.heldByAnother(device.id))
                return ::testing::AssertionFailure() << device.name << " is free";
        }
        return ::testing::AssertionSuccess();
    }

    // Held away from every master, by a grab: the server lists it as
    // floating while the grab lasts.
    bool heldAway(const Devices::Device& device) {
        const auto now = typist->find(device.name);
        return now && now->use == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
    }

    // Types on `device`, the keys the keymap has for `text`.
    void typeOn(const Devices::Device& device, const std::string& text) {
        typist->typeOn(device.id, typist->keycodesFor(text));
    }

    // A client of the test's own that reads the devices back and types.
    std::unique_ptr<Devices> typist;
};

TEST_F(InputDevices, EveryOneIsHeldWhileLockedAndLetGoAfterWithTheHierarchyAsItWas) {
    const std::vector<Devices::Device> before = typist->hierarchy();
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return allHeld(*typist); }, 5s)) << allHeld(*typist).message();
    for (const Devices::Device& device : before) {
        if (device.use != XCB_INPUT_DEVICE_TYPE_MASTER_POINTER &&
            device.use != XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD) {
            EXPECT_TRUE(heldAway(device)) << device.name << " still sends through its master";
        }
    }
    // The pointer the owner sees goes where the devices held point.
    for (const QPoint to : {QPoint(123, 45), QPoint(321, 54)}) {
        input.mouseMove(to.x(), to.y());
        input.click();
        EXPECT_TRUE(waitUntil([&] { return input.pointer() == to; }, 2s))
            << "the pointer is at " << input.pointer().x() << "," << input.pointer().y();
    }
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    for (const Devices::Device& device : before) {
        EXPECT_FALSE(typist->heldByAnother(device.id)) << device.name << " is still held";
    }
    EXPECT_EQ(typist->hierarchy(), before);
}

// What another client does after the lock holds the devices; the status of
// the grab it tries, if it tries one (XCB_GRAB_STATUS_*), else -1.
struct DeviceAttack {
    const char* name;
    std::function<int(const XServer&, Devices& attacker, const Devices::Device& keyboard)> attack;
    // The grab it tries is on a device the lock holds already.
    bool grabRefused;
};

class DeviceAttacks : public InputDevices, public ::testing::WithParamInterface<DeviceAttack> {};

const DeviceAttack deviceAttacks[] = {
    {"GrabTheKeyboard",
     [](const XServer&, Devices& attacker, const Devices::Device& keyboard) {
         return attacker.grab(keyboard.id);
     },
     true},
    {"ListenToEveryDevice",
     [](const XServer&, Devices& attacker, const Devices::Device&) {
         attacker.listenToEveryDevice();
         return -1;
     },
     false},
    {"AttachTheKeyboardToAMasterOfItsOwn",
     [](const XServer& server, Devices& attacker, const Devices::Device& keyboard) {
         xinput(server, {"create-master", "evil"});
         xinput(server, {"reattach", std::to_string(keyboard.id), "evil keyboard"});
         attacker.listenToEveryDevice();
         const auto master = attacker.find("evil keyboard");
         return master ? attacker.grab(master->id) : -1;
     },
     false},
    {"FloatTheKeyboard",
     [](const XServer& server, Devices& attacker, const Devices::Device& keyboard) {
         xinput(server, {"float", std::to_string(keyboard.id)});
         attacker.listenToEveryDevice();
         return attacker.grab(keyboard.id);
     },
     true},
};

void PrintTo(const DeviceAttack& attack, std::ostream* out) { *out << attack.name; }

TEST_P(DeviceAttacks, GetNoKeyAndThePasswordStillEndsTheLock) {
    const Devices::Device keyboard = typist->keyboard();
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return allHeld(*typist); }, 5s)) << allHeld(*typist).message();

    Devices attacker(shown().display());
    const int grab = GetParam().attack(shown(), attacker, keyboard);
    RecordProperty("attackersGrab", grab);
    if (GetParam().grabRefused) {
        EXPECT_EQ(grab, XCB_GRAB_STATUS_ALREADY_GRABBED);
    }
    // Whatever was made or moved is held, the keyboard away from any master.
    EXPECT_TRUE(waitUntil([&] { return heldAway(keyboard); }, 2s))
        << "the keyboard sends through a master";
    ::testing::AssertionResult held = ::testing::AssertionSuccess();
    for (const Devices::Device& device : typist->hierarchy()) {
        if (!isCore(device) && device.name.rfind("evil keyboard", 0) != 0 &&
            !typist->heldByAnother(device.id))
            held = ::testing::AssertionFailure() << device.name << " is free";
    }
    EXPECT_TRUE(held);

    ASSERT_TRUE(moveUntilPromptShows());
    clickIntoBox();
    // Twenty keys that reach the prompt and nowhere else, then the password.
    typeOn(keyboard, "xxxxxxxxxx\b\b\b\b\b\b\b\b\b\b");
    typeOn(keyboard, "pw\n");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    EXPECT_EQ(attacker.keysReceived(), 0) << "of 23 keys typed on the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Lock, DeviceAttacks, ::testing::ValuesIn(deviceAttacks),
                         [](const auto& attack) { return std::string(attack.param.name); });

// The keyboard's slave held by another program before the lock: a lock
// that cannot hold it is none, and the saver says so and ends, as it does
// for the core keyboard.
TEST_F(InputDevices, AKeyboardHeldByAnotherProgramIsNoLockToPretend) {
    Devices holder(shown().display());
    const Devices::Device keyboard = holder.keyboard();
    ASSERT_EQ(holder.grab(keyboard.id), XCB_GRAB_STATUS_SUCCESS);
    configureLocked("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(saver.waitForExit(20s).has_value()) << "the saver went on without the keyboard";
    EXPECT_EQ(saver.waitForExit(1s), 1);
    EXPECT_NE(saver.readStderr().find("another program holds the keyboard"), std::string::npos)
        << saver.readStderr();
}

// Keys another program sends to the saver's window (SendEvent) are no
// one's typing.
TEST_F(InputDevices, KeysAnotherProgramSendsAreTypedNowhere) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const auto show = windows.findByTitle("Mirovanta screensaver", 5s);
    ASSERT_TRUE(show.has_value()) << "the show's window is not found";
    ASSERT_TRUE(moveUntilPromptShows());
    clickIntoBox();
    Devices sender(shown().display());
    sender.sendTo(show->id, sender.keycodesFor("pw\n"));
    EXPECT_FALSE(saver.waitForExit(1s).has_value()) << "the keys sent ended the lock";
    typeOn(typist->keyboard(), "pw\n");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

// A master made while the screen is locked, and its devices, are held as
// soon as they appear.
TEST_F(InputDevices, AMasterMadeWhileLockedIsHeldAtOnce) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    xinput(shown(), {"create-master", "late"});
    ASSERT_TRUE(typist->find("late XTEST keyboard").has_value()) << "no master was made";
    EXPECT_TRUE(waitUntil([&] { return allHeld(*typist); }, 2s)) << allHeld(*typist).message();
    answerPrompt("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
