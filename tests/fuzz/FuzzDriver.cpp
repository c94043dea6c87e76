// Stand-in for libFuzzer when the compiler has none: feeds the target its seeds and then
// random mutations of them for a fixed time. Sanitizers turn a fault into a failing exit.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern const std::vector<std::string> &FuzzSeeds();

int main(int argc, char **argv)
{
    double seconds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    }
    std::mt19937 rng(12345);
    std::vector<std::string> pool = FuzzSeeds();
    pool.emplace_back();
    for (const std::string &seed : pool)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(seed.data()), seed.size());

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int batch = 0; batch < 256; ++batch, ++runs) {
            std::string input = pool[rng() % pool.size()];
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const auto pos = input.empty() ? 0 : rng() % (input.size() + 1);
                switch (rng() % 5) {
                case 0: // flip a byte
                    if (!input.empty())
                        input[pos % input.size()] = static_cast<char>(rng());
                    break;
                case 1: // insert random bytes
                    input.insert(pos, std::string(1 + rng() % 16, static_cast<char>(rng())));
                    break;
                case 2: // erase a run
                    if (!input.empty())
                        input.erase(pos % input.size(), 1 + rng() % 16);
                    break;
                case 3: // splice in another seed
                    input.insert(pos, pool[rng() % pool.size()]);
                    break;
                default: // one of the bytes a parser cares about
                    input.insert(pos, 1, "[]=;\r\n \t0aF"[rng() % 12]);
                    break;
                }
            }
            if (input.size() > 200000)
                input.resize(200000);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
            if (pool.size() < 512 && rng() % 64 == 0)
                pool.push_back(input);
        }
    }
    std::printf("fuzz driver: %lu inputs in %.1f s, no fault\n", runs, seconds);
    return 0;
}
