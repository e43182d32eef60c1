// The settings store's work grows with its file, not with the square of it:
// what a read or a write takes from the heap, counted by this program's own
// operator new, and the bytes of names it looks at to find keys and values,
// for stores of many values and for deep key paths. Counts and bytes do not
// depend on the machine's speed, so the bounds hold under sanitizers and
// load alike; the times are bench/registry_bench's.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "Registry.h"
#include "RegistryModel.h"
#include "TempHome.h"
#include "storage/basRegistry.h"

using namespace platform;

namespace {

// What the heap has given since the program started.
struct {
    std::size_t allocations = 0;
    std::size_t bytes = 0;  // asked for in all
    std::size_t live = 0;
    std::size_t peak = 0;  // most live at once
} heap;

// Each block carries its size in front, so that freeing it can count it.
constexpr std::size_t Header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    void* block = std::malloc(size + Header);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    ++heap.allocations;
    heap.bytes += size;
    heap.live += size;
    if (heap.live > heap.peak) heap.peak = heap.live;
    return static_cast<char*>(block) + Header;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - Header;
    heap.live -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

struct HeapUse {
    std::size_t allocations = 0;
    std::size_t bytes = 0;  // asked for in all
    std::size_t peak = 0;   // most held at once beyond what was held at the start
};

// The heap's use from its making on.
class HeapMeter {
  public:
    HeapMeter() : allocations_(heap.allocations), bytes_(heap.bytes), live_(heap.live) {
        heap.peak = heap.live;
    }
    HeapUse used() const {
        return {heap.allocations - allocations_, heap.bytes - bytes_, heap.peak - live_};
    }

  private:
    std::size_t allocations_;
    std::size_t bytes_;
    std::size_t live_;
};

constexpr int Values = 5000;

// A store of `values` values in the settings' key, as the store writes them.
std::string manyValues(int values) {
    std::string text =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\KOVA]\n";
    for (int i = 0; i < values; ++i) {
        const std::string n = std::to_string(i);
        text += "\"Setting number " + n + "\"=\"/home/anna/Pictures/Holiday " + n + "\"\n";
    }
    return text;
}

class RegistryScale : public TempHome {
  protected:
    void SetUp() override {
        TempHome::SetUp();
        makeStoreDirectory();
    }
};

TEST_F(RegistryScale, ReadingOneValueOfManyKeepsOnlyThatOne) {
    const std::string text = manyValues(Values);
    writeFile(registryFilePath(), text);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);

    const HeapMeter meter;
    const std::uint64_t namesBefore = registry::nameBytesLookedAt();
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "setting number 4999", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    const HeapUse used = meter.used();
    const std::uint64_t namesLookedAt = registry::nameBytesLookedAt() - namesBefore;
    RegCloseKey(key);
    EXPECT_EQ(size, 33u);
    EXPECT_LT(used.allocations, 100u) << "a few for the file and the keys, none for each value";
    EXPECT_LT(used.peak, text.size() + 64 * 1024) << "the file's text and little beside";
    EXPECT_LT(namesLookedAt, text.size()) << "each name of the file looked at once or so";
}

TEST_F(RegistryScale, WritingIntoManyValuesTakesAFewAllocationsEach) {
    const std::string text = manyValues(Values);
    writeFile(registryFilePath(), text);

    const HeapMeter meter;
    const std::uint64_t namesBefore = registry::nameBytesLookedAt();
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);
    const BYTE data[] = "/srv/pictures";
    ASSERT_EQ(RegSetValueExA(key, "PicturePath", 0, REG_SZ, data, sizeof data), ERROR_SUCCESS);
    RegCloseKey(key);
    const HeapUse used = meter.used();
    const std::uint64_t namesLookedAt = registry::nameBytesLookedAt() - namesBefore;
    // Its name, its data and its place in the index, read and written once.
    EXPECT_LT(used.allocations, 6u * Values);
    EXPECT_LT(used.bytes, 32 * text.size()) << "no copy of the text for each value";
    // The file is read twice (to create the key, then to set the value).
    EXPECT_LT(namesLookedAt, 2 * text.size())
        << "each value put into its key through the index, not after a scan of those before it";
}

TEST_F(RegistryScale, ADeepKeyPathIsRefusedWithoutMakingItsParents) {
    // 20,000 parents of up to 40,000 bytes each would be 400 MB in the file.
    const std::string path = deepKeyPath(20000);
    {
        SCOPED_TRACE("created");
        const HeapMeter meter;
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_CANTWRITE);
        EXPECT_LT(meter.used().bytes, 1024u * 1024) << "a few copies of the path";
    }
    {
        SCOPED_TRACE("named by the file");
        writeFile(registryFilePath(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + path + "]\n");
        const HeapMeter meter;
        HKEY key = 0;
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_BADDB);
        EXPECT_LT(meter.used().bytes, 1024u * 1024) << "a few copies of the path";
    }
}

TEST_F(RegistryScale, AKeyNamedAgainAndAgainIsLookedUpNotMadeAgain) {
    // 1,000 sections of one key of 1,000 parts: its parents take 1 MB in
    // the file, once; making each section's parents again took 2 GB.
    const std::string path = deepKeyPath(1000);
    std::string text = "REGEDIT4\n";
    for (int i = 0; i < 1000; ++i) text += "\n[HKEY_CURRENT_USER\\" + path + "]\n";
    writeFile(registryFilePath(), text);

    const HeapMeter meter;
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    const HeapUse used = meter.used();
    RegCloseKey(key);
    EXPECT_LT(used.allocations, 10'000u);
    EXPECT_LT(used.bytes, 8 * text.size());
}

}  // namespace
