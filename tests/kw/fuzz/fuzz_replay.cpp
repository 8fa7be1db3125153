// Replays a fuzz target's corpus without libFuzzer: every file of the given
// directories (or the given files) goes once through LLVMFuzzerTestOneInput.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb);

// Runs one input file.
static void Abspielen(const std::filesystem::path &pfad)
{
    std::ifstream in(pfad, std::ios::binary);
    std::vector<char> ab((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(ab.data()), ab.size());
}

int main(int argc, char **argv)
{
    size_t cAnz = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path pfad(argv[i]);
        if (std::filesystem::is_directory(pfad)) {
            for (const auto &eintrag : std::filesystem::directory_iterator(pfad))
                if (eintrag.is_regular_file()) {
                    Abspielen(eintrag.path());
                    ++cAnz;
                }
        } else {
            Abspielen(pfad);
            ++cAnz;
        }
    }
    std::printf("%zu inputs replayed\n", cAnz);
    // An empty corpus would pass without testing anything.
    return cAnz > 0 ? 0 : 1;
}
