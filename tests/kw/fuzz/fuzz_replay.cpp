// Runs a fuzz target without libFuzzer, so the target builds and runs in
// every build (gcc, sanitizers) and cannot rot: every file of the given
// directories (or the given files) goes once through LLVMFuzzerTestOneInput,
// then --erzeugt N inputs made from them by a fixed-seed mutator (bytes
// flipped, set, inserted, removed, cut, copied), the same N on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb);

namespace
{

std::vector<char> Lesen(const std::filesystem::path &pfad)
{
    std::ifstream in(pfad, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Abspielen(const std::vector<char> &ab)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(ab.data()), ab.size());
}

// One to eight changes of the kinds libFuzzer makes most.
std::vector<char> Mutiert(std::vector<char> ab, std::mt19937 &zufall)
{
    auto wahl = [&zufall](size_t n) { return n == 0 ? 0 : static_cast<size_t>(zufall() % n); };
    const size_t cAenderungen = 1 + wahl(8);
    for (size_t i = 0; i < cAenderungen; ++i) {
        switch (wahl(6)) {
        case 0: // a bit flipped
            if (!ab.empty())
                ab[wahl(ab.size())] ^= static_cast<char>(1u << wahl(8));
            break;
        case 1: // a byte set, often to one that parsers care about
            if (!ab.empty()) {
                static const char ach[] = {'\0', ',', '"',    '\r',   '\n',   ' ',
                                           '0',  '9', '\x7f', '\xc3', '\x80', '\xff'};
                ab[wahl(ab.size())] = wahl(2) ? ach[wahl(sizeof ach)] : static_cast<char>(zufall());
            }
            break;
        case 2: // bytes inserted
            ab.insert(ab.begin() + static_cast<long>(wahl(ab.size() + 1)), 1 + wahl(16),
                      static_cast<char>(zufall()));
            break;
        case 3: // bytes removed
            if (!ab.empty()) {
                size_t i0 = wahl(ab.size());
                ab.erase(ab.begin() + static_cast<long>(i0),
                         ab.begin() + static_cast<long>(i0 + std::min<size_t>(1 + wahl(16), ab.size() - i0)));
            }
            break;
        case 4: // cut short
            ab.resize(wahl(ab.size() + 1));
            break;
        default: // a piece copied elsewhere
            if (ab.size() > 1) {
                size_t i0 = wahl(ab.size()), cb = 1 + wahl(std::min<size_t>(64, ab.size() - i0));
                std::vector<char> stueck(ab.begin() + static_cast<long>(i0),
                                         ab.begin() + static_cast<long>(i0 + cb));
                ab.insert(ab.begin() + static_cast<long>(wahl(ab.size() + 1)), stueck.begin(), stueck.end());
            }
            break;
        }
    }
    return ab;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::vector<char>> korpus;
    unsigned long ulErzeugt = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--erzeugt") == 0 && i + 1 < argc) {
            ulErzeugt = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path pfad(argv[i]);
        if (std::filesystem::is_directory(pfad)) {
            for (const auto &eintrag : std::filesystem::directory_iterator(pfad))
                if (eintrag.is_regular_file())
                    korpus.push_back(Lesen(eintrag.path()));
        } else {
            korpus.push_back(Lesen(pfad));
        }
    }
    for (const auto &ab : korpus)
        Abspielen(ab);
    std::printf("%zu inputs replayed\n", korpus.size());
    // An empty corpus would pass without testing anything.
    if (korpus.empty())
        return 1;
    std::mt19937 zufall(48);
    for (unsigned long n = 0; n < ulErzeugt; ++n)
        Abspielen(Mutiert(korpus[zufall() % korpus.size()], zufall));
    std::printf("%lu inputs made and run\n", ulErzeugt);
    return 0;
}
