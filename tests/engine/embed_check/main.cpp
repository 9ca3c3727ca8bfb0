// embed_check FILE: exit 0 when the bytes built in are FILE's bytes now.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// The two symbols mark the first byte and one past the last byte of the embedded image, so the
// difference of their addresses is the image's length.
extern "C" const unsigned char kBegin[] __asm__("embedded_image_begin");
extern "C" const unsigned char kEnd[] __asm__("embedded_image_end");

int main(int argc, char **argv)
{
    // Exit codes: 2 for a wrong argument count, 1 for a mismatch after printing both sizes, 0 for
    // equal bytes; a file that cannot be opened reads as empty.
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> expected{std::istreambuf_iterator<char>(file), {}};
    const auto size =
        reinterpret_cast<std::uintptr_t>(kEnd) - reinterpret_cast<std::uintptr_t>(kBegin);
    const std::vector<unsigned char> built(kBegin, kBegin + size);
    if (built == expected) return 0;
    std::printf("built in: %zu bytes, %s: %zu bytes\n", built.size(), argv[1], expected.size());
    return 1;
}
