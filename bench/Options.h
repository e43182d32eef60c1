// The benchmarks' own options (--smoke, --times=N, ...), taken off the
// command line before Qt and Google Benchmark read what is left.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

class Options {
  public:
    // `names` are the options the program takes: "--smoke" alone, or
    // "--times=" with a number after it.
    Options(int argc, char** argv, std::initializer_list<const char*> names) {
        for (int i = 0; i < argc; ++i) {
            const char* name = nullptr;
            for (const char* known : names) {
                const std::size_t n = std::strlen(known);
                const bool valued = known[n - 1] == '=';
                if (valued ? std::strncmp(argv[i], known, n) == 0
                           : std::strcmp(argv[i], known) == 0) {
                    name = known;
                }
            }
            if (name == nullptr) {
                rest_.push_back(argv[i]);
            } else {
                given_[name] = argv[i] + std::strlen(name);
            }
        }
        count_ = static_cast<int>(rest_.size());
        rest_.push_back(nullptr);
    }

    bool has(const char* name) const { return given_.count(name) != 0; }
    // The number after `name`, or `fallback` when it was not given.
    int number(const char* name, int fallback) const {
        const auto found = given_.find(name);
        return found == given_.end() ? fallback : std::atoi(found->second.c_str());
    }

    // What is left, for QApplication and benchmark::Initialize.
    int& count() { return count_; }
    char** args() { return rest_.data(); }

  private:
    std::map<std::string, std::string> given_;
    std::vector<char*> rest_;
    int count_ = 0;
};

}  // namespace bench
